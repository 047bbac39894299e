/*
 * Builds the group box that captures the shown page's text, displays it and opens the saved file.
 * CapturePageText reads one snapshot from the browser, names a .txt file after the cleaned title
 * inside the storage folder, writes the text there and keeps that path as LabTxt's tooltip. The
 * save button and a double click on the text both read the path back from that tooltip, so they
 * only ever open what the last capture named.
 */
#include "window/text/textpanel.h"

#include "core/base/windowtexts.h"
#include "core/harvest/documentsnapshot.h"
#include "core/platform/textfile.h"
#include "window/address/webbrowser.h"
#include "window/platform/desktop.h"
#include "window/platform/messagebox.h"
#include "window/widgets/imagebox.h"
#include "window/widgets/layout.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

using namespace Layout;

TextPanel::TextPanel(WebBrowser *browser, MessageBoxService &messages, DesktopService &desktop,
                     const ToolFolder &toolFolder, QWidget *parent)
    : QGroupBox(parent), m_browser(browser), m_messages(messages), m_desktop(desktop),
      m_toolFolder(toolFolder)
{
    setObjectName(QStringLiteral("Frame2"));
    setTitle(QStringLiteral("[抓取网页文字]"));
    // place works in twips: 10320, 0, 4815 and 10695 become 688, 0, 321 and 713 pixels through tw,
    // since (10320 + 7) / 15 rounds down to 688.
    place(this, 10320, 0, 4815, 10695);

    LabTxt = make<QTextEdit>(this, "LabTxt");
    LabTxt->setReadOnly(true);
    LabTxt->setAcceptRichText(false);
    LabTxt->setFont(songFont(12));
    LabTxt->setStyleSheet(QStringLiteral("background-color: rgb(0,0,0); color: rgb(255,0,0);"));
    LabTxt->setAlignment(Qt::AlignCenter);
    place(LabTxt, 120, 240, 4575, 615);

    Text2 = make<QPlainTextEdit>(this, "Text2");
    Text2->setToolTip(QStringLiteral("双击打开查看"));
    Text2->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    place(Text2, 120, 840, 4575, 8895);

    CmdSave = make<QPushButton>(this, "CmdSave");
    CmdSave->setText(QStringLiteral("抓取并保存文字"));
    place(CmdSave, 240, 9960, 2055, 495);

    ImgWeb = make<ImageBox>(this, "ImgWeb");
    ImgWeb->setFrameShape(QFrame::Box);
    ImgWeb->setCursor(Qt::UpArrowCursor);
    ImgWeb->setToolTip(QStringLiteral("查看有无新版本"));
    ImgWeb->setPicture(Picture(QImage(QStringLiteral(":/artwork/banner.jpg"))));
    place(ImgWeb, 2520, 9840, 2175, 735);

    connect(CmdSave, &QPushButton::clicked, this, &TextPanel::CmdSave_Click);
    connect(ImgWeb, &ImageBox::clicked, this, &TextPanel::ImgWeb_Click);
    // The filter sits on the viewport because a QPlainTextEdit receives its mouse events there,
    // not on the editor widget itself.
    Text2->viewport()->installEventFilter(this);
}

bool TextPanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && watched == Text2->viewport())
        Text2_DblClick();
    // The base result is returned rather than true, so the double click still reaches the editor
    // after the file is opened.
    return QGroupBox::eventFilter(watched, event);
}

void TextPanel::clearText()
{
    Text2->clear();
}

void TextPanel::setCommandsEnabled(bool enabled)
{
    CmdSave->setEnabled(enabled);
}

bool TextPanel::CapturePageText()
{
    // Clearing first leaves the tooltip empty after a failed capture, so the save and double-click
    // paths then find no path and open nothing.
    Text2->clear();
    LabTxt->clear();
    LabTxt->setToolTip(QString());
    // The page as it is now (its script may have changed it since it loaded),
    // text and title from one snapshot, so both come from the same page.
    const DocumentSnapshot document = m_browser ? m_browser->Document() : DocumentSnapshot();
    if (!document.hasDocument) {
        // A page that cannot be read must not replace a capture with nothing;
        // a window closing meanwhile has nobody left to tell.
        if (!m_browser || !m_browser->isClosing())
            m_messages.message(window(), QStringLiteral("无法读取网页文字，未保存！"));
        return false;
    }
    const QString text = CapturedText(document);
    const QString cleanedTitle = CleanedTitle(document.title);
    // The folder is joined as it stands: "C:/out/" and the title "News" give "C:/out/News.txt", so
    // the folder must end with its own separator.
    const QString path = m_storageFolder + cleanedTitle + QStringLiteral(".txt");
    LabTxt->setPlainText(cleanedTitle);
    LabTxt->setAlignment(Qt::AlignCenter);
    // The tooltip is set whether or not the write below succeeds, which is why both open paths
    // check that the file exists before opening it.
    LabTxt->setToolTip(path);
    // A failed write is skipped: the text is still shown and offered. A page
    // titled after one of the tool's own files ("mylog") never replaces it.
    if (!m_toolFolder.isToolFile(path))
        WriteFileAtomically(path, (text + QStringLiteral("\r\n")).toUtf8());
    // The file gets the text plus a CRLF, in UTF-8; the view shows the text alone, even when the
    // write was skipped or failed.
    Text2->setPlainText(text);
    return true;
}

void TextPanel::CmdSave_Click()
{
    if (!CapturePageText())
        return;
    const QString path = LabTxt->toolTip();
    if (path.isEmpty())
        return;
    if (!m_messages.question(window(), QStringLiteral("文字已保存为：") + path +
                                           QStringLiteral("，是否打开查看？")))
        return;
    if (!FileExists(path))
        return;
    m_desktop.open(path);
}

void TextPanel::Text2_DblClick()
{
    const QString path = LabTxt->toolTip();
    if (!path.isEmpty() && FileExists(path))
        m_desktop.open(path);
}

void TextPanel::ImgWeb_Click()
{
    // The banner opens WindowTexts::makerPage() through the desktop service, not in the embedded
    // browser.
    m_desktop.open(WindowTexts::makerPage());
}
