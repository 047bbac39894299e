/*
 * Finds the pixel size of pictures from their first bytes. Local files are read directly, and
 * remote ones are fetched with a byte range on a worker thread that drives a libcurl multi handle.
 * probe() replaces the waiting list and raises the generation. The worker abandons transfers left
 * from an older generation, takes local files in batches and takes remote ones within
 * kMaxTransfers and kMaxPerHost. Answers cross to the owner's thread and are emitted only if no
 * newer probe() came since. The destructor sets stopping, wakes both the condition variable and
 * the multi poll, then joins.
 */
#include "core/platform/sizeprobe.h"

#include "core/imaging/pictureheader.h"
#include "core/platform/curlsetup.h"

#include <QFile>
#include <QHash>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// The first bytes asked of a server, and the local files read per look at
// the queue (a rebuilt list must not wait for a whole folder tree).
const QByteArray kRange = "0-" + QByteArray::number(SizeProbe::kMaxBytes - 1);
// Bounding the batch lets the worker get back to its transfers between batches.
constexpr std::size_t kLocalBatch = 64;

// A request waiting for its turn; its host is read once, the first time the
// queue is looked over, not each time.
struct Queued
{
    SizeProbe::Request request;
    QString host;
    // A request that keeps waiting for a free slot would otherwise have its URL parsed again on
    // every pass.
    bool hostRead = false;
};

// The state of one remote request, owned by the worker from curl_easy_init until finish deletes
// it; size stays invalid until the header in head can be read.
struct Transfer
{
    QString entry;
    QString host;
    QByteArray head;
    QSize size;
};

// Returning fewer bytes than given makes libcurl end the transfer with a write error, which is how
// reading stops early. The append is capped at kMaxBytes, so with kMaxBytes - 100 bytes held, a
// 16384-byte piece adds only 100. This also holds when a server ignores the range and sends the
// whole file.
size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *transfer = static_cast<Transfer *>(user);
    const qsizetype bytes = qsizetype(size * count);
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
    // A file that cannot be opened, or whose header does not parse, gives an invalid size, which
    // report() drops.
    return PictureHeaderSize(file.read(SizeProbe::kMaxBytes));
}

} // namespace

struct SizeProbe::Impl
{
    // Alive as long as the worker: the owner's destructor joins it first.
    SizeProbe *owner = nullptr;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Queued> pending;
    // Raised by each probe(); compared with the worker's seen and with the generation captured in
    // each report.
    quint64 generation = 0;
    bool stopping = false;
    long timeoutMs = 30000;
    CURLM *multi = nullptr;
    std::thread worker;

    void run();
    void report(quint64 forGeneration, const QString &entry, QSize size);
};

void SizeProbe::Impl::report(quint64 forGeneration, const QString &entry, QSize size)
{
    if (!size.isValid())
        return;
    // Handed to the window's thread; an answer for a list since rebuilt is
    // dropped there, where the generation cannot change under it.
    QMetaObject::invokeMethod(
        owner,
        [this, forGeneration, entry, size] {
            // Read under the mutex, as probe() writes it from the owner's thread.
            std::unique_lock lock(mutex);
            const bool current = forGeneration == generation;
            lock.unlock();
            // Emitted after unlocking, so a slot that calls probe() does not block on the same
            // mutex.
            if (current)
                emit owner->sizeFound(entry, size);
        },
        Qt::QueuedConnection);
}

void SizeProbe::Impl::run()
{
    QHash<QString, int> perHost;
    QHash<CURL *, Transfer *> active;
    quint64 seen = 0;
    // Removes the handle from the multi handle before freeing it, and drops the host's count when
    // it reaches zero.
    const auto finish = [&](CURL *handle) {
        Transfer *transfer = active.take(handle);
        curl_multi_remove_handle(multi, handle);
        curl_easy_cleanup(handle);
        if (--perHost[transfer->host] == 0)
            perHost.remove(transfer->host);
        delete transfer;
    };
    for (;;) {
        std::deque<Request> local;
        {
            std::unique_lock lock(mutex);
            // Sleeps only when there is nothing to start or drive; with transfers under way the
            // loop goes on to perform and poll.
            if (active.isEmpty() && pending.empty() && !stopping)
                wake.wait(lock, [this] { return stopping || !pending.empty(); });
            if (stopping)
                break;
            if (seen != generation) {
                seen = generation;
                // keys() is a copy, so finish can take entries out of active during the loop.
                for (CURL *handle : active.keys())
                    finish(handle);
            }
            // Take what fits: a batch of local files, remote ones while the
            // limits leave room; the rest keeps its turn.
            for (auto it = pending.begin(); it != pending.end();) {
                if (it->request.local) {
                    if (local.size() >= kLocalBatch) {
                        ++it;
                        continue;
                    }
                    local.push_back(std::move(it->request));
                    it = pending.erase(it);
                    continue;
                }
                // With every transfer slot taken, remote requests can only be skipped; once the
                // local batch is full as well, nothing more can be taken.
                if (active.size() >= kMaxTransfers) {
                    if (local.size() >= kLocalBatch)
                        break;
                    ++it;
                    continue;
                }
                if (!it->hostRead) {
                    it->host = QUrl(it->request.entry).host();
                    it->hostRead = true;
                }
                const QString host = it->host;
                if (perHost.value(host) >= kMaxPerHost) {
                    ++it;
                    continue;
                }
                const Request &request = it->request;
                CURL *handle = curl_easy_init();
                // A handle that cannot be set up drops its request without any answer.
                if (!handle || !CurlSetup::restrictToWeb(handle)) {
                    if (handle)
                        curl_easy_cleanup(handle);
                    it = pending.erase(it);
                    continue;
                }
                auto *transfer = new Transfer{request.entry, host, {}, {}};
                curl_easy_setopt(handle, CURLOPT_URL,
                                 CurlSetup::encodedUrl(request.entry).constData());
                CurlSetup::applyContext(handle, request.context);
                // A server that honours the range answers 206; one that ignores it answers 200,
                // and onBody cuts the body short.
                curl_easy_setopt(handle, CURLOPT_RANGE, kRange.constData());
                curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs);
                curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
                curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
                curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer);
                active.insert(handle, transfer);
                ++perHost[host];
                curl_multi_add_handle(multi, handle);
                it = pending.erase(it);
            }
        }
        // Files are read outside the lock, so probe() never waits on the disk. seen is the
        // generation these requests were taken under.
        for (const Request &request : local)
            report(seen, request.entry, localSize(request.entry));

        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL *handle = message->easy_handle;
            Transfer *transfer = active.value(handle);
            long status = 0;
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
            // A 404 or an error page may still start like a picture: only an
            // answer with the picture counts.
            if (transfer && (status == 200 || status == 206))
                report(seen, transfer->entry, transfer->size);
            finish(handle);
        }
        // curl_multi_wakeup from probe() or the destructor cuts the one-second wait short; with no
        // transfers the loop goes back to the condition variable.
        if (!active.isEmpty())
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    // Transfers left when stopping are abandoned without answers.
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
        // Requests not yet taken are discarded; the worker abandons the ones under way once it
        // sees the new generation.
        d->pending.clear();
        for (const Request &request : requests)
            d->pending.push_back({request, {}, false});
    }
    d->wake.notify_all();
    curl_multi_wakeup(d->multi);
}

void SizeProbe::setTimeout(std::chrono::milliseconds timeout)
{
    std::lock_guard lock(d->mutex);
    // Applies to transfers started from now on, as the worker reads it under the same mutex when
    // it sets up each handle.
    d->timeoutMs = long(timeout.count());
}
