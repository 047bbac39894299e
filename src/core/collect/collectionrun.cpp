#include "core/collect/collectionrun.h"

#include "core/base/utils.h"
#include "core/base/windowtexts.h"
#include "core/collect/lookahead.h"
#include "core/collect/picturecache.h"
#include "core/collect/picturelist.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/textfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QThread>

namespace {

QString sizeText(const QString &path)
{
    const qint64 length = FileLength(path);
    return length < 0 ? QString() : FormatSize(length);
}

QString progressCaption(int index, int count)
{
    return QStringLiteral("[进度：%1/%2]").arg(index).arg(count);
}

} // namespace

CollectionRun::CollectionRun(PictureList &list, DownloadService *download, PictureCodec &codec,
                             const RequestIdentity *identity, const ToolFolder &toolFolder,
                             CollectionObserver &observer)
    : m_list(list), m_download(download), m_codec(codec), m_identity(identity),
      m_toolFolder(toolFolder), m_logPath(toolFolder.logFile()), m_observer(observer)
{
}

CollectionRun::~CollectionRun()
{
    if (m_cache)
        m_cache->setQueue(nullptr);
}

void CollectionRun::setPipeline(const Pipeline &pipeline)
{
    if (m_running)
        return;
    m_pipeline = pipeline;
    if (m_cache)
        m_cache->setQueue(nullptr);
    m_queue.reset();
    if (m_cache)
        m_cache->setQueue(queue());
}

void CollectionRun::setCache(PictureCache *cache)
{
    if (m_cache)
        m_cache->setQueue(nullptr);
    m_cache = cache;
    if (m_cache)
        m_cache->setQueue(queue());
}

DownloadQueue *CollectionRun::queue()
{
    if (!m_queue)
        m_queue = std::make_unique<DownloadQueue>(m_pipeline.transfers);
    return m_queue.get();
}

void CollectionRun::requestClose()
{
    if (m_running)
        m_closeRequested = true;
}

void CollectionRun::requestStop()
{
    if (m_running)
        m_stopRequested = true;
}

CollectionRun::Ending CollectionRun::run()
{
    // The batch disables the commands while it yields; a press that still
    // arrives must not start a second run on the same log.
    if (m_running)
        return Ending::Refused;
    const CollectionOptions options = m_observer.options();
    if (options.storageFolder.isEmpty()) {
        m_observer.message(QStringLiteral("请先选择一个文件夹作为存放路径，以便存储图片！"));
        return Ending::Refused;
    }
    if (m_list.count() < 1) {
        m_observer.message(
            QStringLiteral("请先访问一个目标网址或选择一个图片文件，以便读取图片位置！"));
        return Ending::Refused;
    }

    m_running = true;
    m_stored.clear();
    m_tally = {};
    m_observer.setBusy(true);
    m_log.open(m_logPath, m_logHold);
    const bool remote = m_list.isRemote();
    m_remote = remote;
    const QDateTime started = QDateTime::currentDateTime();
    m_log.writeLine(remote ? LogLine::remoteStart(started) : LogLine::localStart(started));

    m_batch = options.batchAll;
    const Ending ending = m_batch ? runBatch(remote) : runSingle(remote);

    const QDateTime ended = QDateTime::currentDateTime();
    m_log.writeLine(remote ? LogLine::remoteEnd(ended) : LogLine::localEnd(ended));
    m_log.writeLine(QString());
    m_log.close();
    m_observer.setBusy(false);
    m_running = false;
    m_closeRequested = false;
    m_stopRequested = false;

    switch (ending) {
    case Ending::NothingSelected:
        m_observer.message(WindowTexts::noSelection());
        break;
    case Ending::Finished:
        if (m_observer.question(QStringLiteral("下载（压缩）完毕！是否打开日志查看？")) &&
            FileExists(m_logPath))
            m_observer.openFile(m_logPath);
        break;
    case Ending::WindowClosed:
        // Nobody is left to answer the question; the settings were saved by
        // the close itself.
    case Ending::Refused:
        break;
    }
    return ending;
}

