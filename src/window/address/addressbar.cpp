/*
 * Builds the address area as its own group box: the address box, visit button, blank-page option,
 * fold arrow, optional browser pane and decoration picture. A visit lower-cases the scheme and
 * host, checks the address, navigates, appends the address to the box and writes the history. The
 * history drops later duplicates from the box and writes only addresses that pass the check. The
 * signals visitStarted, documentComplete and enlargedChanged let the window follow these steps.
 */
#include "window/address/addressbar.h"

#include "core/base/utils.h"
#include "core/platform/textfile.h"
#include "window/address/webbrowser.h"
#include "window/platform/messagebox.h"
#include "window/widgets/imagebox.h"
#include "window/widgets/layout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace Layout;

namespace {

// The checks look at the address without regard to case, as they always did:
// only what is visited keeps the case it was typed in.
bool isValidAddress(const QString &address)
{
    const QString lower = address.toLower();
    return lower.contains(QLatin1String("http")) && lower.contains(QLatin1String("://")) &&
           lower.contains(QLatin1Char('.'));
}

bool isScheme(QStringView text)
{
    // Accepts an ASCII letter, then ASCII letters, digits, "+", "-" or "."; "http" passes, while
    // "1http" and "" fail.
    if (text.isEmpty() || !text.front().isLetter())
        return false;
    for (QChar c : text)
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || QStringView(u"+-.").contains(c)))
            return false;
    return true;
}

// Only the scheme and the host are case-insensitive. The path, query and
// fragment are the server's to read, and most servers tell /A from /a; the
// user name and password before an "@" are the server's too.
QString WithLowerCaseHost(const QString &address)
{
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    if (schemeEnd < 0 || !isScheme(QStringView(address).left(schemeEnd)))
        return address;
    const qsizetype authority = schemeEnd + 3;
    qsizetype end = authority;
    // The authority ends at the first "/", "?", "#" or backslash, or at the end of the text.
    while (end < address.size() && !QStringLiteral("/?#\\").contains(address[end]))
        ++end;
    // The last "@" in the authority ends the user information, so an "@" inside a password does
    // not move the host start.
    const qsizetype at = QStringView(address).mid(authority, end - authority).lastIndexOf(u'@');
    const qsizetype host = at < 0 ? authority : authority + at + 1;
    return address.left(schemeEnd).toLower() + address.mid(schemeEnd, host - schemeEnd) +
           address.mid(host, end - host).toLower() + address.mid(end);
}

// RemoveDuplicates on the address box: the first of each group stays, the
// order is unchanged, and the edit text (the address being visited) with it.
void RemoveDuplicates(QComboBox *combo, int flag)
{
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries.append(combo->itemText(i));
    const QList<qsizetype> keep = RemoveDuplicatesKeep(entries, flag);
    if (keep.size() == entries.size())
        return;
    const QString text = combo->currentText();
    qsizetype k = keep.size() - 1;
    // Walks from the end, so removing an item leaves the lower indexes valid; k steps back through
    // keep, which is ascending. For [a, A, b] with flag 0, keep is [0, 2] and only index 1 goes.
    for (int i = int(entries.size()) - 1; i >= 0; --i) {
        if (k >= 0 && keep[k] == i)
            --k;
        else
            combo->removeItem(i);
    }
    combo->setEditText(text);
}

} // namespace

AddressBar::AddressBar(WebBrowser *browser, MessageBoxService &messages,
                       const ToolFolder &toolFolder, QWidget *parent)
    : QGroupBox(parent), m_messages(messages), m_toolFolder(toolFolder), m_browser(browser)
{
    setObjectName(QStringLiteral("Frame1(0)"));
    setTitle(QStringLiteral("[目标网址]"));
    place(this, 0, 0, 10335, 5295);

    m_label = make<QLabel>(this, "Label1(0)");
    m_label->setText(QStringLiteral("输入网址 ："));
    place(m_label, 120, 360, 1215, 255);

    m_combo = make<QComboBox>(this, "Combo1");
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // What is typed is what is visited: completing it from the history would
    // make a site's root unreachable once a page below it is remembered.
    m_combo->setCompleter(nullptr);
    m_combo->setStyleSheet(blackGreen());
    place(m_combo, 1200, 240, 5895, 330);

    m_open = make<QPushButton>(this, "CmdOpen");
    m_open->setText(QStringLiteral("访问"));
    place(m_open, 7200, 240, 975, 375);

    m_blank = make<QCheckBox>(this, "Ck1(0)");
    m_blank->setText(QStringLiteral("设为空白页"));
    place(m_blank, 8280, 360, 1455, 255);

    m_updown = make<QPushButton>(this, "CmdUD");
    m_updown->setText(QStringLiteral("↓"));
    m_updown->setFont(songFont(10.5, true));
    place(m_updown, 9720, 240, 495, 375);

    if (m_browser) {
        m_browser->setParent(this);
        m_browser->setObjectName(QStringLiteral("WebBrowser1"));
        place(m_browser, 120, 720, 10095, 4455);
        m_browser->setVisible(false);
        connect(m_browser, &WebBrowser::DocumentComplete, this,
                [this](const DocumentSnapshot &document) {
                    // On each finished page, a script first switches off the page's context menu;
                    // then documentComplete goes out and the tooltip changes from loading to done.
                    m_browser->execScript(QStringLiteral(
                        "document.body.oncontextmenu=function()\r\n{event.returnValue=false;}"));
                    emit documentComplete(document);
                    m_browser->setToolTip(QStringLiteral("网页加载完毕！"));
                });
        connect(m_browser, &WebBrowser::NewWindow2, this, &AddressBar::WebBrowser1_NewWindow2);
    }

    m_large = make<ImageBox>(this, "ImgJM");
    m_large->setPicture(Picture(QImage(QStringLiteral(":/artwork/decor.jpg"))));
    place(m_large, 120, 720, 10095, 4455);

    connect(m_open, &QPushButton::clicked, this, &AddressBar::CmdOpen_Click);
    connect(m_updown, &QPushButton::clicked, this, &AddressBar::CmdUD_Click);
    connect(m_large, &ImageBox::clicked, this, &AddressBar::ImgJM_Click);
}

