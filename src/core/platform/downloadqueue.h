#pragma once

#include "core/platform/downloader.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Which thread owns what, and which calls may block: docs/threads.md.

// Downloads side by side on libcurl's multi interface, driven by a thread of
// the queue's own: connections, DNS answers and TLS sessions are reused, and
// HTTP/2 streams share a connection where the server offers it. Each body
// waits in a temporary file beside its target until the caller renames it
// into place or drops it, so the caller decides when a picture's turn has
// come. The protections are CurlDownloader's (http and https only, also on
// redirects, at most 10 of them; the connect time-out; the low-speed limit;
// only the whole body of a 2xx answer counts), and so are its result codes.
class DownloadQueue
{
public:
    struct Limits
    {
        int transfers = 8; // at once; more wait their turn in the queue
        int perHost = 6;
        std::chrono::milliseconds connectTimeout = CurlDownloader::kDefaultConnectTimeout;
        // Abandons a transfer slower than lowSpeedBytes a second on average
        // over lowSpeedTime.
        long lowSpeedBytes = CurlDownloader::kDefaultLowSpeedBytes;
        std::chrono::seconds lowSpeedTime = CurlDownloader::kDefaultLowSpeedTime;
        qint64 maxBody = CurlDownloader::kDefaultMaxBody; // of one answer
    };
    using Id = quint64;

    explicit DownloadQueue(const Limits &limits);
    // Drops every transfer at once: none is waited for.
    ~DownloadQueue();
    DownloadQueue(const DownloadQueue &) = delete;
    DownloadQueue &operator=(const DownloadQueue &) = delete;

    // Called on the queue's thread each time a transfer ends, one handler
    // for each owner; null removes owner's. Once this returns, the handler
    // owner gave before is no longer called.
    void setFinishedHandler(const void *owner, std::function<void()> handler);

    // Queues url for path: the body goes to a temporary file in path's
    // folder. A file that cannot be made there ends the transfer at once.
    Id start(const QString &url, const QString &path, const DownloadContext &context);
    // The result once the transfer has ended (0: the whole body is waiting
    // for commit), none while it is queued or under way.
    std::optional<int> result(Id id) const;
    // Bytes the body takes on disk: its announced length once the answer
    // has begun, else what has arrived so far.
    qint64 received(Id id) const;
    // The temporary file of a transfer that ended with 0, for reading.
    QString bodyFile(Id id) const;
    // Renames the body of a transfer that ended with 0 over the path it was
    // started for, or over another path in the same folder: 0, or
    // LocalErrorBase + errno. The transfer is gone after.
    int commit(Id id, const QString &path = QString());
    // Stops the transfer if it is under way and removes its temporary file.
    void drop(Id id);
    // While the bodies held (under way, or waiting for commit) take more
    // than bytes together, every transfer but exempt pauses as its next
    // piece arrives; they go on once commits and drops have made room.
    void holdBodies(qint64 bytes, Id exempt);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
