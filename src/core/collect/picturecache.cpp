#include "core/collect/picturecache.h"

#include "core/platform/curlbody.h"
#include "core/platform/textfile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <limits>

#include <signal.h>

namespace {

// As many as the queue runs at once: more would only wait there, ahead of
// cells that come into view meanwhile.
constexpr int kUnderWay = 8;
constexpr int kUrgentAsks = 512;

} // namespace

CachedFile::~CachedFile()
{
    QFile::remove(m_path);
}

QString PictureCache::sessionFolder()
{
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                         QStringLiteral("/Gleanfold/");
    // Each process empties its own folder; one left by a process that has
    // ended (killed, crashed) is nobody's and goes now.
    for (const QString &name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (number && pid > 0 && pid <= std::numeric_limits<pid_t>::max() &&
            ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            QDir(root + name).removeRecursively();
    }
    return root + QString::number(QCoreApplication::applicationPid()) + u'/';
}

PictureCache::PictureCache(const QString &folder, qint64 bytes, QObject *parent)
    : QObject(parent), m_folder(folder), m_limit(bytes)
{
    QDir(m_folder).removeRecursively();
    QDir().mkpath(m_folder);
}

PictureCache::~PictureCache()
{
    setQueue(nullptr);
    m_held.clear();
    QDir(m_folder).removeRecursively();
}

void PictureCache::setQueue(DownloadQueue *queue)
{
    if (m_queue) {
        m_queue->setFinishedHandler(this, nullptr);
        for (auto it = m_underWay.cbegin(); it != m_underWay.cend(); ++it) {
            m_queue->drop(it.key());
            m_asked.remove(it.value().first);
            m_urgent.append(it.value().second);
            m_asked.insert(it.value().first);
        }
        m_underWay.clear();
    }
    m_queue = queue;
    if (m_queue) {
        // A queued call is dropped with the cache if it goes first.
        m_queue->setFinishedHandler(this, [this] {
            QMetaObject::invokeMethod(this, &PictureCache::collect, Qt::QueuedConnection);
        });
        pump();
    }
}

QByteArray PictureCache::digest(const Key &key)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QByteArray &part :
         {key.address.toUtf8(), key.page.toUtf8(), key.context.userAgent, key.context.referer}) {
        hash.addData(QByteArray(QByteArray::number(part.size()) + ':'));
        hash.addData(part);
    }
    for (const QByteArray &cookie : key.context.cookies) {
        hash.addData(QByteArray(QByteArray::number(cookie.size()) + ';'));
        hash.addData(cookie);
    }
    return hash.result().toHex();
}

std::shared_ptr<const CachedFile> PictureCache::find(const Key &key) const
{
    return m_held.value(digest(key)).file;
}

bool PictureCache::failed(const Key &key) const
{
    return m_failed.contains(digest(key));
}

void PictureCache::want(const Key &key, bool urgent)
{
    const QByteArray id = digest(key);
    if (m_held.contains(id) || m_failed.contains(id) || m_asked.contains(id) || fetching(id))
        return;
    m_asked.insert(id);
    if (urgent) {
        m_urgent.prepend(key);
        if (m_urgent.size() > kUrgentAsks)
            m_asked.remove(digest(m_urgent.takeLast()));
    } else {
        m_rest.push_back(key);
    }
    pump();
}

bool PictureCache::underWay(const Key &key) const
{
    return fetching(digest(key));
}

std::shared_ptr<const CachedFile> PictureCache::claim(const Key &key, bool *fetching)
{
    const QByteArray id = digest(key);
    *fetching = false;
    if (const std::shared_ptr<const CachedFile> file = m_held.value(id).file)
        return file;
    *fetching = this->fetching(id);
    // An ask not yet started is given up; it stays in its list, where the
    // pump passes over what is no longer asked.
    if (!*fetching)
        m_asked.remove(id);
    return nullptr;
}

bool PictureCache::fetching(const QByteArray &id) const
{
    for (const auto &[transfer, fetch] : m_underWay.asKeyValueRange())
        if (fetch.first == id)
            return true;
    return false;
}

void PictureCache::forgetAsks()
{
    m_urgent.clear();
    m_rest.clear();
    m_asked.clear();
}

void PictureCache::pump()
{
    while (m_queue && m_underWay.size() < kUnderWay && (!m_urgent.isEmpty() || !m_rest.empty())) {
        Key key;
        if (!m_urgent.isEmpty()) {
            key = m_urgent.takeFirst();
        } else {
            key = std::move(m_rest.front());
            m_rest.pop_front();
        }
        const QByteArray id = digest(key);
        if (!m_asked.remove(id))
            continue; // asked twice: the first one went
        const DownloadQueue::Id transfer =
            m_queue->start(key.address, m_folder + QString::fromLatin1(id), key.context);
        m_underWay.insert(transfer, {id, std::move(key)});
    }
}

void PictureCache::collect()
{
    if (!m_queue)
        return;
    bool any = false;
    for (auto it = m_underWay.begin(); it != m_underWay.end();) {
        const std::optional<int> result = m_queue->result(it.key());
        if (!result) {
            ++it;
            continue;
        }
        const QByteArray id = it.value().first;
        const QString path = m_folder + QString::fromLatin1(id);
        if (*result == 0 && m_queue->commit(it.key()) == 0) {
            const qint64 size = std::max<qint64>(0, FileLength(path));
            m_held.insert(id, {std::make_shared<CachedFile>(path), size});
            m_order.push_back(id);
            m_bytes += size;
        } else {
            m_queue->drop(it.key());
            m_failed.insert(id);
        }
        it = m_underWay.erase(it);
        any = true;
    }
    // Past the bound, the pictures fetched first go; one a run still holds
    // stays on disk until the run lets it go.
    while (m_bytes > m_limit && !m_order.empty()) {
        const Held gone = m_held.take(m_order.front());
        m_order.pop_front();
        m_bytes -= gone.bytes;
    }
    pump();
    if (any)
        emit fetched();
}

int PlaceCachedCopy(const CachedFile &file, const QString &path)
{
    // Through the downloads' own temporary file, so the copy lands as a
    // download would: beside its target, with a new file's permissions, and
    // renamed over it only once whole.
    const QByteArray target = QFile::encodeName(path);
    PartFile part;
    if (const int error = part.create(target))
        return CurlDownloader::LocalErrorBase + error;
    QFile source(file.path());
    if (!source.open(QIODevice::ReadOnly))
        return CurlDownloader::LocalErrorBase + EIO;
    for (;;) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty())
            break;
        if (const int error = part.write(chunk.constData(), size_t(chunk.size())))
            return CurlDownloader::LocalErrorBase + error;
    }
    if (source.error() != QFileDevice::NoError)
        return CurlDownloader::LocalErrorBase + EIO;
    if (const int error = part.close())
        return CurlDownloader::LocalErrorBase + error;
    if (const int error = part.rename(target))
        return CurlDownloader::LocalErrorBase + error;
    return 0;
}
