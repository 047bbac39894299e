/*
 * Tests BrowserPane against a local HTTP server whose pages are all registered once in
 * initTestCase. init gives each test a fresh 800×600 pane with a Completions recorder, and cleanup
 * drops both. load navigates and waits for one more DocumentComplete than had been recorded. The
 * checks then read the recorded snapshot, a fresh Document(), the pane's title or what evaluate
 * returns. Each page is written to provoke one case: overridden scripts, a missing body, non-HTML
 * content, a refused connection, a very large DOM, cookies, new-window requests, context menus and
 * a script that never ends.
 */
#include "httpserver.h"
#include "testfiles.h"
#include "window/address/browserpane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// 20 s, the bound on each wait for the engine in these tests.
constexpr int PageWait = 20000;

// Records completions without copying them through QVariant.
struct Completions
{
    explicit Completions(BrowserPane *pane) : m_spy(pane, &WebBrowser::DocumentComplete)
    {
        // Each completion's snapshot and URL are appended together, so documents[i] and urls[i]
        // belong to the same load.
        QObject::connect(pane, &WebBrowser::DocumentComplete, pane,
                         [this](const DocumentSnapshot &document, const QUrl &url) {
                             documents.append(document);
                             urls.append(url);
                         });
    }
    // Waits in the event loop, so the engine goes on working meanwhile.
    bool wait(int count = 1)
    {
        // Loops because one wake of the spy may come before count is reached; each round waits up
        // to PageWait afresh, so waiting for several loads can take longer than 20 s in all.
        while (documents.size() < count)
            if (!m_spy.wait(PageWait))
                return false;
        return true;
    }
    QList<DocumentSnapshot> documents;
    QList<QUrl> urls;

private:
    QSignalSpy m_spy; // connected after the recorder, so it has run when the spy wakes
};

QList<DocumentElement> withTag(const DocumentSnapshot &document, const QString &tag)
{
    QList<DocumentElement> found;
    // Tag names are matched ignoring case, so "img" finds the IMG the engine reports.
    for (const DocumentElement &element : document.all)
        if (element.tagName.compare(tag, Qt::CaseInsensitive) == 0)
            found.append(element);
    return found;
}

QByteArray html(const QByteArray &head, const QByteArray &body)
{
    // Every page carries the UTF-8 charset meta, so its text reads as it was written.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + head + "</head><body>" + body +
           "</body></html>";
}

} // namespace

class TestBrowserPane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pictureSources();
    void hostilePage();
    void pageWithoutBody();
    void nonHtmlContent_data();
    void nonHtmlContent();
    void failedLoadGivesErrorPage();
    void hundredThousandElements();
    void freshSnapshotAfterScriptChanges();
    void scriptsRunInTheirWorlds();
    void cookiesFromServer();
    void newWindowRequest_data();
    void newWindowRequest();
    void contextMenuFollowsPage_data();
    void contextMenuFollowsPage();
    // Last: its renderer stays busy until the pane is gone.
    void neverEndingScriptTimesOut();

private:
    bool load(const QString &path);
    QString url(const QString &path) const { return m_server.url(path); }

    HttpServer m_server;
    std::unique_ptr<BrowserPane> m_pane;
    std::unique_ptr<Completions> m_completions;
};

