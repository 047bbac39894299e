#include "shell/mainwindow.h"

#include "harvest/webbrowser.h"
#include "platform/messagebox.h"
#include "shell/imagebox.h"
#include "shell/windowtexts.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

namespace {

// The entry the user has selected, or null. The current item alone is not
// enough: a ctrl-click can deselect it while it stays current.
QListWidgetItem *selectedEntry(QListWidget *list)
{
    QListWidgetItem *item = list->currentItem();
    return item && item->isSelected() ? item : nullptr;
}

} // namespace

void Main::lstLinks_Click()
{
    Text1[1]->clear();
    if (lstLinks->count() == 0)
        return;
    const QListWidgetItem *item = selectedEntry(lstLinks);
    if (!item || item->text().isEmpty())
        return;
    Text1[1]->setText(item->text().trimmed());
    if (!isRemoteMode())
        Command1_Click();
}

void Main::lstLinks_DblClick()
{
    if (lstLinks->count() == 0)
        return;
    const QListWidgetItem *asked = selectedEntry(lstLinks);
    if (asked && !asked->text().isEmpty() &&
        m_services.messages->question(this,
                                      QStringLiteral("是否从待下载（压缩）列表移除该图片？"))) {
        Text1[1]->clear();
        Labdx->setText(WindowTexts::neutralSize());
        showPlaceholder(true);
        // A page completion while the question was open may have rebuilt the
        // list: what goes is whatever is selected now, nothing after a rebuild.
        if (QListWidgetItem *item = selectedEntry(lstLinks)) {
            delete lstLinks->takeItem(lstLinks->row(item));
            // Text1(1) is empty now; no entry stays marked as if it were chosen.
            lstLinks->setCurrentItem(nullptr);
        }
    }
    if (isRemoteMode()) {
        const int links = WebBrowser1 ? WebBrowser1->Document().linksLength : -1;
        if (links >= 0)
            Frame1[1]->setTitle(remoteCaption(links));
    } else {
        Frame1[1]->setTitle(localCaption());
    }
}

void Main::CmdDel_Click()
{
    lstLinks_DblClick();
}
