/*
 * Moves a download's body from libcurl to disk. PartFile owns a temporary file beside the target
 * and either renames it over the target or unlinks it. WriteBody, installed by AttachBody, sends
 * each piece of a 2xx answer into that file and drains any other answer. The sink's flags record
 * why a transfer stopped, and after the transfer ends BodyResult turns them, libcurl's code and
 * the status into one result code.
 */
#include "core/platform/curlbody.h"

#include "core/platform/downloader.h"
#include "core/platform/textfile.h"

#include <QFile>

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
    // Computed once per process from the Umask line; a mask of 022 gives 0666 & ~022 = 0644, the
    // same as the fallback.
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

bool isSuccess(long status)
{
    return status >= 200 && status <= 299;
}

} // namespace

PartFile::~PartFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    remove();
}

int PartFile::create(const QByteArray &target)
{
    if (target.isEmpty())
        return ENOENT;
    // Without a slash the folder is empty and the part file lands in the current directory;
    // "a/b.jpg" gives "a/.b.jpg.XXXXXX.part".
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
        // Steps back over UTF-8 continuation bytes (10xxxxxx) so the cut falls before a
        // character's first byte.
        while (cut > 0 && (uchar(name[cut]) & 0xc0) == 0x80)
            --cut;
        name.truncate(cut);
    }
    m_path = folder + '.' + name + ".XXXXXX.part";
    // The suffix length 5 is ".part", so mkostemps fills in the six X before it.
    m_fd = ::mkostemps(m_path.data(), 5, O_CLOEXEC);
    if (m_fd < 0) {
        m_path.clear();
        return errno;
    }
    ::fchmod(m_fd, newFileMode());
    return 0;
}

int PartFile::write(const char *data, size_t size)
{
    return WriteAll(m_fd, data, size);
}

int PartFile::close()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

int PartFile::rename(const QByteArray &target)
{
    if (m_path.isEmpty())
        return ENOENT;
    if (::rename(m_path.constData(), target.constData()) != 0) {
        const int error = errno;
        remove();
        return error;
    }
    m_path.clear();
    return 0;
}

void PartFile::remove()
{
    if (!m_path.isEmpty())
        ::unlink(m_path.constData());
    m_path.clear();
}

size_t WriteBody(char *data, size_t, size_t size, void *user)
{
    auto *sink = static_cast<BodySink *>(user);
    if (!sink->statusKnown) {
        long status = 0;
        curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        sink->wanted = isSuccess(status);
        sink->statusKnown = true;
        curl_off_t length = -1;
        if (sink->wanted &&
            curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            sink->announced = qint64(length);
    }
    if (!sink->wanted) {
        sink->discarded += size;
        // Returning less than size aborts the transfer; with pieces of 30000 bytes the third stops
        // it, since 90000 > 65536.
        return sink->discarded > kMaxDiscardedBody ? 0 : size;
    }
    // A maxBytes of 0 means no bound; tooLarge lets BodyResult tell this abort from a write
    // failure.
    if (sink->maxBytes > 0 && sink->written + qint64(size) > sink->maxBytes) {
        sink->tooLarge = true;
        return 0;
    }
    // Asked before writing, so a paused piece is not yet in the file.
    if (sink->mustPause && sink->mustPause(*sink, size)) {
        sink->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    sink->paused = false;
    sink->localError = sink->file->write(data, size);
    if (sink->localError != 0)
        return 0;
    sink->written += qint64(size);
    return size;
}

void AttachBody(CURL *handle, BodySink &sink)
{
    sink.curl = handle;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, WriteBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    // The sink is held by address, so it must outlive the transfer; libcurl treats a limit of 0 as
    // none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(sink.maxBytes));
}

int BodyResult(const BodySink &sink, CURLcode code)
{
    long status = 0;
    curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
    // The sink's own reasons come first, since each of them aborted the transfer and left libcurl
    // with only a write error.
    if (sink.tooLarge)
        return CURLE_FILESIZE_EXCEEDED;
    if (sink.localError != 0)
        return CurlDownloader::LocalErrorBase + sink.localError;
    if (sink.statusKnown && !sink.wanted)
        return CurlDownloader::HttpStatusBase + int(status);
    if (code != CURLE_OK)
        return int(code);
    // Catches a non-2xx answer with no body, when WriteBody never ran and statusKnown stayed
    // false.
    if (!isSuccess(status))
        return CurlDownloader::HttpStatusBase + int(status);
    // libcurl already reports a short body; this also catches a body that
    // ran past the announced length.
    curl_off_t announced = -1;
    curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && announced != sink.written)
        return CURLE_PARTIAL_FILE;
    return 0;
}
