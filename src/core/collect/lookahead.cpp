#include "core/collect/lookahead.h"

#include "core/base/utils.h"
#include "core/collect/picturecache.h"
#include "core/collect/picturelist.h"
#include "core/imaging/pictureheader.h"
#include "core/platform/textfile.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

qsizetype afterLastSeparator(const QString &source)
{
    return source.lastIndexOf(u'/') + 1;
}

// A file as it stood when it was read. Writing it again (in place, or a
// copy renamed over it) gives it a new inode or a new time.
struct Stamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const Stamp &other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<Stamp> stampOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

// Pictures are decoded on several threads at once, and each turn frees the
// buffers of one. glibc raises its mmap threshold to the size of any large
// buffer it frees (up to 32 MiB), so after one huge picture every buffer
// below that size stays in the threads' arenas, which fragment: a long run's
// peak memory then creeps up picture by picture. A fixed threshold keeps
// that from happening: buffers of pictures up to about 3 megapixels (4 bytes
// a pixel) are still recycled within the arenas, those of larger ones go
// back to the system as soon as they are freed.
void keepLargeBuffersOutOfArenas()
{
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 13 << 20); });
}

// The standard loader reads BMP, GIF and JPEG only, so a file that starts as
// a PNG is refused without reading the rest of it.
bool startsAsPng(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8);
}

// A name beside the target that nothing else uses; SaveAsJpeg creates it.
QString jpegTempIn(const QString &folder, const QString &name)
{
    return folder + u'.' + name.left(100) + u'.' +
           QString::number(QRandomGenerator::global()->generate64(), 16) + u".jpeg.part";
}

// What decoding a file will take: one picture of 4 bytes a pixel, by the
// size its header declares. A file whose header tells nothing counts as
// unknown, which the caller takes as its whole bound: such a picture is
// decoded only while nothing else waits ahead.
qint64 expectedBytes(const QString &file, qint64 unknown)
{
    // Only a regular file is read here: opening a pipe or a device could
    // hold the window.
    struct stat info;
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return 0;
    if (!S_ISREG(info.st_mode))
        return unknown;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const QSize size = PictureHeaderSize(in.read(kPictureHeaderBytes));
    return size.isValid() ? qint64(size.width()) * size.height() * 4 : unknown;
}

} // namespace

// Hands the run's thread a nudge from the download and worker threads: the
// lookahead then starts what has become possible, and a run waiting for its
// turn looks again.
class Wakeup final : public QObject
{
public:
    explicit Wakeup(std::function<void()> onWake) : m_onWake(std::move(onWake)) {}

    // Any thread. Nudges already on their way are not repeated.
    void post()
    {
        if (!m_posted.exchange(true))
            QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_posted = false;
        m_onWake();
        return true;
    }

private:
    std::function<void()> m_onWake;
    std::atomic<bool> m_posted{false};
};

// A worker's share of one picture, handed back under the mutex. While the
// worker runs, bytes is what its pictures are expected to take; once done,
// what they and the JPEG do take.
struct Preparation
{
    std::mutex mutex;
    bool done = false;
    bool dropped = false; // nobody will use it: the worker cleans up
    qint64 bytes = 0;
    std::optional<Stamp> stamp;
    std::optional<Picture> shown;
    std::optional<Picture> working;
    QString jpeg;
};

PicturePaths PicturePaths::remote(const QString &entry, const QString &storageFolder,
                                  const ToolFolder &toolFolder)
{
    const QString source = entry.trimmed();
    return stored(source, source.mid(afterLastSeparator(source)), storageFolder, toolFolder);
}

PicturePaths PicturePaths::withName(const QString &otherName, const ToolFolder &toolFolder) const
{
    return stored(source, otherName, filePath.left(filePath.size() - name.size()), toolFolder);
}

PicturePaths PicturePaths::stored(const QString &source, const QString &name,
                                  const QString &storageFolder, const ToolFolder &toolFolder)
{
    PicturePaths paths;
    paths.source = source;
    paths.name = name;
    paths.filePath = storageFolder + paths.name;
    paths.copyPath = storageFolder + QStringLiteral("压缩_") + paths.name;
    paths.key = ExtensionKey(paths.filePath);
    paths.storable = !paths.name.isEmpty() && paths.name != QLatin1String(".") &&
                     paths.name != QLatin1String("..") && !QFileInfo(paths.filePath).isDir() &&
                     !toolFolder.isToolFile(paths.filePath);
    return paths;
}