void TestBrowserPane::initTestCase()
{
    // The server and its pages last for the whole run; every test shares them.
    QVERIFY(m_server.start());
    // Blank, whitespace-only and missing sources, a relative one with a query, a padded path, a
    // data: and a javascript: address, and one anchor plus one area, which make linksLength 2.
    m_server.serve("/pictures.html",
                   html("<title>Pictures</title>",
                        "<a href=\"next.html\">next</a>"
                        "<img src=\"\"><img src=\"   \"><img>"
                        "<img src=\"pic/a.jpg?x=Y\"><img src=\" /dir/ \">"
                        "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">"
                        "<img src=\"javascript:void(0)\">"
                        "<map name=m><area href=\"area.html\"></map>"),
                   "text/html");
    // The page's script redefines DOM getters, Array, JSON and String and then throws; hostilePage
    // expects the pane's reading to be unaffected by all of it.
    m_server.serve(
        "/hostile.html",
        html("<title>Hostile</title><script>"
             "try { Object.defineProperty(document, 'all', {value: 42}); } catch (e) {}"
             "Object.defineProperty(Element.prototype, 'tagName', {get: function () { throw 1; }});"
             "Object.defineProperty(HTMLImageElement.prototype, 'src', {get: function () {"
             " return 'http://evil.test/'; }});"
             "Object.defineProperty(HTMLElement.prototype, 'innerText', {get: function () {"
             " throw 2; }});"
             "document.getElementsByTagName = function () { throw 3; };"
             "Array.prototype.push = function () { throw 4; };"
             "Array = function () { throw 5; };"
             "JSON.stringify = function () { return 'poisoned'; };"
             "JSON = undefined; String = undefined;"
             "throw new Error('page script fails');"
             "</script>",
             "<img src=\"a.jpg\"><p>kept text</p><script>throw 6;</script>"),
        "text/html");
    // The body is removed at DOMContentLoaded, before the load completes, so the snapshot has no
    // body left.
    m_server.serve("/bodiless.html",
                   html("<title>Bodiless</title><script>"
                        "document.addEventListener('DOMContentLoaded', function () {"
                        " document.documentElement.removeChild(document.body); });"
                        "</script>",
                        "<img src=\"gone.jpg\">"),
                   "text/html");
    m_server.serve("/picture.png", TestFiles::picture(16, 12, "PNG"), "image/png");
    m_server.serve("/plain.txt", "plain <b>text</b> only\n", "text/plain");
    m_server.serve("/data.xml", "<?xml version=\"1.0\"?><root><img src=\"x.jpg\"/></root>",
                   "application/xml");

    // 100000 empty i elements of 7 bytes each; reserving 8 bytes each leaves room for the closing
    // img.
    QByteArray many;
    many.reserve(100000 * 8);
    for (int i = 0; i < 100000; ++i)
        many += "<i></i>";
    m_server.serve("/many.html", html("<title>Many</title>", many + "<img src=\"last.png\">"),
                   "text/html");

    m_server.serve("/changing.html",
                   html("<title>Before</title>", "<p id=\"p\">before</p><img src=\"1.png\">"),
                   "text/html");
    // Two cookies: one plain on /, one HttpOnly on /sub with an hour's Max-Age, so
    // cookiesFromServer can check both Netscape forms.
    m_server.route("/cookies.html", [](const HttpRequest &) {
        HttpResponse response = HttpResponse::ok(html("<title>Cookies</title>", ""), "text/html");
        response.headers.append({QByteArray("Set-Cookie"), QByteArray("plain=one; Path=/")});
        response.headers.append({QByteArray("Set-Cookie"),
                                 QByteArray("secret=two; Path=/sub; HttpOnly; Max-Age=3600")});
        return response;
    });
    m_server.serve("/opener.html",
                   html("<title>Opener</title>",
                        "<a id=\"link\" href=\"target.html\" target=\"_blank\">go</a>"),
                   "text/html");
    m_server.serve("/target.html", html("<title>Target</title>", ""), "text/html");
    // The title counts each contextmenu event the page sees, and reads ready after two animation
    // frames, which the test waits for before clicking.
    m_server.serve("/menu.html",
                   html("<title>Menu</title><style>html, body { height: 100%; }</style>",
                        "<p>right-click here</p><script>var n = 0;"
                        "document.addEventListener('contextmenu', function () {"
                        " document.title = 'menu ' + (++n); });"
                        "requestAnimationFrame(function () { requestAnimationFrame(function () {"
                        " document.title = 'ready'; }); });</script>"),
                   "text/html");
    // 200 ms after load a timer starts an endless loop that keeps the renderer busy for
    // neverEndingScriptTimesOut.
    m_server.serve("/busy.html",
                   html("<title>Busy</title>",
                        "<p>busy</p><script>window.addEventListener('load', function () {"
                        " setTimeout(function () { for (;;) {} }, 200); });</script>"),
                   "text/html");
}

void TestBrowserPane::init()
{
    // A new pane for each test, so no page or script state carries over from the previous one.
    m_pane = std::make_unique<BrowserPane>();
    m_pane->resize(800, 600);
    m_pane->show();
    m_completions = std::make_unique<Completions>(m_pane.get());
}

void TestBrowserPane::cleanup()
{
    m_completions.reset();
    m_pane.reset();
}

bool TestBrowserPane::load(const QString &path)
{
    // Counting from the current size makes load wait for this navigation's completion, not one
    // already recorded.
    const qsizetype before = m_completions->documents.size();
    // Paths starting with / go to the local server; anything else is used as a full address.
    m_pane->Navigate(path.startsWith(u'/') ? url(path) : path);
    return m_completions->wait(int(before) + 1);
}

