#include "core/imaging/sizeprobe.h"

#include "core/imaging/pictureheader.h"
#include "core/platform/curlsetup.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The first bytes asked of a server, and the local files read per look at
// the queue (a rebuilt list must not wait for a whole folder tree).
const QByteArray kRange = "0-" + QByteArray::number(SizeProbe::kMaxBytes - 1);
constexpr std::size_t kLocalBatch = 64;

struct Transfer
{
    QString entry;
    QString host;
    bool mustBePicture = false;
    CURL *handle = nullptr;
    QByteArray head;
    QSize size;
};

bool isPictureType(CURL *handle)
{
    const char *type = nullptr;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_TYPE, &type);
    return type && QByteArray(type).trimmed().toLower().startsWith("image/");
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const qsizetype bytes = qsizetype(size * count);
    // A link that turns out to be a page is left at its first bytes.
    if (transfer->mustBePicture && transfer->head.isEmpty() && !isPictureType(transfer->handle))
        return 0;
    transfer->head.append(data, std::min(bytes, SizeProbe::kMaxBytes - transfer->head.size()));
    transfer->size = PictureHeaderSize(transfer->head);
    // Enough read: the size is known, or the first 64 KB did not tell it.
    if (transfer->size.isValid() || transfer->head.size() >= SizeProbe::kMaxBytes)
        return 0;
    return size_t(bytes);
}

QSize localSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PictureHeaderSize(file.read(SizeProbe::kMaxBytes));
}

} // namespace

// The window's thread hands a new list over under the mutex and reads the
// generation to drop stale answers; the probe's own thread alone calls
// libcurl and keeps the queues, so the window never waits for a scan of
// them, a name lookup or a connection.
struct SizeProbe::Impl
{
    // Alive as long as the worker: the owner's destructor joins it first.
    SizeProbe *owner = nullptr;
    std::atomic<quint64> generation{0};
    std::atomic<long> timeoutMs{30000};
    CURLM *multi = nullptr;
    std::thread worker;

    std::mutex mutex;
    std::condition_variable wake;
    QList<Request> incoming; // the newest list, until the worker takes it
    QList<Request> more;     // added to the current list, until the worker takes them
    bool fresh = false;
    bool stopping = false;

    // The worker's alone. Remote requests wait in one queue per host, and
    // hosts take turns, so finding the next request to start never looks
    // at more than the hosts.
    std::deque<Request> local;
    QHash<QString, std::deque<Request>> byHost;
    std::deque<QString> hostTurns; // hosts with requests waiting
    QHash<CURL *, Transfer *> active;
    QHash<QString, int> perHost;
    quint64 seen = 0;

    void run();
    void takeList(const QList<Request> &requests);
    void queueRequests(const QList<Request> &requests);
    void startRemote();
    void startOne(const QString &host, const Request &request);
    void finish(CURL *handle);
    void report(const QString &entry, QSize size, bool checked = false);
};

void SizeProbe::Impl::report(const QString &entry, QSize size, bool checked)
{
    // An answer for a list since rebuilt is dropped on the window's thread,
    // where the list cannot change under the check.
    QMetaObject::invokeMethod(
        owner,
        [this, forGeneration = seen, entry, size, checked] {
            if (forGeneration != generation.load())
                return;
            if (checked)
                emit owner->linkChecked(entry, size);
            else if (size.isValid())
                emit owner->sizeFound(entry, size);
            emit owner->probed(entry);
        },
        Qt::QueuedConnection);
}

void SizeProbe::Impl::finish(CURL *handle)
{
    Transfer *transfer = active.take(handle);
    curl_multi_remove_handle(multi, handle);
    curl_easy_cleanup(handle);
    if (--perHost[transfer->host] <= 0)
        perHost.remove(transfer->host);
    delete transfer;
}

void SizeProbe::Impl::takeList(const QList<Request> &requests)
{
    for (CURL *handle : active.keys())
        finish(handle);
    local.clear();
    byHost.clear();
    hostTurns.clear();
    queueRequests(requests);
}

void SizeProbe::Impl::queueRequests(const QList<Request> &requests)
{
    for (const Request &request : requests) {
        if (request.local) {
            local.push_back(request);
            continue;
        }
        const QString host = QUrl(request.entry).host();
        std::deque<Request> &queue = byHost[host];
        if (queue.empty())
            hostTurns.push_back(host);
        queue.push_back(request);
    }
}

