#pragma once

#include "core/platform/downloader.h"

#include <QByteArray>
#include <QString>

#include <curl/curl.h>

#include <functional>

// What every libcurl transfer of the tool shares, whether it fetches a whole
// picture or only its first bytes.
namespace CurlSetup {

// libcurl's global state, set up once for the whole process.
void init();

// The address as libcurl takes it: a typed address with blanks or
// characters outside ASCII is percent-encoded.
QByteArray encodedUrl(const QString &url);

// Holds a new handle to http and https, for the first request and every
// redirect (at most 10), with the tool's connect time-out and keep-alive.
// False when this libcurl cannot be held to that: the handle must not be
// used, or a redirect could lead anywhere.
bool restrictToWeb(CURL *handle);

// Lets the multi handle do what it can now, then hands each transfer that
// has ended to done, with libcurl's result for it.
void performMulti(CURLM *multi, const std::function<void(CURL *, CURLcode)> &done);

// The context's User-Agent, Referer and cookies, replacing whatever an
// earlier transfer on the handle presented or a server set.
void applyContext(CURL *handle, const DownloadContext &context);

} // namespace CurlSetup