void TestBrowserPane::pictureSources()
{
    QVERIFY(load(u"/pictures.html"_s));
    const DocumentSnapshot document = m_completions->documents.last();
    QVERIFY(document.hasDocument);
    QCOMPARE(m_completions->urls.last(), QUrl(url(u"/pictures.html"_s)));
    QCOMPARE(document.url, url(u"/pictures.html"_s));
    QCOMPARE(document.title, u"Pictures"_s);
    QCOMPARE(document.linksLength, 2); // the anchor and the area
    QCOMPARE(document.activeHref, QString());
    QCOMPARE(document.all.first().tagName, u"HTML"_s);

    QStringList sources;
    for (const DocumentElement &image : withTag(document, u"img"_s))
        sources.append(image.href);
    // The three empty sources read as empty strings; the relative and padded ones come back
    // absolute against the page, the padding dropped.
    QCOMPARE(sources, (QStringList{QString(), QString(), QString(), url(u"/pic/a.jpg?x=Y"_s),
                                   url(u"/dir/"_s), u"data:image/gif;base64,R0lGODlhAQABAAAAACw="_s,
                                   u"javascript:void(0)"_s}));
    QCOMPARE(withTag(document, u"a"_s).first().href, url(u"/next.html"_s));
    QCOMPARE(withTag(document, u"area"_s).first().href, url(u"/area.html"_s));
    // PictureLinks leaves out the empty sources and the /dir/ one, keeping the file, data: and
    // javascript: sources in page order.
    QCOMPARE(PictureLinks(document),
             (QStringList{url(u"/pic/a.jpg?x=Y"_s), u"data:image/gif;base64,R0lGODlhAQABAAAAACw="_s,
                          u"javascript:void(0)"_s}));
    QCOMPARE(m_pane->LocationName(), u"Pictures"_s);
    QCOMPARE(m_pane->currentAddress(), url(u"/pictures.html"_s));
    QVERIFY(m_pane->userAgent().contains("Mozilla"));
}

void TestBrowserPane::hostilePage()
{
    QVERIFY(load(u"/hostile.html"_s));
    // Both the snapshot taken at completion and one taken afterwards must read past the page's
    // overrides.
    for (const DocumentSnapshot &document : {m_completions->documents.last(), m_pane->Document()}) {
        QVERIFY(document.hasDocument);
        QCOMPARE(document.title, u"Hostile"_s);
        QCOMPARE(PictureLinks(document), QStringList{url(u"/a.jpg"_s)});
        QCOMPARE(CapturedText(document), u"kept text\r\n"_s);
    }
    // evaluate runs apart from the page, so it still sees the built-in JSON the page replaced.
    QCOMPARE(m_pane->evaluate(u"typeof JSON.stringify"_s).toString(), u"function"_s);
    // The page's own world did see its changes.
    m_pane->execScript(u"document.title = typeof JSON"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->LocationName(), u"undefined"_s, PageWait);
}

void TestBrowserPane::pageWithoutBody()
{
    QVERIFY(load(u"/bodiless.html"_s));
    const DocumentSnapshot document = m_completions->documents.last();
    QVERIFY(document.hasDocument);
    QVERIFY(withTag(document, u"body"_s).isEmpty());
    QVERIFY(PictureLinks(document).isEmpty());
    QCOMPARE(document.linksLength, 0);
    // Script that needs the body fails in the page and nothing else happens.
    m_pane->execScript(u"document.body.oncontextmenu=function()\r\n{event.returnValue=false;}"_s);
    // The pane still answers with the page's title after the failing script.
    QCOMPARE(m_pane->Document().title, u"Bodiless"_s);
}

void TestBrowserPane::nonHtmlContent_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("pictures");

    // A picture served alone still yields its own address as the one picture link; text and XML
    // yield none.
    QTest::newRow("picture") << u"/picture.png"_s << QStringList{u"/picture.png"_s};
    QTest::newRow("plain text") << u"/plain.txt"_s << QStringList{};
    QTest::newRow("xml") << u"/data.xml"_s << QStringList{};
}

void TestBrowserPane::nonHtmlContent()
{
    QFETCH(QString, path);
    QFETCH(QStringList, pictures);
    QVERIFY(load(path));
    const DocumentSnapshot document = m_completions->documents.last();
    QVERIFY(document.hasDocument);
    // Each content type still gives a non-empty element list.
    QVERIFY(!document.all.isEmpty());
    QStringList expected;
    for (const QString &picture : pictures)
        expected.append(url(picture));
    QCOMPARE(PictureLinks(document), expected);
}

