#include "shell/mainwindow.h"

#include "dialogs/pickers.h"
#include "imaging/folderscan.h"
#include "platform/mousepointer.h"
#include "shell/windowtexts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

void Main::Command3_Click()
{
    const QString path =
        m_services.pickers->ShowFileDialog(this, QStringLiteral("选择一个待压缩图片文件"),
                                           QStringLiteral("*.bmp;*.png;*.jpg;*.gif;*.jpeg"),
                                           QStringLiteral("图片文件"), QString(), 1, QString());
    if (path.isEmpty())
        return;
    Op1[1]->setChecked(true); // the mode switch runs when this changes the mode
    lstLinks->clear();
    lstLinks->addItem(path);
    Text1[1]->setText(path);
    Labdx->setText(WindowTexts::neutralSize());
    showPlaceholder(true);
    Ck1[1]->setChecked(false);
    Frame1[1]->setTitle(localCaption());
}

void Main::Command4_Click()
{
    QString folder = m_services.pickers->BrowseForFolder(
        this, QStringLiteral("选择待压缩批量图片所在文件夹路径"));
    if (folder.isEmpty())
        return;
    Op1[1]->setChecked(true);
    lstLinks->clear();
    Labdx->setText(WindowTexts::neutralSize());
    showPlaceholder(true);
    ScanPictureFolder(folder);
    Ck1[1]->setChecked(true);
    Frame1[1]->setTitle(localCaption());
}

void Main::ScanPictureFolder(QString &folder)
{
    SetMousePointer(11);
    // One insertion per batch with painting held off: a tree of a hundred
    // thousand pictures fills the list in seconds instead of minutes.
    lstLinks->setUpdatesEnabled(false);
    ::ScanPictureFolder(folder, [this](const QStringList &batch) { lstLinks->addItems(batch); });
    lstLinks->setUpdatesEnabled(true);
    SetMousePointer(0);
}
