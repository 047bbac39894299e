#include "shell/mainwindow.h"

#include "harvest/webbrowser.h"

void Main::WebBrowser1_DocumentComplete(const DocumentSnapshot &, const QUrl &) {}

void Main::WebBrowser1_NewWindow2(bool *cancel)
{
    *cancel = true;
}

QString Main::GetWebUrl(WebBrowser *)
{
    return QString();
}

QString Main::GetWebImg(WebBrowser *)
{
    return QString();
}