PicturePaths PicturePaths::local(const QString &entry, const ToolFolder &toolFolder)
{
    PicturePaths paths;
    paths.source = entry.trimmed();
    const qsizetype cut = afterLastSeparator(paths.source);
    paths.name = paths.source.mid(cut);
    paths.filePath = paths.source;
    paths.copyPath = paths.source.left(cut) + QStringLiteral("压缩_") + paths.name;
    paths.key = ExtensionKey(paths.source);
    paths.storable = !toolFolder.isToolFile(paths.source);
    return paths;
}

AheadPicture::~AheadPicture()
{
    if (m_queue && m_transfer)
        m_queue->drop(m_transfer);
    if (m_preparation) {
        std::lock_guard lock(m_preparation->mutex);
        m_preparation->dropped = true;
        if (!m_preparation->jpeg.isEmpty())
            QFile::remove(m_preparation->jpeg);
        m_preparation->jpeg.clear();
        m_preparation->shown.reset();
        m_preparation->working.reset();
    }
}

void AheadPicture::setDownload(DownloadQueue *queue, DownloadQueue::Id transfer)
{
    m_queue = queue;
    m_transfer = transfer;
}

std::optional<int> AheadPicture::downloadResult() const
{
    if (m_cached)
        return 0;
    return m_queue ? m_queue->result(m_transfer) : std::nullopt;
}

QString AheadPicture::downloadedFile() const
{
    if (m_cached)
        return m_cached->path();
    return m_queue ? m_queue->bodyFile(m_transfer) : QString();
}

int AheadPicture::download(const QString &path)
{
    if (m_cached)
        return PlaceCachedCopy(*m_cached, path);
    const std::optional<int> result = downloadResult();
    if (!result)
        return -1;
    if (*result != 0)
        return *result;
    // The queue forgets a committed transfer: dropping it later does nothing.
    return m_queue->commit(m_transfer, path);
}

void AheadPicture::setPreparation(std::shared_ptr<Preparation> preparation)
{
    m_prepared = true;
    m_preparation = std::move(preparation);
}

bool AheadPicture::preparationDone() const
{
    if (!m_preparation)
        return false;
    std::lock_guard lock(m_preparation->mutex);
    return m_preparation->done;
}

qint64 AheadPicture::preparationBytes() const
{
    if (!m_preparation)
        return 0;
    std::lock_guard lock(m_preparation->mutex);
    return m_preparation->bytes;
}

qint64 AheadPicture::heldBytes() const
{
    return (m_queue ? m_queue->received(m_transfer) : 0) + preparationBytes();
}

std::optional<Picture> AheadPicture::shown() const
{
    if (!m_preparation)
        return std::nullopt;
    std::lock_guard lock(m_preparation->mutex);
    return m_preparation->done ? m_preparation->shown : std::nullopt;
}

std::optional<Picture> AheadPicture::working() const
{
    if (!m_preparation)
        return std::nullopt;
    std::lock_guard lock(m_preparation->mutex);
    return m_preparation->done ? m_preparation->working : std::nullopt;
}

bool AheadPicture::placeJpeg(const QString &target)
{
    if (!m_preparation)
        return false;
    std::lock_guard lock(m_preparation->mutex);
    QString &jpeg = m_preparation->jpeg;
    if (!m_preparation->done || jpeg.isEmpty() ||
        jpeg.left(afterLastSeparator(jpeg)) != target.left(afterLastSeparator(target)))
        return false;
    // SaveAsJpeg refuses a file it may not write, writes through a link to
    // the file behind it, and keeps the permissions of a file it replaces.
    const QByteArray to = QFile::encodeName(target);
    const QByteArray from = QFile::encodeName(jpeg);
    struct stat info;
    if (::lstat(to.constData(), &info) == 0) {
        if (!S_ISREG(info.st_mode) || ::access(to.constData(), W_OK) != 0)
            return false;
        ::chmod(from.constData(), info.st_mode & 0777);
    } else if (errno != ENOENT) {
        return false;
    }
    if (::rename(from.constData(), to.constData()) != 0)
        return false;
    jpeg.clear();
    return true;
}

bool AheadPicture::madeFrom(const QString &path) const
{
    if (!m_preparation)
        return false;
    std::lock_guard lock(m_preparation->mutex);
    return m_preparation->done && m_preparation->stamp && m_preparation->stamp == stampOf(path);
}

Lookahead::Lookahead(const PictureList &list, bool remote, int last, CollectionObserver &observer,
                     const ToolFolder &toolFolder, DownloadQueue *queue, QThreadPool &workers,
                     const RequestIdentity *identity, const CollectionRun::Pipeline &pipeline,
                     PictureCache *cache)
    : m_list(list), m_remote(remote), m_last(last), m_observer(observer), m_toolFolder(toolFolder),
      m_queue(queue), m_workers(workers), m_identity(identity), m_pipeline(pipeline),
      m_cache(cache), m_wakeup(std::make_unique<Wakeup>([this] { pump(); }))
{
    keepLargeBuffersOutOfArenas();
    if (m_queue)
        m_queue->setFinishedHandler(this, [wakeup = m_wakeup.get()] { wakeup->post(); });
    if (m_cache)
        m_cacheFetched = QObject::connect(m_cache, &PictureCache::fetched,
                                          [wakeup = m_wakeup.get()] { wakeup->post(); });
}

