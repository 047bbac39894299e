#include "shell/mainwindow.h"

void Main::CapturePageText() {}

void Main::CmdSave_Click() {}

void Main::Text2_DblClick() {}

QString Main::getWebHtml(WebBrowser *)
{
    return QString();
}
