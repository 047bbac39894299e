#include "platform/desktop.h"

#include <QDesktopServices>
#include <QUrl>

void QtDesktopService::open(const QString &fileOrAddress)
{
    // A web address goes to the browser; anything else names a local file.
    const QUrl asUrl(fileOrAddress, QUrl::StrictMode);
    const QString scheme = asUrl.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        QDesktopServices::openUrl(asUrl);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileOrAddress));
}
