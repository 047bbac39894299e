#include "window/platform/desktop.h"

#include "core/base/utils.h"

#include <QDesktopServices>
#include <QUrl>

void QtDesktopService::open(const QString &fileOrAddress)
{
    // A web address goes to the browser; anything else names a local file.
    if (IsWebAddress(fileOrAddress))
        QDesktopServices::openUrl(QUrl(fileOrAddress));
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(fileOrAddress));
}