Lookahead::~Lookahead()
{
    QObject::disconnect(m_cacheFetched);
    if (m_queue) {
        m_queue->setFinishedHandler(this, nullptr);
        m_queue->holdBodies(std::numeric_limits<qint64>::max(), 0);
    }
    // Each item marks its preparation dropped under the preparation's lock,
    // and a worker nudges the wakeup only under that lock while it is not
    // dropped: once the items are gone, no worker reaches the wakeup.
    m_items.clear();
}

std::optional<Lookahead::Want> Lookahead::wantAt(int index, const CollectionOptions &options) const
{
    const std::optional<QString> entry = m_list.entryAt(index);
    if (!entry)
        return std::nullopt;
    Want want;
    want.origin.entry = *entry;
    if (m_remote) {
        // Nothing is fetched that the turn would refuse to store.
        want.origin.folder = options.storageFolder;
        want.origin.page = m_list.page();
        want.paths = PicturePaths::remote(*entry, want.origin.folder, m_toolFolder);
        if (!m_queue || !want.paths.storable)
            return std::nullopt;
        want.origin.context = MakeDownloadContext(m_identity, want.origin.page);
    } else {
        want.paths = PicturePaths::local(*entry, m_toolFolder);
        if (!want.paths.storable)
            return std::nullopt;
    }
    return want;
}

PictureCache::Key Lookahead::cacheKey(const Want &want)
{
    return {want.paths.source, want.origin.page, want.origin.context};
}

AheadPicture *Lookahead::findItem(const Want &want) const
{
    for (const std::unique_ptr<AheadPicture> &item : m_items)
        if (item->origin() == want.origin)
            return item.get();
    return nullptr;
}

void Lookahead::pump()
{
    if (m_pumping || m_turn > m_last)
        return;
    m_pumping = true;
    const CollectionOptions options = m_observer.options();
    const int end = std::min(m_last, m_turn + m_pipeline.pictures - 1);

    // Each picture from the turn on claims the first item made for it; what
    // nobody claims is thrown away.
    struct Wanted
    {
        int index;
        Want want;
        AheadPicture *item;
    };
    std::vector<Wanted> wanted;
    std::vector<bool> claimed(m_items.size(), false);
    for (int index = m_turn; index <= end; ++index) {
        std::optional<Want> want = wantAt(index, options);
        if (!want)
            continue;
        AheadPicture *item = nullptr;
        for (size_t k = 0; k < m_items.size() && !item; ++k) {
            if (!claimed[k] && m_items[k]->origin() == want->origin) {
                claimed[k] = true;
                item = m_items[k].get();
            }
        }
        wanted.push_back({index, std::move(*want), item});
    }
    std::vector<std::unique_ptr<AheadPicture>> kept;
    for (size_t k = 0; k < m_items.size(); ++k)
        if (claimed[k])
            kept.push_back(std::move(m_items[k]));
    m_items = std::move(kept);

    // What waits ahead of the turn, downloads and pictures alike.
    const auto isTurn = [this](const Wanted &w) {
        return w.index == m_turn;
    };
    qint64 ahead = 0;
    qint64 picturesAhead = 0;
    for (const Wanted &w : wanted) {
        if (w.item && !isTurn(w)) {
            ahead += w.item->heldBytes();
            picturesAhead += w.item->preparationBytes();
        }
    }

    // Downloads in list order while what waits ahead stays under the bound;
    // the turn's own always goes. Those under way pause while their bodies
    // would take more than the pictures leave.
    for (Wanted &w : wanted) {
        if (w.item)
            continue;
        if (!isTurn(w) && ahead >= m_pipeline.bytes)
            break;
        std::shared_ptr<const CachedFile> cached;
        if (m_remote && m_cache) {
            bool fetching = false;
            cached = m_cache->claim(cacheKey(w.want), &fetching);
            if (fetching)
                continue;
        }
        auto item = std::make_unique<AheadPicture>(w.want.origin);
        if (cached)
            item->setCached(std::move(cached));
        else if (m_remote)
            item->setDownload(m_queue, m_queue->start(w.want.paths.source, w.want.paths.filePath,
                                                      w.want.origin.context));
        w.item = item.get();
        m_items.push_back(std::move(item));
    }
    if (m_remote) {
        const AheadPicture *turn =
            !wanted.empty() && isTurn(wanted.front()) ? wanted.front().item : nullptr;
        m_queue->holdBodies(m_pipeline.bytes - picturesAhead, turn ? turn->transfer() : 0);
    }

    // Decoding and encoding in list order, one picture for each worker: a
    // picture made ahead keeps its share until its turn takes it. A picture
    // is started only when what it will take fits beside what waits ahead.
    int busy = 0;
    for (const std::unique_ptr<AheadPicture> &item : m_items)
        busy += item->preparing() ? 1 : 0;
    for (Wanted &w : wanted) {
        if (busy >= m_workers.maxThreadCount())
            break;
        if (!w.item || w.item->prepared())
            continue;
        QString file = w.want.paths.source;
        if (m_remote) {
            const std::optional<int> result = w.item->downloadResult();
            if (!result)
                continue;
            if (*result != 0) {
                w.item->setPrepared();
                continue;
            }
            file = w.item->downloadedFile();
        }
        const bool compress = !m_remote || options.compress;
        // A "png" key's picture is decoded only to be compressed.
        const qint64 expected =
            !w.want.paths.isPng() || compress ? expectedBytes(file, m_pipeline.bytes) : 0;
        if (!isTurn(w) && ahead + expected > m_pipeline.bytes)
            break;
        // A collected picture is assumed to be compressed as the option
        // stands now; its turn checks that assumption again.
        prepare(*w.item, w.want, file, expected, compress);
        if (!isTurn(w))
            ahead += expected;
        ++busy;
    }
    m_pumping = false;
}

