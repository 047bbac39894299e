#include "core/platform/downloadqueue.h"

#include "core/platform/curlbody.h"
#include "core/platform/curlsetup.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <cerrno>
#include <deque>
#include <limits>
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

// How much the bodies held may take, as the queue's thread last read it, and
// what they take: counted afresh at each turn of its loop, and counted on as
// pieces arrive in between.
struct Hold
{
    qint64 held = 0;
    qint64 limit = std::numeric_limits<qint64>::max();
    DownloadQueue::Id exempt = 0;
};

struct Transfer
{
    DownloadQueue::Id id = 0;
    Hold *hold = nullptr;
    QByteArray url;
    QByteArray target;
    QByteArray host;
    DownloadContext context;
    PartFile file;
    BodySink sink;
    CURL *curl = nullptr; // the queue's thread's alone
    size_t waiting = 0;   // the piece a paused transfer holds back
    State state = State::Queued;
    int result = -1;

    bool fits(size_t size) const
    {
        return id == hold->exempt || hold->held + qint64(size) <= hold->limit;
    }
};

bool mustPause(const BodySink &sink, size_t size)
{
    auto *t = static_cast<Transfer *>(sink.owner);
    if (!t->fits(size)) {
        t->waiting = size;
        return true;
    }
    t->hold->held += qint64(size);
    return false;
}

} // namespace

// Two threads meet here: the caller's (the window's) and the queue's own,
// which alone calls libcurl and owns every handle and descriptor. The mutex
// guards the transfers' states and the lists below it, and is never held
// across a libcurl call: taking a handle off may wait for a name lookup or a
// connection, and the caller must never wait for that.
struct DownloadQueue::Impl
{
    Limits limits;
    CURLM *multi = nullptr;
    CURLSH *share = nullptr;
    std::thread thread;

    mutable std::mutex mutex;
    QHash<Id, std::shared_ptr<Transfer>> transfers;
    std::deque<std::shared_ptr<Transfer>> queued;
    std::vector<std::shared_ptr<Transfer>> dropped; // under way, to be taken off
    Id nextId = 1;
    bool quit = false;
    qint64 holdLimit = std::numeric_limits<qint64>::max();
    Id exempt = 0;

    // The queue's thread's alone.
    std::vector<std::shared_ptr<Transfer>> active;
    QHash<QByteArray, int> perHost;
    Hold hold;

    std::mutex handlerMutex;
    // One handler for each of the queue's users (a run's look ahead, the
    // picture cache), each told of every transfer that ends.
    std::vector<std::pair<const void *, std::function<void()>>> finishedHandlers;

    void loop();
    void takeStock(std::vector<std::shared_ptr<Transfer>> &toRelease,
                   std::vector<std::shared_ptr<Transfer>> &toBegin);
    void finish(Transfer &transfer, CURLcode code);
    void notify();
    void release(Transfer &transfer);
    bool begin(const std::shared_ptr<Transfer> &transfer);
    void resumePaused();
};

bool DownloadQueue::Impl::begin(const std::shared_ptr<Transfer> &transfer)
{
    Transfer &t = *transfer;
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
    t.sink.file = &t.file;
    t.sink.maxBytes = limits.maxBody;
    t.sink.mustPause = mustPause;
    t.sink.owner = &t;
    AttachBody(c, t.sink);
    curl_easy_setopt(c, CURLOPT_PRIVATE, &t);
    if (curl_multi_add_handle(multi, c) != CURLM_OK) {
        curl_easy_cleanup(c);
        t.sink.curl = nullptr;
        return false;
    }
    t.curl = c;
    active.push_back(transfer);
    ++perHost[t.host];
    return true;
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
    std::erase_if(active, [&t](const std::shared_ptr<Transfer> &a) { return a.get() == &t; });
    if (--perHost[t.host] <= 0)
        perHost.remove(t.host);
}

void DownloadQueue::Impl::takeStock(std::vector<std::shared_ptr<Transfer>> &toRelease,
                                    std::vector<std::shared_ptr<Transfer>> &toBegin)
{
    toRelease.swap(dropped);
    // What the running transfers will take once the dropped ones are off.
    int running = int(active.size());
    QHash<QByteArray, int> hosts = perHost;
    for (const std::shared_ptr<Transfer> &t : toRelease) {
        if (!t->curl)
            continue;
        --running;
        --hosts[t->host];
    }
    for (auto it = queued.begin(); it != queued.end() && running < limits.transfers;) {
        if (hosts.value((*it)->host) >= limits.perHost) {
            ++it;
            continue;
        }
        (*it)->state = State::Running;
        ++running;
        ++hosts[(*it)->host];
        toBegin.push_back(*it);
        it = queued.erase(it);
    }
    hold.held = 0;
    for (const std::shared_ptr<Transfer> &t : std::as_const(transfers))
        hold.held += t->sink.written;
    hold.limit = holdLimit;
    hold.exempt = exempt;
}

