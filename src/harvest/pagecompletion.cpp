#include "shell/mainwindow.h"

#include "harvest/webbrowser.h"
#include "platform/mousepointer.h"
#include "shell/listcontrols.h"

#include <QGroupBox>
#include <QListWidget>

namespace {

// The default value of each element of one tag, one per line.
QString elementValues(WebBrowser *browser, QLatin1String tag)
{
    QString text;
    const DocumentSnapshot document = browser->Document();
    for (const DocumentElement &element : document.all)
        if (element.tagName.compare(tag, Qt::CaseInsensitive) == 0)
            text += element.href + QLatin1String("\r\n");
    return text;
}

} // namespace

void Main::WebBrowser1_DocumentComplete(const DocumentSnapshot &document, const QUrl &)
{
    // Each step stands alone: whatever the page lacks, the list is enabled
    // again and the pointer restored at the end.
    if (WebBrowser1)
        WebBrowser1->execScript(
            QStringLiteral("document.body.oncontextmenu=function()\r\n{event.returnValue=false;}"));
    lstLinks->clear();
    SetMousePointer(11);
    // A run under way may be reading the list; it looks each entry up afresh,
    // so rebuilding it here is safe.
    if (document.hasDocument) {
        lstLinks->setUpdatesEnabled(false);
        lstLinks->addItems(PictureLinks(document));
        RemoveDuplicates(lstLinks, 0);
        lstLinks->setUpdatesEnabled(true);
    }
    if (WebBrowser1)
        WebBrowser1->setToolTip(QStringLiteral("网页加载完毕！"));
    lstLinks->setEnabled(true);
    SetMousePointer(0);
    if (document.hasDocument && document.linksLength >= 0)
        Frame1[1]->setTitle(remoteCaption(document.linksLength));
}

void Main::WebBrowser1_NewWindow2(bool *cancel)
{
    *cancel = true;
    if (!WebBrowser1)
        return;
    // The link the user has just activated holds the focus; a request from a
    // script with nothing focused opens nothing.
    const DocumentSnapshot document = WebBrowser1->Document();
    if (!document.activeHref.isEmpty())
        WebBrowser1->Navigate2(QUrl(document.activeHref));
}

QString Main::GetWebUrl(WebBrowser *browser)
{
    return elementValues(browser, QLatin1String("a"));
}

QString Main::GetWebImg(WebBrowser *browser)
{
    return elementValues(browser, QLatin1String("img"));
}