void Lookahead::prepare(AheadPicture &item, const Want &want, const QString &file, qint64 expected,
                        bool compress)
{
    // The standard loader's view of a "png" file that is not a PNG is left
    // to the turn: a worker holds one decoded picture only.
    const bool png = want.paths.isPng();
    const QString folder = m_remote ? want.origin.folder : file.left(afterLastSeparator(file));
    const QString jpeg = compress ? jpegTempIn(folder, want.paths.name) : QString();
    auto preparation = std::make_shared<Preparation>();
    preparation->bytes = expected;
    item.setPreparation(preparation);
    Wakeup *wakeup = m_wakeup.get();
    // Nobody waits for a worker: one whose picture is dropped stops at the
    // next step and removes what it made.
    const auto dropped = [preparation] {
        std::lock_guard lock(preparation->mutex);
        return preparation->dropped;
    };
    m_workers.start([file, jpeg, png, compress, preparation, wakeup, dropped] {
        if (dropped())
            return;
        const std::optional<Stamp> stamp = stampOf(file);
        std::optional<Picture> shown;
        std::optional<Picture> working;
        if (!png)
            shown = LoadPictureOrNewFormat(file);
        else if (startsAsPng(file))
            shown = Picture();
        if (compress && png)
            working = LoadPictureOnWhite(file);
        if (dropped())
            return;
        QString made;
        if (compress) {
            const Picture &encoded = png ? *working : *shown;
            if (!encoded.isNull() && SaveAsJpeg(encoded, jpeg, kJpegQuality))
                made = jpeg;
        }
        const qint64 bytes = (shown ? shown->sizeInBytes() : 0) +
                             (working ? working->sizeInBytes() : 0) +
                             (made.isEmpty() ? 0 : FileLength(made));
        std::lock_guard lock(preparation->mutex);
        if (preparation->dropped) {
            if (!made.isEmpty())
                QFile::remove(made);
            return;
        }
        preparation->stamp = stamp;
        preparation->shown = std::move(shown);
        preparation->working = std::move(working);
        preparation->jpeg = made;
        preparation->bytes = bytes;
        preparation->done = true;
        wakeup->post();
    });
}

bool Lookahead::turnReady()
{
    if (m_turn > m_last)
        return true;
    const std::optional<Want> want = wantAt(m_turn, m_observer.options());
    AheadPicture *item = want ? findItem(*want) : nullptr;
    if (!item)
        return !(want && m_remote && m_cache && m_cache->underWay(cacheKey(*want)));
    if (m_remote && !item->downloadResult())
        return false;
    return !item->preparing() || item->preparationDone();
}

std::unique_ptr<AheadPicture> Lookahead::takeTurn()
{
    std::unique_ptr<AheadPicture> taken;
    const std::optional<Want> want =
        m_turn <= m_last ? wantAt(m_turn, m_observer.options()) : std::nullopt;
    if (want) {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if ((*it)->origin() == want->origin) {
                taken = std::move(*it);
                m_items.erase(it);
                break;
            }
        }
    }
    ++m_turn;
    return taken;
}
