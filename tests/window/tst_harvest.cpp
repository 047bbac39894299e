/*
 * Runs the window's ordinary harvest and text capture on the real engine against a local HTTP
 * server. initTestCase serves every page once, init builds a fresh shown window whose storage
 * folder is a store/ subfolder and counts each DocumentComplete, and load navigates and waits for
 * one completion. The tests check the list, caption, cursor and tooltips after a completion,
 * new-window requests, the public document readers, and how the capture names, writes and offers
 * its file. The last tests keep the page's script thread busy, either on a gated synchronous
 * request or in an endless loop, to check input order, the script timeout and closing during the
 * wait.
 */
#include "httpserver.h"
#include "testfiles.h"
#include "window/address/browserpane.h"
#include "window/platform/mousepointer.h"
#include "windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for each wait on the engine, and the longest the /gate route holds
// its answer, so an unreleased gate still ends.
constexpr int PageWait = 20000;

// Builds a UTF-8 page whose title is given, since the capture names its file after the title.
QByteArray html(const QByteArray &title, const QByteArray &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title +
           "</title></head><body>" + body + "</body></html>";
}

// One row of captureWritesFile: the served page's title and body, the file name the capture is
// expected to pick, and the text it is expected to write before one more closing line break.
struct CapturePage
{
    const char *name;
    const char *title;
    const char *body;
    const char16_t *file;
    const char16_t *text;
};

// Title "Hello World: a/b? c" loses spaces and separators to give HelloWorldabc.txt; a title of
// punctuation only leaves just .txt; a blank title gives temp.txt; the full-width colon is kept;
// text nested in a span is written once inside its paragraph and once on its own line; divs are
// never taken.
const CapturePage capturePages[] = {
    {"title with separators", "Hello World: a/b? c", "<h1>Head</h1><div>not taken</div>",
     u"HelloWorldabc.txt", u"Head\r\n"},
    {"punctuation only title", "?!: ./", "<p>x</p>", u".txt", u"x\r\n"},
    {"blank title", "   ", "<p>y</p>", u"temp.txt", u"y\r\n"},
    {"full-width colon kept", "标题：内容", "<p>段落</p>", u"标题：内容.txt", u"段落\r\n"},
    {"nested span twice", "Nested", "<p>one <span>two</span></p>", u"Nested.txt",
     u"one two\r\ntwo\r\n"},
    {"nothing to capture", "Empty", "<div>only a div</div>", u"Empty.txt", u""},
};

} // namespace

class TestHarvest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void completionFillsList();
    void blankPageGivesZeroCounts();
    void failedWalkStillRestoresWindow();
    void newWindowFromFocusedLink();
    void newWindowFromScriptOpensNothing();
    void publicDocumentReads();
    void captureWritesFile_data();
    void captureWritesFile();
    void captureReadsPageAtClick();
    void captureIntoMissingFolder();
    void doubleClickOpensCapture();
    void failedLoadListsNothing();
    void captureNeverReplacesToolFile();
    void inputDuringWaitArrivesAfterIt();
    // Last: they leave a page busy for good.
    void captureOfUnreadablePageWritesNothing();
    void closeDuringWaitEndsItAndCloses();

private:
    // Lets the event loop run for the given time, so the engine works on.
    void spin(int milliseconds);
    bool load(const QString &address);
    QString url(const char *path) const { return m_server.url(QString::fromUtf8(path)); }

    HttpServer m_server;
    std::unique_ptr<WindowFixture> m_window;
    // Raw views into m_window, set in init and cleared in cleanup before the window goes.
    Main *m_main = nullptr;
    Controls *m_w = nullptr;
    // Counts each DocumentComplete since init, including those started by the page itself.
    int m_completions = 0;
    // Released by a test: until then the page's request for /gate, and with
    // it the page, waits.
    QSemaphore m_gate;
};

