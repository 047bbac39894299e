/*
 * Downloads one address to a file over a single reused libcurl easy handle. The constructor limits
 * the handle to web transfers and sets a low-speed limit; if either setup step fails, the handle
 * stays null and every download returns CURLE_FAILED_INIT. A download writes into a PartFile
 * beside the target through a BodySink and turns the outcome into a result code with BodyResult.
 * Only then does it close the part file and rename it over the target. Results are 0, a libcurl
 * code, HttpStatusBase plus a status, or LocalErrorBase plus an errno.
 */
#include "core/platform/downloader.h"

#include "core/base/utils.h"
#include "core/platform/curlbody.h"
#include "core/platform/curlsetup.h"

#include <QFile>

struct CurlDownloader::Impl
{
    CURL *curl = nullptr;
    // Read at each download, so setMaxBodySize applies from the next call on.
    qint64 maxBody = kDefaultMaxBody;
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
    setLowSpeedLimit(kDefaultLowSpeedBytes, kDefaultLowSpeedTime);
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

void CurlDownloader::setMaxBodySize(qint64 bytes)
{
    d->maxBody = bytes;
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
    // On any early return the PartFile's destructor unlinks the part file, leaving the target
    // untouched.
    PartFile file;
    if (const int error = file.create(target))
        return LocalErrorBase + error;

    curl_easy_setopt(c, CURLOPT_URL, CurlSetup::encodedUrl(url).constData());
    // Whatever a server set during an earlier call goes with the context.
    CurlSetup::applyContext(c, context);

    BodySink sink;
    sink.file = &file;
    sink.maxBytes = d->maxBody;
    AttachBody(c, sink);
    const CURLcode code = curl_easy_perform(c);
    // The sink lives on this stack frame and the handle is reused, so its address must not outlive
    // the call.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);

    if (const int result = BodyResult(sink, code))
        return result;
    if (const int error = file.close())
        return LocalErrorBase + error;
    if (const int error = file.rename(target))
        return LocalErrorBase + error;
    return 0;
}

// A null identity leaves the User-Agent and cookies empty.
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
