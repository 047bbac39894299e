#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

// What a download presents to the server: the browser pane's identity and
// cookies, and the page the picture was found on.
struct DownloadContext
{
    QByteArray userAgent;
    QByteArray referer;        // empty: none sent
    QList<QByteArray> cookies; // Netscape cookie-file lines

    bool operator==(const DownloadContext &other) const = default;
};

// Who the downloads say they are: the browser pane, whose identity and
// cookies a server may insist on.
class RequestIdentity
{
public:
    virtual ~RequestIdentity() = default;
    virtual QByteArray userAgent() const = 0;
    virtual QList<QByteArray> netscapeCookies() const = 0;
};

// The context of a download of a picture found on pageAddress: the
// identity's User-Agent and cookies (none without one), and the page as
// Referer when it is a web page.
DownloadContext MakeDownloadContext(const RequestIdentity *identity, const QString &pageAddress);

class DownloadService
{
public:
    virtual ~DownloadService() = default;
    // Blocks until the transfer ends. 0 only when the whole body of a 2xx
    // answer stands at path; any other value is a failure, and then nothing
    // new is left at path (an older file there stays as it was).
    virtual int URLDownloadToFile(const QString &url, const QString &path,
                                  const DownloadContext &context = {}) = 0;
};

// The real service on libcurl. One handle is kept between calls so that a run
// reuses connections, DNS answers and TLS sessions. Only http and https are
// fetched, also after a redirect (at most 10 of them).
//
// Results: 0 on success; a libcurl error code (1 to 99) when the transfer
// failed; HttpStatusBase + status for a final answer outside 2xx;
// LocalErrorBase + errno when the file could not be written (missing or
// read-only folder, a folder standing at the target path, a full disk).
class CurlDownloader final : public DownloadService
{
public:
    static constexpr int HttpStatusBase = 1000;
    static constexpr int LocalErrorBase = 2000;
    // The limits every download of the tool starts with. A server that
    // trickles would hold a run for ever: under 1 KB/s on average over a
    // minute, the download has failed.
    static constexpr std::chrono::milliseconds kDefaultConnectTimeout{30000};
    static constexpr long kDefaultLowSpeedBytes = 1024;
    static constexpr std::chrono::seconds kDefaultLowSpeedTime{60};
    // No picture the tool can decode is larger; a body that runs past it
    // (an endless stream) has failed rather than filled the disk.
    static constexpr qint64 kDefaultMaxBody = qint64(1) << 30;

    CurlDownloader();
    ~CurlDownloader() override;
    CurlDownloader(const CurlDownloader &) = delete;
    CurlDownloader &operator=(const CurlDownloader &) = delete;

    int URLDownloadToFile(const QString &url, const QString &path,
                          const DownloadContext &context = {}) override;

    void setConnectTimeout(std::chrono::milliseconds timeout);
    // Abandons a transfer slower than bytesPerSecond on average over the given
    // time.
    void setLowSpeedLimit(long bytesPerSecond, std::chrono::seconds time);
    void setMaxBodySize(qint64 bytes);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