void TestHarvest::initTestCase()
{
    QVERIFY(m_server.start());
    QByteArray links;
    // Twelve anchors that the caption counts as links; their targets are never served.
    for (int i = 0; i < 12; ++i)
        links +=
            "<a href=\"page" + QByteArray::number(i) + ".html\">" + QByteArray::number(i) + "</a>";
    // A.jpg and a.jpg, b.png and B.png, and the two c.gif queries differ only in case, so just the
    // first of each pair is expected, with an empty src dropped: five entries.
    m_server.serve(
        "/twelve.html",
        html("Twelve", links + "<img src=\"A.jpg\"><img src=\"a.jpg\"><img src=\"b.png\">"
                               "<img src=\"B.png\"><img src=\"c.gif?q=Z\"><img src=\"d.jpg\">"
                               "<img src=\"e.jpg\"><img src=\"c.gif?q=z\"><img src=\"\">"),
        "text/html");
    // A target="_blank" link, used for both the new-window and the link-reader tests.
    m_server.serve("/opener.html",
                   html("Opener", "<a id=\"link\" href=\"target.html\" target=\"_blank\">go</a>"
                                  "<img src=\"opener.png\">"),
                   "text/html");
    m_server.serve("/target.html", html("Target", "<img src=\"target.png\">"), "text/html");
    m_server.serve("/other.html", html("Other", "<img src=\"other.png\">"), "text/html");
    m_server.serve("/changing.html", html("Changing", "<p id=\"p\">at load</p>"), "text/html");
    // The title equals the log file's name in the tool folder, so a capture would aim at
    // mylog.txt.
    m_server.serve("/mylog.html", html("mylog", "<p>from a page</p>"), "text/html");
    // Loads, then keeps its page busy for ever: no script of ours runs again.
    m_server.serve("/busy.html",
                   html("Busy", "<p>busy</p><script>window.addEventListener('load', function () {"
                                " setTimeout(function () { for (;;) {} }, 200); });</script>"),
                   "text/html");
    // hold() keeps the page busy until the test opens the gate: a
    // synchronous request holds the page's thread, and every script of ours
    // waits behind it.
    m_server.serve("/gated.html",
                   html("Gated", "<p>gated</p><script>function hold() {"
                                 " var r = new XMLHttpRequest(); r.open('GET', '/gate', false);"
                                 " r.send(); }</script>"),
                   "text/html");
    // Answers only once a test releases the semaphore or PageWait runs out.
    m_server.route("/gate", [this](const HttpRequest &) {
        m_gate.tryAcquire(1, PageWait);
        return HttpResponse::ok("open", "text/plain");
    });
    m_server.serve("/next/Page.html", html("Next", "<p>next</p>"), "text/html");
    // Pages go under /capture/ with the row name's spaces turned to dashes; captureWritesFile_data
    // builds the same paths.
    for (const CapturePage &page : capturePages)
        m_server.serve("/capture/" + QByteArray(page.name).replace(' ', '-') + ".html",
                       html(page.title, page.body), "text/html");
}

void TestHarvest::init()
{
    m_window = std::make_unique<WindowFixture>();
    m_main = m_window->main.get();
    m_w = m_window->w.get();
    m_main->show();
    m_w->WebBrowser1->setVisible(true);
    m_completions = 0;
    // Connected after the window's own handler, so the count rises only after the window has
    // handled the completion.
    connect(m_w->WebBrowser1, &WebBrowser::DocumentComplete, this, [this] { ++m_completions; });
    // Captured files go to store/, apart from the tool folder that holds info.ini, so directory
    // listings see only them.
    QDir(m_window->folder()).mkdir(u"store"_s);
    m_w->Text1[0]->setText(m_window->folder() + u"store/"_s);
}

void TestHarvest::cleanup()
{
    m_main = nullptr;
    m_w = nullptr;
    m_window.reset();
}

bool TestHarvest::load(const QString &address)
{
    // The spy is made before Navigate, so a fast completion is still caught.
    QSignalSpy completed(m_w->WebBrowser1, &WebBrowser::DocumentComplete);
    m_w->WebBrowser1->Navigate(address);
    // The window's own handler is connected first, so it has run by then.
    return completed.wait(PageWait);
}