CollectionRun::Ending CollectionRun::runBatch(bool remote)
{
    m_observer.setCommandsEnabled(false);
    Ending ending = Ending::Finished;
    const int last = m_list.count() - 1;
    std::unique_ptr<Lookahead> ahead = startLookahead(remote, last);
    QString handled; // the caption of the last picture handled
    for (int i = 0; i <= last; ++i) {
        const QString caption = progressCaption(i + 1, m_list.count());
        m_observer.showProgress(caption);
        std::unique_ptr<AheadPicture> made;
        if (ahead) {
            if (!waitForTurn(*ahead)) {
                // The picture never had its turn: the caption goes back to
                // the last one that did.
                m_observer.showProgress(handled.isEmpty() ? progressCaption(0, m_list.count())
                                                          : handled);
                ending = m_closeRequested ? Ending::WindowClosed : Ending::Finished;
                break;
            }
            made = ahead->takeTurn();
        }
        // The list may have shrunk during an earlier yield: an index past its
        // end has no entry, and must not borrow the previous picture's.
        const std::optional<QString> entry = m_list.entryAt(i);
        if (remote)
            remotePicture(entry, made.get());
        else
            localPicture(entry, true, made.get());
        made.reset();
        handled = caption;
        DoEvents();
        if (m_closeRequested) {
            ending = Ending::WindowClosed;
            break;
        }
        if (m_stopRequested)
            break;
    }
    // Whatever was made for pictures that never had their turn goes now;
    // downloads under way are abandoned, not waited for.
    ahead.reset();
    m_observer.setCommandsEnabled(true);
    return ending;
}

std::unique_ptr<Lookahead> CollectionRun::startLookahead(bool remote, int last)
{
    if (m_pipeline.pictures <= 0)
        return nullptr;
    DownloadQueue *queue = nullptr;
    if (remote) {
        // Only the real service can fetch many at once; any other (a
        // scripted one) is asked one picture at a time, as it expects.
        if (!dynamic_cast<CurlDownloader *>(m_download))
            return nullptr;
        queue = this->queue();
    }
    m_workers.setMaxThreadCount(m_pipeline.workers > 0 ? m_pipeline.workers
                                                       : std::max(1, QThread::idealThreadCount()));
    return std::make_unique<Lookahead>(m_list, remote, last, m_observer, m_toolFolder, queue,
                                       m_workers, m_identity, m_pipeline, m_cache);
}