void TestBrowserPane::failedLoadGivesErrorPage()
{
    // Port 1 refuses the connection: the engine shows its error page, which
    // reads as an empty page, at completion and afterwards.
    QVERIFY(load(u"http://127.0.0.1:1/none.html"_s));
    for (const DocumentSnapshot &document : {m_completions->documents.last(), m_pane->Document()}) {
        QVERIFY(document.hasDocument);
        QVERIFY(document.all.isEmpty());
        QCOMPARE(document.linksLength, 0);
    }
    // The recorded URL is the address asked for, though what is shown is the engine's error page.
    QCOMPARE(m_completions->urls.last(), QUrl(u"http://127.0.0.1:1/none.html"_s));
    // A page that loads again reads as itself.
    QVERIFY(load(u"/changing.html"_s));
    QVERIFY(!m_pane->Document().all.isEmpty());
}

void TestBrowserPane::hundredThousandElements()
{
    QVERIFY(load(u"/many.html"_s));
    const DocumentSnapshot document = m_completions->documents.last();
    // More than 100000: the i elements plus html, head, meta, title, body and img.
    QVERIFY(document.all.size() > 100000);
    QCOMPARE(withTag(document, u"i"_s).size(), 100000);
    QCOMPARE(PictureLinks(document), QStringList{url(u"/last.png"_s)});
    QVERIFY(!document.hasDeepLinks);

    // The deep harvest walks the same elements in the same pass.
    m_pane->setDeepHarvest(true);
    // Read after setDeepHarvest, so this snapshot carries the deep links the first one lacked.
    const DocumentSnapshot deep = m_pane->Document();
    QVERIFY(deep.hasDeepLinks);
    QCOMPARE(DeepPictureLinks(deep), QStringList{url(u"/last.png"_s)});
    QCOMPARE(deep.all.size(), document.all.size());
}

void TestBrowserPane::freshSnapshotAfterScriptChanges()
{
    QVERIFY(load(u"/changing.html"_s));
    m_pane->execScript(u"document.title = 'After';"
                       "document.getElementById('p').textContent = 'after';"
                       "document.body.appendChild(document.createElement('img')).src = '2.png';"_s);
    // The title is polled until the change shows, and only then is a fresh snapshot read.
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->LocationName(), u"After"_s, PageWait);
    const DocumentSnapshot document = m_pane->Document();
    QCOMPARE(CapturedText(document), u"after\r\n"_s);
    QCOMPARE(PictureLinks(document), (QStringList{url(u"/1.png"_s), url(u"/2.png"_s)}));
    // Script changes bring no new DocumentComplete: the only one recorded is the first load's.
    QCOMPARE(m_completions->documents.size(), 1);
}

void TestBrowserPane::scriptsRunInTheirWorlds()
{
    QVERIFY(load(u"/changing.html"_s));
    m_pane->execScript(u"window.pageValue = 7;"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->view()->title(), u"Before"_s, PageWait);
    QVariant seen;
    // runJavaScript with no world given runs in the page's main world, where pageValue was set.
    m_pane->view()->page()->runJavaScript(u"window.pageValue"_s,
                                          [&seen](const QVariant &value) { seen = value; });
    QTRY_COMPARE_WITH_TIMEOUT(seen.toInt(), 7, PageWait);
    // The isolated world shares the DOM, not the page's variables.
    QCOMPARE(m_pane->evaluate(u"typeof window.pageValue"_s).toString(), u"undefined"_s);
    QCOMPARE(m_pane->evaluate(u"document.getElementById('p').textContent"_s).toString(),
             u"before"_s);
    // A script that throws gives an invalid QVariant rather than a value.
    QVERIFY(!m_pane->evaluate(u"throw new Error('x')"_s).isValid());
}

void TestBrowserPane::cookiesFromServer()
{
    QVERIFY(load(u"/cookies.html"_s));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_pane->netscapeCookies().contains("127.0.0.1\tFALSE\t/\tFALSE\t0\tplain\tone"), PageWait);
    // The second cookie may show up later than the first, so it is polled for on its own.
    QTRY_VERIFY_WITH_TIMEOUT(m_pane->netscapeCookies().size() >= 2, PageWait);
    QByteArray httpOnly;
    for (const QByteArray &line : m_pane->netscapeCookies())
        if (line.startsWith("#HttpOnly_"))
            httpOnly = line;
    const QList<QByteArray> fields = httpOnly.split('\t');
    QCOMPARE(fields.size(), 7);
    // HttpOnly cookies carry the #HttpOnly_ prefix on the domain field.
    QCOMPARE(fields[0], "#HttpOnly_127.0.0.1");
    QCOMPARE(fields[1], "FALSE");
    QCOMPARE(fields[2], "/sub");
    // Max-Age=3600 is turned into an absolute expiry, so it must lie after now.
    QVERIFY(fields[4].toLongLong() > QDateTime::currentSecsSinceEpoch());
    QCOMPARE(fields[5] + '=' + fields[6], "secret=two");
}

