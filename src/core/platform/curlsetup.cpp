#include "core/platform/curlsetup.h"

#include <QUrl>

#include <mutex>

namespace {

constexpr long kMaxRedirects = 10;

} // namespace

namespace CurlSetup {

void init()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

QByteArray encodedUrl(const QString &url)
{
    for (const QChar c : url) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return QUrl(url.trimmed(), QUrl::TolerantMode).toEncoded();
    }
    return url.toUtf8();
}

bool restrictToWeb(CURL *handle)
{
    if (curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK ||
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") != CURLE_OK)
        return false;
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // A transfer given up while its host name is still being looked up must
    // not wait for the lookup: a name server that never answers would hold
    // whoever gives it up (a run's end, the window's close). The lookup's
    // thread is left to end on its own.
    curl_easy_setopt(handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // An empty name switches the cookie engine on without reading a file, so
    // a cookie set by one hop of a redirect chain goes out with the next.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     long(CurlDownloader::kDefaultConnectTimeout.count()));
    return true;
}

void performMulti(CURLM *multi, const std::function<void(CURL *, CURLcode)> &done)
{
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE)
            done(message->easy_handle, message->data.result);
}

void applyContext(CURL *handle, const DownloadContext &context)
{
    curl_easy_setopt(handle, CURLOPT_USERAGENT,
                     context.userAgent.isEmpty() ? nullptr : context.userAgent.constData());
    curl_easy_setopt(handle, CURLOPT_REFERER,
                     context.referer.isEmpty() ? nullptr : context.referer.constData());
    // The browser pane's cookies are the only ones that count.
    curl_easy_setopt(handle, CURLOPT_COOKIELIST, "ALL");
    for (const QByteArray &line : context.cookies)
        curl_easy_setopt(handle, CURLOPT_COOKIELIST, line.constData());
}

} // namespace CurlSetup