void SizeProbe::Impl::startOne(const QString &host, const Request &request)
{
    CURL *handle = curl_easy_init();
    if (!handle || !CurlSetup::restrictToWeb(handle)) {
        if (handle)
            curl_easy_cleanup(handle);
        report(request.entry, QSize(), request.mustBePicture);
        return;
    }
    auto *transfer = new Transfer{request.entry, host, request.mustBePicture, handle, {}, {}};
    curl_easy_setopt(handle, CURLOPT_URL, CurlSetup::encodedUrl(request.entry).constData());
    CurlSetup::applyContext(handle, request.context);
    curl_easy_setopt(handle, CURLOPT_RANGE, kRange.constData());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs.load());
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer);
    active.insert(handle, transfer);
    ++perHost[host];
    curl_multi_add_handle(multi, handle);
}

void SizeProbe::Impl::startRemote()
{
    // Each host with a free place starts its next request; one round over
    // the hosts at most.
    for (std::size_t k = hostTurns.size(); k > 0 && active.size() < kMaxTransfers; --k) {
        const QString host = hostTurns.front();
        hostTurns.pop_front();
        std::deque<Request> &queue = byHost[host];
        if (perHost.value(host) < kMaxPerHost) {
            startOne(host, queue.front());
            queue.pop_front();
        }
        if (queue.empty())
            byHost.remove(host);
        else
            hostTurns.push_back(host);
    }
}

void SizeProbe::Impl::run()
{
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (active.isEmpty() && local.empty() && hostTurns.empty())
                wake.wait(lock, [this] { return stopping || fresh || !more.isEmpty(); });
            if (stopping)
                break;
            const bool replace = std::exchange(fresh, false);
            const QList<Request> requests = std::exchange(incoming, {});
            const QList<Request> added = std::exchange(more, {});
            if (replace)
                seen = generation.load();
            lock.unlock();
            if (replace)
                takeList(requests);
            queueRequests(added);
        }
        startRemote();
        for (std::size_t k = 0; k < kLocalBatch && !local.empty(); ++k) {
            const Request request = std::move(local.front());
            local.pop_front();
            report(request.entry, localSize(request.entry));
        }

        CurlSetup::performMulti(multi, [this](CURL *handle, CURLcode) {
            const Transfer *transfer = active.value(handle);
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            // A 404 or an error page may still start like a picture: only an
            // answer with the picture counts.
            const bool answered = transfer && (status == 200 || status == 206);
            if (transfer && transfer->mustBePicture)
                report(transfer->entry,
                       answered && isPictureType(handle) ? transfer->size : QSize(), true);
            else if (transfer)
                report(transfer->entry, answered ? transfer->size : QSize());
            finish(handle);
        });
        // Local files left to read go on at once; otherwise wait for the
        // network, a new list (wakeup) or a timer of libcurl's.
        if (!active.isEmpty() && local.empty())
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (CURL *handle : active.keys())
        finish(handle);
}

SizeProbe::SizeProbe(QObject *parent) : QObject(parent), d(std::make_unique<Impl>())
{
    CurlSetup::init();
    d->owner = this;
    d->multi = curl_multi_init();
    curl_multi_setopt(d->multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(kMaxPerHost));
    curl_multi_setopt(d->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(kMaxTransfers));
    d->worker = std::thread([impl = d.get()] { impl->run(); });
}

SizeProbe::~SizeProbe()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    curl_multi_wakeup(d->multi);
    d->worker.join();
    curl_multi_cleanup(d->multi);
}

void SizeProbe::probe(const QList<Request> &requests)
{
    {
        std::lock_guard lock(d->mutex);
        ++d->generation;
        d->incoming = requests;
        d->more.clear();
        d->fresh = true;
    }
    d->wake.notify_all();
    curl_multi_wakeup(d->multi);
}

void SizeProbe::add(const QList<Request> &requests)
{
    if (requests.isEmpty())
        return;
    {
        std::lock_guard lock(d->mutex);
        d->more += requests;
    }
    d->wake.notify_all();
    curl_multi_wakeup(d->multi);
}

void SizeProbe::setTimeout(std::chrono::milliseconds timeout)
{
    d->timeoutMs = long(timeout.count());
}