void TestHarvest::completionFillsList()
{
    // States the completion is expected to undo: a disabled list and the loading tooltip.
    m_w->lstLinks->setEnabled(false);
    m_w->WebBrowser1->setToolTip(u"网页加载中……"_s);
    QVERIFY(load(url("/twelve.html")));
    QCOMPARE(m_window->entries(), (QStringList{url("/A.jpg"), url("/b.png"), url("/c.gif?q=Z"),
                                               url("/d.jpg"), url("/e.jpg")}));
    // Twelve anchors and five entries after the case duplicates and the empty src are dropped.
    QCOMPARE(m_w->Frame1[1]->title(), u"[采集图片列表]-共读取到12个链接，有效图片链接5个"_s);
    QVERIFY(m_w->lstLinks->isEnabled());
    QCOMPARE(m_w->WebBrowser1->toolTip(), u"网页加载完毕！"_s);
    // The pointer is reset and no override cursor is left after the completion.
    QCOMPARE(m_window->pointer.MousePointer(), 0);
    QVERIFY(!QGuiApplication::overrideCursor());

    // The page's own context menu is switched off by the completion.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_window->pane()->evaluate(u"typeof document.body.oncontextmenu"_s).toString(), u"object"_s,
        PageWait);
}

void TestHarvest::blankPageGivesZeroCounts()
{
    QVERIFY(load(url("/twelve.html")));
    // A page with no links or pictures empties the list and resets both counts to zero.
    QVERIFY(load(u"about:blank"_s));
    QCOMPARE(m_window->list().count(), 0);
    QCOMPARE(m_w->Frame1[1]->title(), u"[采集图片列表]-共读取到0个链接，有效图片链接0个"_s);
}

void TestHarvest::failedWalkStillRestoresWindow()
{
    // A completion whose document could not be read: the list is emptied,
    // the window restored and the caption left as it was.
    m_window->fill({u"stale"_s});
    m_w->lstLinks->setEnabled(false);
    m_w->Frame1[1]->setTitle(u"previous"_s);
    m_window->pointer.SetMousePointer(kPointerBusy);
    // An empty snapshot has no document, and the window treats it as a failed read.
    emit m_w->WebBrowser1->DocumentComplete(DocumentSnapshot(), QUrl());
    QCOMPARE(m_window->list().count(), 0);
    QVERIFY(m_w->lstLinks->isEnabled());
    QCOMPARE(m_w->Frame1[1]->title(), u"previous"_s);
    QCOMPARE(m_window->pointer.MousePointer(), 0);

    // A readable snapshot with one padded img address: it is listed trimmed, and the caption still
    // stays as it was.
    DocumentSnapshot noLinks;
    noLinks.hasDocument = true;
    noLinks.all = {{u"img"_s, u" http://x.test/p.jpg "_s, {}}};
    emit m_w->WebBrowser1->DocumentComplete(noLinks, QUrl());
    QCOMPARE(m_window->list().count(), 1);
    QCOMPARE(m_window->entries().value(0), u"http://x.test/p.jpg"_s);
    QCOMPARE(m_w->Frame1[1]->title(), u"previous"_s);
}

void TestHarvest::newWindowFromFocusedLink()
{
    QVERIFY(load(url("/opener.html")));
    const int before = m_completions;
    // The focused target=_blank link is expected to open in the same browser, so the next
    // completion is of target.html.
    m_w->WebBrowser1->execScript(
        u"var l = document.getElementById('link'); l.focus(); l.click();"_s);
    QTRY_VERIFY_WITH_TIMEOUT(m_completions > before, PageWait);
    QCOMPARE(m_w->WebBrowser1->currentAddress(), url("/target.html"));
    QCOMPARE(m_window->list().count(), 1);
    QCOMPARE(m_window->entries().value(0), url("/target.png"));
}

void TestHarvest::newWindowFromScriptOpensNothing()
{
    QVERIFY(load(url("/opener.html")));
    int requests = 0;
    connect(m_w->WebBrowser1, &WebBrowser::NewWindow2, this, [&](bool *cancel) {
        // The window's handler, connected first, has already cancelled the request.
        QVERIFY(*cancel); // the window's handler ran first
        ++requests;
    });
    m_w->WebBrowser1->execScript(u"window.open('target.html');"_s);
    QTRY_COMPARE_WITH_TIMEOUT(requests, 1, PageWait);
    // The next page to complete is the one asked for next, not the target.
    QVERIFY(load(url("/other.html")));
    QCOMPARE(m_w->WebBrowser1->currentAddress(), url("/other.html"));
    QCOMPARE(m_window->entries().value(0), url("/other.png"));
}