void DownloadQueue::Impl::resumePaused()
{
    for (size_t k = 0; k < active.size(); ++k) {
        Transfer &t = *active[k];
        // Resuming hands the piece held back over at once, which may pause
        // the transfer again.
        if (t.sink.paused && t.fits(t.waiting))
            curl_easy_pause(t.curl, CURLPAUSE_CONT);
    }
}

void DownloadQueue::Impl::finish(Transfer &t, CURLcode code)
{
    int result = BodyResult(t.sink, code);
    const int closeError = t.file.close();
    if (result == 0 && closeError != 0)
        result = CurlDownloader::LocalErrorBase + closeError;
    release(t);
    std::lock_guard lock(mutex);
    t.state = State::Ended;
    t.result = result;
}

void DownloadQueue::Impl::notify()
{
    std::lock_guard lock(handlerMutex);
    for (const auto &[owner, handler] : finishedHandlers)
        handler();
}

void DownloadQueue::Impl::loop()
{
    for (;;) {
        std::vector<std::shared_ptr<Transfer>> toRelease;
        std::vector<std::shared_ptr<Transfer>> toBegin;
        {
            std::lock_guard lock(mutex);
            if (quit)
                break;
            takeStock(toRelease, toBegin);
        }
        for (const std::shared_ptr<Transfer> &t : toRelease)
            release(*t);
        bool ended = false;
        for (const std::shared_ptr<Transfer> &t : toBegin) {
            if (begin(t))
                continue;
            t->file.close();
            std::lock_guard lock(mutex);
            t->state = State::Ended;
            t->result = CURLE_FAILED_INIT;
            ended = true;
        }
        resumePaused();
        CurlSetup::performMulti(multi, [&](CURL *handle, CURLcode code) {
            Transfer *t = nullptr;
            curl_easy_getinfo(handle, CURLINFO_PRIVATE, &t);
            if (t) {
                finish(*t, code);
                ended = true;
            }
        });
        if (ended) {
            notify();
            // A transfer that ended freed a place for one still queued.
            continue;
        }
        // Woken sooner by libcurl's own timers and by wakeup() for ours.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Everything still on the multi handle goes; none of it is waited for.
    while (!active.empty())
        release(*active.back());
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
    {
        std::lock_guard lock(d->handlerMutex);
        d->finishedHandlers.clear();
    }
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
    d->dropped.clear();
    curl_multi_cleanup(d->multi);
    if (d->share)
        curl_share_cleanup(d->share);
}

void DownloadQueue::setFinishedHandler(const void *owner, std::function<void()> handler)
{
    std::lock_guard lock(d->handlerMutex);
    std::erase_if(d->finishedHandlers, [owner](const auto &entry) { return entry.first == owner; });
    if (handler)
        d->finishedHandlers.emplace_back(owner, std::move(handler));
}

DownloadQueue::Id DownloadQueue::start(const QString &url, const QString &path,
                                       const DownloadContext &context)
{
    auto t = std::make_shared<Transfer>();
    t->hold = &d->hold;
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
    t->id = id;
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

int DownloadQueue::commit(Id id, const QString &path)
{
    std::lock_guard lock(d->mutex);
    const std::shared_ptr<Transfer> t = d->transfers.take(id);
    if (!t || t->state != State::Ended || t->result != 0)
        return CurlDownloader::LocalErrorBase + ENOENT;
    const int error = t->file.rename(path.isEmpty() ? t->target : QFile::encodeName(path));
    // What it held makes room for the others.
    curl_multi_wakeup(d->multi);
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
        break;
    case State::Ended:
        break;
    }
    curl_multi_wakeup(d->multi);
}

void DownloadQueue::holdBodies(qint64 bytes, Id exempt)
{
    std::lock_guard lock(d->mutex);
    if (d->holdLimit == bytes && d->exempt == exempt)
        return;
    d->holdLimit = bytes;
    d->exempt = exempt;
    if (d->multi)
        curl_multi_wakeup(d->multi);
}
