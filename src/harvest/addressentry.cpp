/*
 * Handles the address box. CmdOpen_Click checks and lowercases the typed address, clears the link
 * list and text views, navigates the browser and saves the box's entries as history. LoadHistory
 * puts the saved lines back into the box. History lives in myurl.ini under AppPath, one address
 * per line in UTF-8 with CR LF.
 */
#include "shell/mainwindow.h"

#include "harvest/webbrowser.h"
#include "platform/messagebox.h"
#include "platform/textfile.h"
#include "shell/imagebox.h"
#include "shell/listcontrols.h"
#include "shell/utils.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

namespace {

QString historyFile()
{
    return AppPath() + QStringLiteral("myurl.ini");
}

bool isValidAddress(const QString &address)
{
    return address.contains(QLatin1String("http")) && address.contains(QLatin1String("://")) &&
           address.contains(QLatin1Char('.'));
}

} // namespace

void Main::CmdOpen_Click()
{
    if (Combo1->currentText().isEmpty()) {
        m_services.messages->message(this, QStringLiteral("目标网址不能为空！"));
        return;
    }
    const QString address = Combo1->currentText().trimmed().toLower();
    Combo1->setEditText(address);
    if (!isValidAddress(address)) {
        m_services.messages->message(this, QStringLiteral("输入网址不是合法URL！请重试！"));
        return;
    }
    Op1[0]->setChecked(true);
    lstLinks->setEnabled(false);
    lstLinks->clear();
    Text1[1]->clear();
    Text2->clear();
    showPlaceholder(true);
    if (WebBrowser1) {
        WebBrowser1->setToolTip(QStringLiteral("网页加载中……"));
        WebBrowser1->Navigate(address);
        WebBrowser1->setVisible(true);
    }
    ImgJM->setVisible(false);
    // The address is appended even when it is already listed; SaveHistory removes duplicates
    // before writing.
    Combo1->addItem(address);
    Combo1->setEditText(address);
    SaveHistory();
}

void Main::SaveHistory()
{
    if (Combo1->count() == 0)
        return;
    if (Combo1->count() >= 2)
        RemoveDuplicates(Combo1, 0);
    QStringList lines;
    for (int i = 0; i < Combo1->count(); ++i) {
        const QString entry = Combo1->itemText(i);
        if (entry.isEmpty())
            continue;
        const QString address = entry.trimmed().toLower();
        if (isValidAddress(address))
            lines.append(address);
    }
    // This replaces the whole file, and a failed write is not reported.
    WriteFileAtomically(historyFile(), EncodeLines(lines));
}

void Main::LoadHistory()
{
    QStringList lines;
    if (!ReadTextLines(historyFile(), lines))
        return;
    QStringList entries;
    for (const QString &line : std::as_const(lines)) {
        const QString entry = line.trimmed();
        if (!entry.isEmpty())
            entries.append(entry);
    }
    // The typed text is restored, since adding items can change what the edit field shows.
    const QString text = Combo1->currentText();
    Combo1->addItems(entries);
    Combo1->setEditText(text);
}