void TestHarvest::publicDocumentReads()
{
    QVERIFY(load(url("/opener.html")));
    // Each link and each picture address is followed by \r\n.
    QCOMPARE(m_main->GetWebUrl(m_w->WebBrowser1), url("/target.html") + u"\r\n"_s);
    QCOMPARE(m_main->GetWebImg(m_w->WebBrowser1), url("/opener.png") + u"\r\n"_s);
    const QString html = m_main->getWebHtml(m_w->WebBrowser1);
    // The markup is returned with \r before each element and no \n anywhere.
    QVERIFY(html.startsWith(u"\r<head>"_s));
    QVERIFY(html.contains(u"\r<a id=\"link\""_s));
    QVERIFY(!html.contains(u"\n"_s));
    QVERIFY(load(u"about:blank"_s));
    // On the blank page there are no pictures and the reader returns an empty string.
    QCOMPARE(m_main->GetWebImg(m_w->WebBrowser1), QString());
}

void TestHarvest::captureWritesFile_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    for (const CapturePage &page : capturePages)
        QTest::newRow(page.name) << u"/capture/"_s +
                                        QString::fromUtf8(page.name).replace(u' ', u'-') +
                                        u".html"_s
                                 << QString::fromUtf16(page.file) << QString::fromUtf16(page.text);
}

void TestHarvest::captureWritesFile()
{
    QFETCH(QString, page);
    QFETCH(QString, file);
    QFETCH(QString, text);
    QVERIFY(load(m_server.url(page)));
    const QString path = m_w->Text1[0]->text() + file;
    // Longer than any new text, so a leftover tail would show if the file were not rewritten in
    // full.
    TestFiles::write(path, "old content that is longer than the new one");
    m_window->messages.answerNext(true);
    m_w->CmdSave->click();

    // The label shows the file name without its four-character .txt suffix.
    QCOMPARE(m_w->LabTxt->toPlainText(), file.chopped(4));
    QCOMPARE(m_w->LabTxt->toolTip(), path);
    // The file is UTF-8 text with one more \r\n after the captured lines.
    QCOMPARE(TestFiles::read(path), (text + u"\r\n"_s).toUtf8());
    QCOMPARE(m_w->Text2->toPlainText(), QString(text).replace(u"\r\n"_s, u"\n"_s));
    QCOMPARE(m_window->messages.questions,
             QStringList{u"文字已保存为："_s + path + u"，是否打开查看？"_s});
    QCOMPARE(m_window->desktop.opened, QStringList{path});
    // Hidden files are listed too, so any temporary file left beside the capture would fail this
    // check.
    QCOMPARE(QDir(m_w->Text1[0]->text()).entryList(QDir::Files | QDir::Hidden), QStringList{file});
}

void TestHarvest::captureReadsPageAtClick()
{
    QVERIFY(load(url("/changing.html")));
    m_w->WebBrowser1->execScript(u"document.getElementById('p').textContent = 'at click';"
                                 "document.title = 'Changed';"_s);
    // The new title has to reach the engine before the click, so the capture reads both title and
    // text at click time.
    QTRY_COMPARE_WITH_TIMEOUT(m_w->WebBrowser1->LocationName(), u"Changed"_s, PageWait);
    m_window->messages.answerNext(false);
    m_w->CmdSave->click();
    const QString path = m_w->Text1[0]->text() + u"Changed.txt"_s;
    // The changed paragraph plus the extra closing line break, in a file named after the new
    // title.
    QCOMPARE(TestFiles::read(path), "at click\r\n\r\n");
    QCOMPARE(m_window->messages.questions.size(), 1);
    QVERIFY(m_window->desktop.opened.isEmpty());
}

void TestHarvest::captureIntoMissingFolder()
{
    QVERIFY(load(url("/changing.html")));
    // The folder is never created, so the question still names the path but no file is written and
    // nothing is opened.
    const QString path = m_window->folder() + u"missing/Changing.txt"_s;
    m_w->Text1[0]->setText(m_window->folder() + u"missing/"_s);
    m_window->messages.answerNext(true);
    m_w->CmdSave->click();
    QCOMPARE(m_w->Text2->toPlainText(), u"at load\n"_s);
    QCOMPARE(m_window->messages.questions,
             QStringList{u"文字已保存为："_s + path + u"，是否打开查看？"_s});
    QVERIFY(m_window->desktop.opened.isEmpty());
    QVERIFY(!QFile::exists(path));
}