bool AddressBar::blankPage() const
{
    return m_blank->isChecked();
}

void AddressBar::setBlankPage(bool blank)
{
    m_blank->setChecked(blank);
}

void AddressBar::openStartPage(const QString &startPage)
{
    // Without a browser the picture stays. The blank option loads about:blank behind the picture;
    // otherwise the start page replaces it.
    if (!m_browser)
        return;
    if (blankPage()) {
        m_browser->Navigate(QStringLiteral("about:blank"));
    } else {
        m_browser->Navigate(startPage);
        showLargeArea(false);
    }
}

void AddressBar::setCommandsEnabled(bool enabled)
{
    m_open->setEnabled(enabled);
}

void AddressBar::showLargePicture(const Picture &picture)
{
    m_large->setPicture(picture);
}

void AddressBar::showLargeArea(bool shown)
{
    if (m_browser)
        m_browser->setVisible(!shown);
    m_large->setVisible(shown);
}

void AddressBar::CmdOpen_Click()
{
    // The check is on the untrimmed text, so spaces alone pass here and are refused by
    // isValidAddress after trimming.
    if (m_combo->currentText().isEmpty()) {
        m_messages.message(this, QStringLiteral("目标网址不能为空！"));
        return;
    }
    const QString address = WithLowerCaseHost(m_combo->currentText().trimmed());
    // The normalised address is put back before the check, so even a rejected one shows with its
    // scheme and host lower-cased.
    m_combo->setEditText(address);
    if (!isValidAddress(address)) {
        m_messages.message(this, QStringLiteral("输入网址不是合法URL！请重试！"));
        return;
    }
    emit visitStarted();
    if (m_browser) {
        m_browser->setToolTip(QStringLiteral("网页加载中……"));
        m_browser->Navigate(address);
    }
    showLargeArea(false);
    // Added on every visit even when already listed; SaveHistory then drops the later copy.
    m_combo->addItem(address);
    m_combo->setEditText(address);
    SaveHistory();
}

void AddressBar::CmdUD_Click()
{
    const bool enlarge = m_updown->text() == QStringLiteral("↓");
    emit enlargedChanged(enlarge);
    resize(width(), tw(enlarge ? 10695 : 5295));
    if (m_browser)
        m_browser->resize(m_browser->width(), tw(enlarge ? 9855 : 4455));
    m_updown->setText(enlarge ? QStringLiteral("↑") : QStringLiteral("↓"));
}

void AddressBar::ImgJM_Click()
{
    showLargeArea(false);
}

void AddressBar::WebBrowser1_NewWindow2(bool *cancel)
{
    *cancel = true;
    if (!m_browser)
        return;
    // The link the user has just activated holds the focus; a request from a
    // script with nothing focused opens nothing.
    const DocumentSnapshot document = m_browser->Document();
    if (!document.activeHref.isEmpty())
        m_browser->Navigate2(QUrl(document.activeHref));
}

void AddressBar::SaveHistory()
{
    // An empty box writes nothing, leaving any earlier history file as it was.
    if (m_combo->count() == 0)
        return;
    // Later duplicates are removed from the box itself, so the box loses them too, not only the
    // file.
    if (m_combo->count() >= 2)
        RemoveDuplicates(m_combo, kCompareIgnoringCase);
    QStringList lines;
    for (int i = 0; i < m_combo->count(); ++i) {
        const QString entry = m_combo->itemText(i);
        if (entry.isEmpty())
            continue;
        // Each entry is normalised and checked again for the file only; the box keeps its entries
        // as they stand.
        const QString address = WithLowerCaseHost(entry.trimmed());
        if (isValidAddress(address))
            lines.append(address);
    }
    WriteFileAtomically(m_toolFolder.historyFile(), EncodeLines(lines));
}

void AddressBar::LoadHistory()
{
    QStringList lines;
    if (!ReadTextLines(m_toolFolder.historyFile(), lines))
        return;
    QStringList entries;
    for (const QString &line : std::as_const(lines)) {
        const QString entry = line.trimmed();
        // Lines are trimmed and blank ones dropped; no check or duplicate removal happens on load.
        if (!entry.isEmpty())
            entries.append(entry);
    }
    // Adding the first items makes one of them current, which changes the edit text; keeping and
    // restoring the text leaves what was typed.
    const QString text = m_combo->currentText();
    m_combo->addItems(entries);
    m_combo->setEditText(text);
}
