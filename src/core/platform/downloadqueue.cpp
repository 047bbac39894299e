#include "core/platform/downloadqueue.h"

#include "core/platform/curlbody.h"
#include "core/platform/curlsetup.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The per-host limit counts by the first request's host and port; libcurl
// holds its own limit for the hosts redirects lead to.
QByteArray hostOf(const QByteArray &url)
{
    const QUrl parsed = QUrl::fromEncoded(url);
    return parsed.host().toUtf8() + ':' + QByteArray::number(parsed.port(0));
}

enum class State
{
    Queued,
    Running,
    Ended
};

struct Transfer
{
    QByteArray url;
    QByteArray target;
    QByteArray host;
    DownloadContext context;
    PartFile file;
    BodySink sink;
    CURL *curl = nullptr;
    State state = State::Queued;
    int result = -1;
};

} // namespace

struct DownloadQueue::Impl
{
    Limits limits;
    CURLM *multi = nullptr;
    CURLSH *share = nullptr;
    std::thread thread;

    // Guards what follows. libcurl itself is only ever called on the
    // queue's thread; the caller's side touches paths, never descriptors.
    mutable std::mutex mutex;
    QHash<Id, std::shared_ptr<Transfer>> transfers;
    std::deque<std::shared_ptr<Transfer>> queued;
    std::vector<std::shared_ptr<Transfer>> dropped; // under way, to be taken off
    QHash<QByteArray, int> perHost;
    int running = 0;
    Id nextId = 1;
    bool quit = false;

    std::mutex handlerMutex;
    std::function<void()> finishedHandler;

    void loop();
    void finish(Transfer &transfer, CURLcode code);
    void notify();
    // Called under the mutex.
    bool addQueued();
    void release(Transfer &transfer);
    bool begin(Transfer &transfer);
};

bool DownloadQueue::Impl::begin(Transfer &t)
{
    CURL *c = curl_easy_init();
    if (!c)
        return false;
    if (!CurlSetup::restrictToWeb(c)) {
        curl_easy_cleanup(c);
        return false;
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(limits.lowSpeedTime.count()));
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_2TLS));
    // Over TLS, wait to learn whether the first connection multiplexes
    // before opening more. A plain http connection never does, and waiting
    // for its first answer would only hold the others back.
    if (t.url.startsWith("https:"))
        curl_easy_setopt(c, CURLOPT_PIPEWAIT, 1L);
    if (share)
        curl_easy_setopt(c, CURLOPT_SHARE, share);
    curl_easy_setopt(c, CURLOPT_URL, t.url.constData());
    CurlSetup::applyContext(c, t.context);
    t.sink.curl = c;
    t.sink.file = &t.file;
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t.sink);
    curl_easy_setopt(c, CURLOPT_PRIVATE, &t);
    if (curl_multi_add_handle(multi, c) != CURLM_OK) {
        curl_easy_cleanup(c);
        return false;
    }
    t.curl = c;
    return true;
}

bool DownloadQueue::Impl::addQueued()
{
    bool ended = false;
    for (auto it = queued.begin(); it != queued.end() && running < limits.transfers;) {
        const std::shared_ptr<Transfer> t = *it;
        if (perHost.value(t->host) >= limits.perHost) {
            ++it;
            continue;
        }
        it = queued.erase(it);
        if (!begin(*t)) {
            t->file.close();
            t->state = State::Ended;
            t->result = CURLE_FAILED_INIT;
            ended = true;
            continue;
        }
        t->state = State::Running;
        ++running;
        ++perHost[t->host];
    }
    return ended;
}

void DownloadQueue::Impl::release(Transfer &t)
{
    if (!t.curl)
        return;
    curl_multi_remove_handle(multi, t.curl);
    curl_easy_cleanup(t.curl);
    t.curl = nullptr;
    t.sink.curl = nullptr;
    t.file.close();
    --running;
    if (--perHost[t.host] <= 0)
        perHost.remove(t.host);
}

void DownloadQueue::Impl::finish(Transfer &t, CURLcode code)
{
    int result = BodyResult(t.sink, code);
    const int closeError = t.file.close();
    if (result == 0 && closeError != 0)
        result = CurlDownloader::LocalErrorBase + closeError;
    std::lock_guard lock(mutex);
    release(t);
    t.state = State::Ended;
    t.result = result;
}

void DownloadQueue::Impl::notify()
{
    std::lock_guard lock(handlerMutex);
    if (finishedHandler)
        finishedHandler();
}