void TestHarvest::doubleClickOpensCapture()
{
    QVERIFY(load(url("/changing.html")));
    // Before any capture, a double click opens nothing.
    QTest::mouseDClick(m_w->Text2->viewport(), Qt::LeftButton);
    QVERIFY(m_window->desktop.opened.isEmpty()); // nothing captured yet

    m_w->CmdSave->click();
    const QString path = m_w->LabTxt->toolTip();
    QTest::mouseDClick(m_w->Text2->viewport(), Qt::LeftButton);
    QCOMPARE(m_window->desktop.opened, QStringList{path});

    // Once the captured file is gone, a double click opens nothing more.
    QFile::remove(path);
    QTest::mouseDClick(m_w->Text2->viewport(), Qt::LeftButton);
    QCOMPARE(m_window->desktop.opened.size(), 1);
}

void TestHarvest::spin(int milliseconds)
{
    // No code here changes the test object's name, so the wait always runs its full time while the
    // event loop keeps the engine working.
    QSignalSpy never(this, &QObject::objectNameChanged);
    never.wait(milliseconds);
}

void TestHarvest::failedLoadListsNothing()
{
    // The engine's error page is no page of the site: nothing is listed.
    QVERIFY(load(url("/twelve.html")));
    // Started and stopped at once to get an address on a port that refuses connections, so the
    // engine shows its own error page.
    HttpServer closed;
    QVERIFY(closed.start());
    const QString refused = closed.url(u"/gone.html"_s);
    closed.stop();
    QVERIFY(load(refused));
    QCOMPARE(m_window->list().count(), 0);
    QCOMPARE(m_w->Frame1[1]->title(), u"[采集图片列表]-共读取到0个链接，有效图片链接0个"_s);
    QVERIFY(m_w->lstLinks->isEnabled());
}

void TestHarvest::captureNeverReplacesToolFile()
{
    // The storage folder is the tool folder (the default) and the page is
    // titled after the log.
    QVERIFY(load(url("/mylog.html")));
    const QString log = m_window->folder() + u"mylog.txt"_s;
    QVERIFY(TestFiles::write(log, "the history of every run\r\n"));
    // The storage folder is set to the tool folder; the log must stay untouched, while the page's
    // text still appears in the text box.
    m_w->Text1[0]->setText(m_window->folder());
    m_w->CmdSave->click();
    QCOMPARE(TestFiles::read(log), QByteArray("the history of every run\r\n"));
    QCOMPARE(m_w->Text2->toPlainText(), u"from a page\n"_s);
}

