#include "core/platform/downloader.h"

#include "core/base/utils.h"
#include "core/platform/curlsetup.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The body of an error answer is read and dropped so the connection stays
// usable; past this size it is cheaper to give the connection up.
constexpr size_t kMaxDiscardedBody = 64 * 1024;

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
    CurlSetup::init();
    d->curl = curl_easy_init();
    CURL *c = d->curl;
    if (!c)
        return;
    if (!CurlSetup::restrictToWeb(c)) {
        curl_easy_cleanup(c);
        d->curl = nullptr;
        return;
    }
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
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

    curl_easy_setopt(c, CURLOPT_URL, CurlSetup::encodedUrl(url).constData());
    // Whatever a server set during an earlier call goes with the context.
    CurlSetup::applyContext(c, context);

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