void TestBrowserPane::newWindowRequest_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("activeHref");

    QTest::newRow("focused link")
        << u"var l = document.getElementById('link'); l.focus(); l.click();"_s << u"/target.html"_s;
    QTest::newRow("script, nothing focused") << u"window.open('target.html');"_s << QString();
}

void TestBrowserPane::newWindowRequest()
{
    QFETCH(QString, script);
    QFETCH(QString, activeHref);
    QVERIFY(load(u"/opener.html"_s));
    QString focused = u"unset"_s;
    int requests = 0;
    // The handler cancels every request and, while the request is being made, reads which link has
    // focus.
    connect(m_pane.get(), &WebBrowser::NewWindow2, this, [&](bool *cancel) {
        ++requests;
        *cancel = true;
        focused = m_pane->Document().activeHref;
    });
    m_pane->execScript(script);
    QTRY_COMPARE_WITH_TIMEOUT(requests, 1, PageWait);
    // A focused link reports its absolute address; window.open with nothing focused leaves
    // activeHref empty.
    QCOMPARE(focused, activeHref.isEmpty() ? QString() : url(activeHref));
    // Nothing opened and the pane kept its page.
    QCOMPARE(m_pane->currentAddress(), url(u"/opener.html"_s));
}

void TestBrowserPane::contextMenuFollowsPage_data()
{
    QTest::addColumn<bool>("pageSwitchesItOff");
    QTest::newRow("page keeps its menu") << false;
    QTest::newRow("page switches it off") << true;
}

void TestBrowserPane::contextMenuFollowsPage()
{
    QFETCH(bool, pageSwitchesItOff);
    QVERIFY(load(u"/menu.html"_s));
    // The same handler pageWithoutBody runs, installed before the click.
    if (pageSwitchesItOff)
        m_pane->execScript(
            u"document.body.oncontextmenu=function()\r\n{event.returnValue=false;}"_s);
    // ready means the page has had two animation frames, so it is set to receive the click.
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->LocationName(), u"ready"_s, PageWait);
    const auto visibleMenu = [] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu *>(widget) && widget->isVisible())
                return true;
        return false;
    };
    // Mouse events go to the view's focus proxy, the widget that takes the view's input.
    QWidget *input = m_pane->view()->focusProxy();
    QVERIFY(input);
    QTest::mousePress(input, Qt::RightButton, {}, QPoint(40, 40));
    QTest::mouseRelease(input, Qt::RightButton, {}, QPoint(40, 40));
    // menu 1 shows the page saw exactly one contextmenu event before any menu is looked for.
    QTRY_COMPARE_WITH_TIMEOUT(m_pane->LocationName(), u"menu 1"_s, PageWait);
    if (pageSwitchesItOff) {
        // One more round trip to the page: a menu request would be in by now.
        QVERIFY(m_pane->Document().hasDocument);
        QCoreApplication::processEvents();
        QVERIFY(!visibleMenu());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(visibleMenu(), PageWait);
        // Opened menus are closed so none is left over for the next row or test.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu *>(widget))
                widget->close();
    }
}

void TestBrowserPane::neverEndingScriptTimesOut()
{
    // A 1.5 s limit, so the endless loop started 200 ms after load is cut off well inside
    // PageWait.
    m_pane->setScriptTimeout(1500);
    QVERIFY(load(u"/busy.html"_s));
    QElapsedTimer timer;
    timer.start();
    // Once the limit is hit the pane stops reading the document: hasDocument turns false, the
    // title empty and evaluate invalid.
    QTRY_VERIFY_WITH_TIMEOUT(!m_pane->Document().hasDocument, PageWait);
    QCOMPARE(m_pane->LocationName(), QString());
    QVERIFY(!m_pane->evaluate(u"1 + 1"_s).isValid());
    // The whole give-up must come within PageWait, not merely in the end.
    QVERIFY(timer.elapsed() < PageWait);
}

QTEST_MAIN(TestBrowserPane)
#include "tst_browserpane.moc"
