/*
 * Captures the current page's text. CapturePageText writes it, with a trailing CR LF, to a .txt
 * file named after the cleaned title in the folder from Text1(0), and shows it in Text2. The
 * file's path is kept as LabTxt's tooltip, which is how CmdSave_Click and Text2_DblClick find the
 * file to open.
 */
#include "shell/mainwindow.h"

#include "harvest/webbrowser.h"
#include "platform/desktop.h"
#include "platform/messagebox.h"
#include "platform/textfile.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

void Main::CapturePageText()
{
    Text2->clear();
    LabTxt->clear();
    LabTxt->setToolTip(QString());
    // The page as it is now: its script may have changed it since it loaded.
    DocumentSnapshot document;
    QString title;
    if (WebBrowser1) {
        document = WebBrowser1->Document();
        title = WebBrowser1->LocationName();
    }
    const QString text = CapturedText(document);
    const QString cleanedTitle = CleanedTitle(title);
    const QString path = Text1[0]->text() + cleanedTitle + QStringLiteral(".txt");
    LabTxt->setPlainText(cleanedTitle);
    LabTxt->setAlignment(Qt::AlignCenter);
    LabTxt->setToolTip(path);
    // A failed write is skipped: the text is still shown and offered.
    WriteFileAtomically(path, (text + QStringLiteral("\r\n")).toUtf8());
    Text2->setPlainText(text);
}

void Main::CmdSave_Click()
{
    CapturePageText();
    const QString path = LabTxt->toolTip();
    if (path.isEmpty())
        return;
    if (!m_services.messages->question(this, QStringLiteral("文字已保存为：") + path +
                                                 QStringLiteral("，是否打开查看？")))
        return;
    // The write in CapturePageText may have failed, so the file is checked before it is opened.
    if (!FileExists(path))
        return;
    m_services.desktop->open(path);
}

void Main::Text2_DblClick()
{
    const QString path = LabTxt->toolTip();
    if (!path.isEmpty() && FileExists(path))
        m_services.desktop->open(path);
}

QString Main::getWebHtml(WebBrowser *browser)
{
    // Each element's innerHTML is preceded by a CR; an element whose innerHTML throws adds an
    // empty part.
    const QVariant html = browser->evaluate(QStringLiteral(R"JS((function () {
  var all = document.getElementsByTagName('*'), parts = [];
  for (var i = 0; i < all.length; ++i) {
    var inner = '';
    try { inner = String(all[i].innerHTML); } catch (x) {}
    parts.push('\r', inner);
  }
  return parts.join('');
})())JS"));
    // Anything but a string, such as no result at all, gives an empty text.
    return html.typeId() == QMetaType::QString ? html.toString() : QString();
}