bool CollectionRun::waitForTurn(Lookahead &ahead)
{
    for (;;) {
        if (m_closeRequested || m_stopRequested)
            return false;
        ahead.pump();
        if (ahead.turnReady())
            return true;
        // Whatever the turn waits for posts an event when it is done; until
        // then the window handles its own (Esc, a close, a page load).
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

CollectionRun::Ending CollectionRun::runSingle(bool remote)
{
    const QString selected = m_observer.options().selectedPicture;
    if (selected.isEmpty())
        return Ending::NothingSelected;
    if (remote)
        remotePicture(selected, nullptr);
    else
        localPicture(selected, false, nullptr);
    return Ending::Finished;
}

void CollectionRun::remotePicture(const std::optional<QString> &entry, AheadPicture *made)
{
    if (!entry) {
        m_log.writeLine(LogLine::downloadFailure(QString()));
        ++m_tally.failed;
        return;
    }
    const PicturePaths paths =
        freeName(PicturePaths::remote(*entry, m_observer.options().storageFolder, m_toolFolder));

    // No delete before the download: the service renames a complete file into
    // place, so a failed download keeps the picture already stored there.
    // Servers that check where a picture is shown see the pane's own browser,
    // cookies and the page the list holds now (refilled mid-run, the new one).
    int result = -1;
    if (paths.storable) {
        const DownloadContext context = MakeDownloadContext(m_identity, m_list.page());
        const std::shared_ptr<const CachedFile> cached =
            m_cache && !made ? cachedPicture(paths.source, context) : nullptr;
        if (made)
            result = made->download(paths.filePath);
        else if (cached)
            result = PlaceCachedCopy(*cached, paths.filePath);
        else if (m_download)
            result = m_download->URLDownloadToFile(paths.source, paths.filePath, context);
    }
    if (result != 0) {
        m_log.writeLine(LogLine::downloadFailure(paths.source));
        ++m_tally.failed;
        m_observer.showPlaceholder();
        return;
    }
    m_log.writeLine(LogLine::downloadSuccess(paths.source, paths.filePath));
    ++m_tally.stored;
    const qint64 length = std::max<qint64>(0, FileLength(paths.filePath));
    m_tally.bytesBefore += length;
    if (!m_observer.options().compress)
        m_tally.bytesAfter += length;
    m_stored.insert(paths.filePath, paths.source);
    const Picture shown = shownPicture(paths.filePath, made);
    if (!shown.isNull())
        m_observer.showPicture(shown);
    if (!m_observer.options().compress)
        return;
    compress(paths.filePath, paths.copyPath, workingPicture(paths, shown, made), false, made);
}

PicturePaths CollectionRun::freeName(const PicturePaths &paths) const
{
    PicturePaths free = paths;
    for (int n = 2; m_stored.value(free.filePath, paths.source) != paths.source; ++n)
        free = paths.withName(NumberedName(paths.name, n), m_toolFolder);
    return free;
}

std::shared_ptr<const CachedFile> CollectionRun::cachedPicture(const QString &source,
                                                               const DownloadContext &context)
{
    const PictureCache::Key key{source, m_list.page(), context};
    bool fetching = false;
    for (;;) {
        std::shared_ptr<const CachedFile> file = m_cache->claim(key, &fetching);
        if (!fetching || m_closeRequested || m_stopRequested)
            return file;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

Picture CollectionRun::shownPicture(const QString &file, const AheadPicture *made) const
{
    // WebP, AVIF and HEIC came after the standard loader; where it fails on
    // them they are read all the same, and compressed like any other.
    const std::optional<Picture> ahead = made ? made->shown() : std::nullopt;
    return ahead ? *ahead : m_codec.LoadPictureOrNewFormat(file);
}

Picture CollectionRun::workingPicture(const PicturePaths &paths, const Picture &shown,
                                      const AheadPicture *made) const
{
    // The standard decode made for the preview is what decoding the
    // unchanged file again would give, so only a PNG is read twice.
    if (!paths.isPng())
        return shown;
    const std::optional<Picture> ahead = made ? made->working() : std::nullopt;
    return ahead ? *ahead : m_codec.LoadPictureOnWhite(paths.filePath);
}

void CollectionRun::localPicture(const std::optional<QString> &entry, bool batchForm,
                                 AheadPicture *made)
{
    if (!entry) {
        m_log.writeLine(LogLine::compressionFailure(QString()));
        ++m_tally.failed;
        return;
    }
    const PicturePaths paths = PicturePaths::local(*entry, m_toolFolder);
    if (!paths.storable) {
        m_log.writeLine(LogLine::compressionFailure(paths.source));
        ++m_tally.failed;
        return;
    }

    // A copy made from the picture as it was no longer matches it once the
    // picture itself is re-encoded: without backup it goes. With backup the
    // new copy replaces it, and a failed one takes it away.
    if (!m_observer.options().backup && FileExists(paths.copyPath) &&
        !m_toolFolder.isToolFile(paths.copyPath))
        QFile::remove(paths.copyPath);
    if (!batchForm && paths.isPng()) {
        const Picture shown = m_codec.LoadPictureOnWhite(paths.source);
        m_observer.showPicture(shown);
        compress(paths.source, paths.copyPath, shown, true, nullptr);
        return;
    }
    // What was made ahead counts only while the file is still the one it was
    // made from: an earlier turn may have re-encoded it or written over it.
    if (made && !made->madeFrom(paths.source))
        made = nullptr;
    const Picture shown = shownPicture(paths.source, made);
    if (!shown.isNull())
        m_observer.showPicture(shown);
    compress(paths.source, paths.copyPath, workingPicture(paths, shown, made), true, made);
}

void CollectionRun::compress(const QString &filePath, const QString &copyPath,
                             const Picture &working, bool removeStaleCopy, AheadPicture *made)
{
    // An undecodable file leaves the working picture empty, so the previous
    // picture is never written under this one's name.
    m_observer.setWorkingPicture(working);
    const QString sizeBefore = sizeText(filePath);
    const qint64 lengthBefore = std::max<qint64>(0, FileLength(filePath));
    if (!m_remote)
        m_tally.bytesBefore += lengthBefore;
    const bool backup = m_observer.options().backup;
    const QString target = backup ? copyPath : filePath;
    // The JPEG made ahead is the one SaveAsJpeg would write now: the same
    // picture, whichever file receives it.
    if (!m_toolFolder.isToolFile(target) &&
        ((made && made->placeJpeg(target)) || m_codec.SaveAsJpeg(working, target, kJpegQuality))) {
        m_log.writeLine(LogLine::compressionSuccess(filePath, sizeBefore, sizeText(target)));
        ++m_tally.compressed;
        m_tally.bytesAfter += std::max<qint64>(0, FileLength(target));
        return;
    }
    m_log.writeLine(LogLine::compressionFailure(filePath));
    ++m_tally.failed;
    m_tally.bytesAfter += lengthBefore;
    // A "失败！" line never stands beside a copy of an earlier state.
    if (backup && removeStaleCopy && FileExists(copyPath) && !m_toolFolder.isToolFile(copyPath))
        QFile::remove(copyPath);
}