void TestHarvest::inputDuringWaitArrivesAfterIt()
{
    // The user types the next address, presses Esc and clicks 访问 while the
    // text capture waits for a busy page: all of it is handled, in order,
    // once the wait is over, and none of it during the wait. The question
    // the capture asks next is modal, and the input waits for it to close.
    QVERIFY(load(url("/gated.html")));
    // Keys and clicks go to the window handle, as a user's input would arrive.
    QWindow *window = m_main->windowHandle();
    QApplication::setActiveWindow(m_main);
    QLineEdit *box = m_w->Combo1->lineEdit();
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    const QString next = url("/next/Page.html");
    // The window's only QShortcut, the stop that Esc fires, expected once after the wait.
    auto *stop = m_main->findChild<QShortcut *>();
    QVERIFY(stop);
    QSignalSpy stopAsked(stop, &QShortcut::activated);
    QSignalSpy completed(m_w->WebBrowser1, &WebBrowser::DocumentComplete);
    // Checked both during the gate's hold and while the question is open: no typed text, no stop
    // and no completion yet.
    const auto nothingHandled = [&] {
        QVERIFY(box->text().isEmpty());
        QCOMPARE(stopAsked.size(), 0);
        QCOMPARE(completed.size(), 0);
    };

    bool typed = false;
    // Fires inside the click, while the capture waits on the held page.
    QTimer::singleShot(0, this, [&] {
        // The page is held on its request: the capture cannot have its
        // snapshot before the gate opens.
        const auto held = [this] {
            const QList<HttpRequest> requests = m_server.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const HttpRequest &request) { return request.path == "/gate"; });
        };
        // Until the server has seen /gate, hold() may not be running yet, and the input could
        // arrive before the wait.
        QTRY_VERIFY(held());
        for (const QChar c : next)
            QTest::keyClick(window, char(c.unicode()));
        QTest::keyClick(window, Qt::Key_Escape);
        // The click lands on the centre of the open button, mapped into the main window.
        QTest::mouseClick(window, Qt::LeftButton, {},
                          m_w->CmdOpen->mapTo(m_main, m_w->CmdOpen->rect().center()));
        nothingHandled();
        typed = true;
        // Lets /gate answer, so the page's script finishes and the capture can take its snapshot.
        m_gate.release();
    });
    bool asked = false;
    // A modal dialog stands in for the capture's question; its timer checks that no queued input
    // was handled while it was open.
    m_window->messages.duringQuestion = [&] {
        QDialog question(m_main);
        question.setModal(true);
        QTimer::singleShot(0, &question, [&] {
            nothingHandled();
            asked = true;
            question.accept();
        });
        question.exec();
    };
    // hold() starts before the click, so the capture's snapshot request waits behind the
    // synchronous request.
    m_w->WebBrowser1->execScript(u"hold()"_s);
    m_w->CmdSave->click();
    QVERIFY(typed);
    QVERIFY(asked);
    QCOMPARE(m_w->LabTxt->toPlainText(), u"Gated"_s);
    // After the click returns, the queued address, Esc and open click are handled in order and end
    // in a completion of the typed address.
    QVERIFY(completed.wait(PageWait));
    QCOMPARE(stopAsked.size(), 1);
    QCOMPARE(m_w->Combo1->currentText(), next);
    QCOMPARE(completed.last().at(1).toUrl(), QUrl(next));
}

void TestHarvest::captureOfUnreadablePageWritesNothing()
{
    // One second for any script of ours, after which the capture gives up.
    m_window->pane()->setScriptTimeout(1000);
    QVERIFY(load(url("/busy.html")));
    // Spins past the page's 200 ms timer, so the endless loop is running before the click.
    spin(400);
    const QString path = m_w->Text1[0]->text() + u"temp.txt"_s;
    QVERIFY(TestFiles::write(path, "an earlier capture"));
    int pointerDuringWait = -1;
    // Samples the pointer 300 ms into the one-second wait.
    QTimer::singleShot(300, this, [&] { pointerDuringWait = m_window->pointer.MousePointer(); });
    m_w->CmdSave->click();
    QCOMPARE(pointerDuringWait, 11);
    QCOMPARE(m_window->pointer.MousePointer(), 0);
    QCOMPARE(m_window->messages.messages, QStringList{u"无法读取网页文字，未保存！"_s});
    QVERIFY(m_window->messages.questions.isEmpty());
    // The file written earlier is unchanged and no other file appears.
    QCOMPARE(TestFiles::read(path), QByteArray("an earlier capture"));
    QCOMPARE(QDir(m_w->Text1[0]->text()).entryList(QDir::Files), QStringList{u"temp.txt"_s});
}

void TestHarvest::closeDuringWaitEndsItAndCloses()
{
    // The wait would outlast the test: only the close can end it.
    m_window->pane()->setScriptTimeout(24 * 3600 * 1000);
    QVERIFY(load(url("/busy.html")));
    spin(400);
    // Closes the window 300 ms into the wait, while the click is still blocked.
    QTimer::singleShot(300, this, [&] { m_main->close(); });
    m_w->CmdSave->click();
    // The click returns, the window is closed, and no message, question or file follows.
    QVERIFY(!m_main->isVisible());
    QVERIFY(m_window->messages.messages.isEmpty());
    QVERIFY(m_window->messages.questions.isEmpty());
    QVERIFY(QDir(m_w->Text1[0]->text()).entryList(QDir::Files).isEmpty());
    QVERIFY(QFile::exists(m_window->folder() + u"info.ini"_s));
}

QTEST_MAIN(TestHarvest)
#include "tst_harvest.moc"
