#include "core/platform/downloader.h"

#include "core/base/utils.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr long kMaxRedirects = 10;
// The body of an error answer is read and dropped so the connection stays
// usable; past this size it is cheaper to give the connection up.
constexpr size_t kMaxDiscardedBody = 64 * 1024;

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// mkstemp creates files readable by the owner only; a downloaded picture
// should get the permissions any other new file of the user gets.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            while (!status.atEnd()) {
                const QByteArray line = status.readLine();
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(0666 & ~mask);
                }
            }
        }
        return mode_t(0644);
    }();
    return mode;
}

// Links from the browser pane arrive percent-encoded, but an address typed by
// hand may carry spaces or Chinese characters, which libcurl refuses.
QByteArray encodedUrl(const QString &url)
{
    for (const QChar c : url) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QUrl(url.trimmed(), QUrl::TolerantMode).toEncoded();
    }
    return url.toUtf8();
}

// The download is written beside its target and renamed over it only when
// complete, so a failure never leaves a partial file or harms an older one.
class TempFile
{
public:
    TempFile() = default;
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Returns 0 or an errno value.
    int create(const QByteArray &target)
    {
        if (target.isEmpty())
            return ENOENT;
        const qsizetype slash = target.lastIndexOf('/');
        const QByteArray folder = target.left(slash + 1);
        QByteArray name = target.mid(slash + 1);
        if (name.isEmpty() || name == "." || name == "..")
            return EISDIR;
        struct stat info;
        if (::stat(target.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            return EISDIR;
        // Keep the temporary name within NAME_MAX, cutting at a character
        // boundary so the name stays readable.
        if (name.size() > 200) {
            qsizetype cut = 200;
            while (cut > 0 && (uchar(name[cut]) & 0xc0) == 0x80)
                --cut;
            name.truncate(cut);
        }
        m_path = folder + '.' + name + ".XXXXXX.part";
        m_fd = ::mkostemps(m_path.data(), 5, O_CLOEXEC);
        if (m_fd < 0) {
            m_path.clear();
            return errno;
        }
        ::fchmod(m_fd, newFileMode());
        return 0;
    }

    ~TempFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_path.isEmpty())
            ::unlink(m_path.constData());
    }

    // Returns 0 or an errno value.
    int write(const char *data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            data += n;
            size -= size_t(n);
        }
        return 0;
    }

    // Returns 0 or an errno value; the temporary file is gone either way.
    int commit(const QByteArray &target)
    {
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0)
            return errno;
        if (::rename(m_path.constData(), target.constData()) != 0)
            return errno;
        m_path.clear();
        return 0;
    }

private:
    QByteArray m_path;
    int m_fd = -1;
};

// What one call collects while libcurl delivers the body.
struct Transfer
{
    CURL *curl = nullptr;
    TempFile *file = nullptr;
    bool statusKnown = false;
    bool wanted = false;
    curl_off_t written = 0;
    size_t discarded = 0;
    int localError = 0;
};

bool isSuccess(long status)
{
    return status >= 200 && status <= 299;
}

size_t onBody(char *data, size_t, size_t size, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    if (!t->statusKnown) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        t->wanted = isSuccess(status);
        t->statusKnown = true;
    }
    if (!t->wanted) {
        t->discarded += size;
        return t->discarded > kMaxDiscardedBody ? 0 : size;
    }
    t->localError = t->file->write(data, size);
    if (t->localError != 0)
        return 0;
    t->written += curl_off_t(size);
    return size;
}

} // namespace

struct CurlDownloader::Impl
{
    CURL *curl = nullptr;
};

CurlDownloader::CurlDownloader() : d(std::make_unique<Impl>())
{
    initCurlOnce();
    d->curl = curl_easy_init();
    CURL *c = d->curl;
    if (!c)
        return;
    // A libcurl that cannot be held to http and https would follow a
    // redirect anywhere; such a handle is not used at all.
    if (curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK) {
        curl_easy_cleanup(c);
        d->curl = nullptr;
        return;
    }
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    // An empty name switches the cookie engine on without reading a file, so
    // a cookie set by one hop of a redirect chain goes out with the next.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(c, CURLOPT_TCP_KEEPALIVE, 1L);
    setConnectTimeout(std::chrono::seconds(30));
    // A server that trickles would hold a run for ever: under 1 KB/s on
    // average over a minute, the download has failed.
    setLowSpeedLimit(1024, std::chrono::seconds(60));
}

CurlDownloader::~CurlDownloader()
{
    if (d->curl)
        curl_easy_cleanup(d->curl);
}

void CurlDownloader::setConnectTimeout(std::chrono::milliseconds timeout)
{
    if (d->curl)
        curl_easy_setopt(d->curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeout.count()));
}

void CurlDownloader::setLowSpeedLimit(long bytesPerSecond, std::chrono::seconds time)
{
    if (!d->curl)
        return;
    curl_easy_setopt(d->curl, CURLOPT_LOW_SPEED_LIMIT, bytesPerSecond);
    curl_easy_setopt(d->curl, CURLOPT_LOW_SPEED_TIME, long(time.count()));
}

int CurlDownloader::URLDownloadToFile(const QString &url, const QString &path,
                                      const DownloadContext &context)
{
    CURL *c = d->curl;
    if (!c)
        return CURLE_FAILED_INIT;

    const QByteArray target = QFile::encodeName(path);
    TempFile file;
    if (const int error = file.create(target))
        return LocalErrorBase + error;

    curl_easy_setopt(c, CURLOPT_URL, encodedUrl(url).constData());
    curl_easy_setopt(c, CURLOPT_USERAGENT,
                     context.userAgent.isEmpty() ? nullptr : context.userAgent.constData());
    curl_easy_setopt(c, CURLOPT_REFERER,
                     context.referer.isEmpty() ? nullptr : context.referer.constData());
    // The browser pane's cookies are the only ones that count; whatever a
    // server set during an earlier call is dropped with them.
    curl_easy_setopt(c, CURLOPT_COOKIELIST, "ALL");
    for (const QByteArray &line : context.cookies)
        curl_easy_setopt(c, CURLOPT_COOKIELIST, line.constData());

    Transfer transfer;
    transfer.curl = c;
    transfer.file = &file;
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);

    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (transfer.localError != 0)
        return LocalErrorBase + transfer.localError;
    if (transfer.statusKnown && !transfer.wanted)
        return HttpStatusBase + int(status);
    if (code != CURLE_OK)
        return int(code);
    if (!isSuccess(status))
        return HttpStatusBase + int(status);
    // libcurl already reports a short body; this also catches a body that
    // ran past the announced length.
    curl_off_t announced = -1;
    curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && announced != transfer.written)
        return CURLE_PARTIAL_FILE;
    if (const int error = file.commit(target))
        return LocalErrorBase + error;
    return 0;
}

DownloadContext MakeDownloadContext(const RequestIdentity *identity, const QString &pageAddress)
{
    DownloadContext context;
    if (identity) {
        context.userAgent = identity->userAgent();
        context.cookies = identity->netscapeCookies();
    }
    // Only a web page is a referrer; a blank or error page sends none.
    if (IsWebAddress(pageAddress))
        context.referer = pageAddress.toUtf8();
    return context;
}
