/*
 * Handles the window's view. It holds the client area at a fixed size and undoes maximising, folds
 * the address area over the list area and back, and swaps the decoration for the browser. It also
 * clears the list when the mode changes and picks the storage folder.
 */
#include "shell/mainwindow.h"

#include "dialogs/pickers.h"
#include "harvest/webbrowser.h"
#include "platform/desktop.h"
#include "shell/imagebox.h"
#include "shell/windowtexts.h"

#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace {
// The client area, held fixed: 15120 x 10710 twips.
constexpr int kClientWidth = 1008;
// 15120 / 15 = 1008 and 10710 / 15 = 714 pixels.
constexpr int kClientHeight = 714;
int tw(int twips)
{
    return (twips + 7) / 15;
}
} // namespace

void Main::holdSize()
{
    setFixedSize(kClientWidth, kClientHeight);
}

void Main::changeEvent(QEvent *event)
{
    // There is no maximise button, but a window manager can still maximise
    // (a double-click on the title bar): snap back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
    QWidget::changeEvent(event);
}

void Main::CmdUD_Click()
{
    // The arrow on the button holds the state: ↓ means the address area is short, and this click
    // stretches it to the full height, hiding the list area.
    const bool enlarge = CmdUD->text() == QStringLiteral("↓");
    Frame1[1]->setVisible(!enlarge);
    // At 10695 twips the frame fills the client height. The browser stays 840 twips shorter than
    // its frame at both sizes (9855 and 4455).
    Frame1[0]->resize(Frame1[0]->width(), tw(enlarge ? 10695 : 5295));
    if (WebBrowser1)
        WebBrowser1->resize(WebBrowser1->width(), tw(enlarge ? 9855 : 4455));
    CmdUD->setText(enlarge ? QStringLiteral("↑") : QStringLiteral("↓"));
}

void Main::ImgJM_Click()
{
    if (WebBrowser1)
        WebBrowser1->setVisible(true);
    ImgJM->setVisible(false);
}

void Main::ImgWeb_Click()
{
    m_services.desktop->open(WindowTexts::makerPage());
}

void Main::Op1_Click()
{
    lstLinks->clear();
    Text1[1]->clear();
    Frame1[1]->setTitle(WindowTexts::listCaption());
    Labdx->setText(WindowTexts::neutralSize());
}

void Main::Text1_MouseMove(int index)
{
    Text1[index]->setToolTip(Text1[index]->text());
}

void Main::CmdXZ_Click()
{
    const QString folder = m_services.pickers->BrowseForFolder(
        this, QStringLiteral("选择待采集图片(文字)下载保存在本地的文件夹路径"));
    // An empty result, as from a cancelled dialog, keeps the current path.
    if (!folder.isEmpty())
        Text1[0]->setText(folder);
}