void DownloadQueue::Impl::loop()
{
    for (;;) {
        bool ended = false;
        {
            std::lock_guard lock(mutex);
            if (quit)
                break;
            for (const std::shared_ptr<Transfer> &t : dropped)
                release(*t);
            dropped.clear();
            ended = addQueued();
        }
        int stillRunning = 0;
        curl_multi_perform(multi, &stillRunning);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Transfer *t = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &t);
            if (t) {
                finish(*t, message->data.result);
                ended = true;
            }
        }
        if (ended) {
            notify();
            // A transfer that ended freed a place for one still queued.
            continue;
        }
        // Woken sooner by libcurl's own timers and by wakeup() for ours.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    std::lock_guard lock(mutex);
    for (const std::shared_ptr<Transfer> &t : std::as_const(transfers))
        release(*t);
    for (const std::shared_ptr<Transfer> &t : dropped)
        release(*t);
    dropped.clear();
}

DownloadQueue::DownloadQueue(const Limits &limits) : d(std::make_unique<Impl>())
{
    CurlSetup::init();
    d->limits = limits;
    d->multi = curl_multi_init();
    if (!d->multi)
        return;
    curl_multi_setopt(d->multi, CURLMOPT_PIPELINING, long(CURLPIPE_MULTIPLEX));
    curl_multi_setopt(d->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long(limits.transfers));
    curl_multi_setopt(d->multi, CURLMOPT_MAX_HOST_CONNECTIONS, long(limits.perHost));
    // Idle connections stay open between transfers, and between runs.
    curl_multi_setopt(d->multi, CURLMOPT_MAXCONNECTS, long(limits.transfers));
    // Every handle is used on the queue's thread alone, so the share needs
    // no locks: TLS sessions carry over to new connections to a host.
    d->share = curl_share_init();
    if (d->share)
        curl_share_setopt(d->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    d->thread = std::thread([impl = d.get()] { impl->loop(); });
}

DownloadQueue::~DownloadQueue()
{
    setFinishedHandler(nullptr);
    if (!d->multi)
        return;
    {
        std::lock_guard lock(d->mutex);
        d->quit = true;
        for (const std::shared_ptr<Transfer> &t : std::as_const(d->transfers))
            t->file.remove();
    }
    curl_multi_wakeup(d->multi);
    d->thread.join();
    d->transfers.clear();
    d->queued.clear();
    curl_multi_cleanup(d->multi);
    if (d->share)
        curl_share_cleanup(d->share);
}

void DownloadQueue::setFinishedHandler(std::function<void()> handler)
{
    std::lock_guard lock(d->handlerMutex);
    d->finishedHandler = std::move(handler);
}

DownloadQueue::Id DownloadQueue::start(const QString &url, const QString &path,
                                       const DownloadContext &context)
{
    auto t = std::make_shared<Transfer>();
    t->url = CurlSetup::encodedUrl(url);
    t->target = QFile::encodeName(path);
    t->host = hostOf(t->url);
    t->context = context;
    if (!d->multi) {
        t->state = State::Ended;
        t->result = CURLE_FAILED_INIT;
    } else if (const int error = t->file.create(t->target)) {
        t->state = State::Ended;
        t->result = CurlDownloader::LocalErrorBase + error;
    }
    std::lock_guard lock(d->mutex);
    const Id id = d->nextId++;
    d->transfers.insert(id, t);
    if (t->state == State::Queued) {
        d->queued.push_back(t);
        curl_multi_wakeup(d->multi);
    }
    return id;
}

std::optional<int> DownloadQueue::result(Id id) const
{
    std::lock_guard lock(d->mutex);
    const std::shared_ptr<Transfer> t = d->transfers.value(id);
    if (!t || t->state != State::Ended)
        return std::nullopt;
    return t->result;
}

qint64 DownloadQueue::received(Id id) const
{
    std::lock_guard lock(d->mutex);
    const std::shared_ptr<Transfer> t = d->transfers.value(id);
    return t ? std::max(t->sink.written.load(), t->sink.announced.load()) : 0;
}

QString DownloadQueue::bodyFile(Id id) const
{
    std::lock_guard lock(d->mutex);
    const std::shared_ptr<Transfer> t = d->transfers.value(id);
    if (!t || t->state != State::Ended || t->result != 0)
        return QString();
    return QFile::decodeName(t->file.path());
}

int DownloadQueue::commit(Id id)
{
    std::lock_guard lock(d->mutex);
    const std::shared_ptr<Transfer> t = d->transfers.take(id);
    if (!t || t->state != State::Ended || t->result != 0)
        return CurlDownloader::LocalErrorBase + ENOENT;
    const int error = t->file.rename(t->target);
    return error ? CurlDownloader::LocalErrorBase + error : 0;
}

void DownloadQueue::drop(Id id)
{
    std::lock_guard lock(d->mutex);
    const std::shared_ptr<Transfer> t = d->transfers.take(id);
    if (!t)
        return;
    t->file.remove();
    switch (t->state) {
    case State::Queued:
        std::erase(d->queued, t);
        t->file.close();
        break;
    case State::Running:
        // Its descriptor belongs to the queue's thread until it is taken off.
        d->dropped.push_back(t);
        curl_multi_wakeup(d->multi);
        break;
    case State::Ended:
        break;
    }
}
