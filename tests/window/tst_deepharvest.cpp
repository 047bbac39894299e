// The deep harvest on the real window and engine: lazy and responsive
// sources, linked pictures, links whose server tells they are pictures,
// backgrounds from style sheets and inline styles, frames, pixel sizes, the
// size filter and the list's context menu.

#include "core/base/windowtexts.h"
#include "core/platform/textfile.h"
#include "httpserver.h"
#include "testfiles.h"
#include "window/address/browserpane.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Upper bound in milliseconds for every wait on the engine: page visits, the blank start page in
// init and the QTRY polls for entries and pixel sizes.
constexpr int PageWait = 20000;

// Wraps a body fragment in a complete UTF-8 document whose body has a zero margin, so element
// positions start at the page's edge.
QByteArray html(const QByteArray &body)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head>"
           "<body style=\"margin:0\">" +
           body + "</body></html>";
}

// The initial src of each lazy picture on /lazy.html; the expected lazy row lists only the
// data-src addresses, so this value never appears among the entries.
const char kPlaceholder[] =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

} // namespace

// Drives the window fixture against one local server. initTestCase serves all pages and pictures,
// init builds a fresh window with deep harvest ticked, and each test loads a page, then compares
// the list's entries, pixel sizes, caption, settings or context menu.
class TestDeepHarvest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void deepPages_data();
    void deepPages();
    void plainListUnchanged();
    void linksWithoutPictureName();
    void tickingHarvestsAgainAndPersists();
    void sizesFromPageAndProbe();
    void sizeFilter();
    void sizeFilterAfterRebuildRemovesNothing_data();
    void sizeFilterAfterRebuildRemovesNothing();
    void contextMenu();

private:
    // Visits a server path through the fixture; true only if the page completed within PageWait.
    bool load(const QString &path);
    // The gallery, once the sizes of its thumbnails are known.
    void loadSizedGallery();
    // Queues bound as the next answer of the size picker, then triggers the size-filter item from
    // the menu opened over empty space.
    void filter(QSize bound);
    QString url(const QString &path) const { return m_server.url(path); }
    // Opens the list's context menu over row (-1: empty space) and hands the
    // menu to act while it is open.
    void withMenu(int row, const std::function<void(QMenu *)> &act);

    // Started once for the whole run and shared by every test, so all routes must be registered in
    // initTestCase before the first init.
    HttpServer m_server;
    // Replaced in init and dropped in cleanup, so each test starts with a new window, list and
    // settings file.
    std::unique_ptr<WindowFixture> m_f;
};

void TestDeepHarvest::initTestCase()
{
    // Every later serve and route call needs the server running; if start fails the whole run
    // stops here.
    QVERIFY(m_server.start());
    // A page that lazy-loads as real scripts do: every picture starts as a
    // placeholder, and at load the ones in view get their data-src.
    QByteArray lazy;
    // Five 300×400 pictures, one per line: the script below swaps src only for those whose top
    // lies inside the viewport at load, yet the expected row still holds all five data-src
    // addresses.
    for (int i = 1; i <= 5; ++i)
        lazy += "<img class=\"lazy\" width=\"300\" height=\"400\" src=\"" +
                QByteArray(kPlaceholder) + "\" data-src=\"/full/" + QByteArray::number(i) +
                ".jpg\"><br>";
    lazy += "<script>window.addEventListener('load', function () {"
            "  var all = document.querySelectorAll('img.lazy');"
            "  for (var i = 0; i < all.length; ++i)"
            "    if (all[i].getBoundingClientRect().top < window.innerHeight)"
            "      all[i].src = all[i].getAttribute('data-src');"
            "});</script>";
    m_server.serve("/lazy.html", html(lazy), "text/html");
    // Each picture checks one choice: width candidates out of order (1280w wins over 640w),
    // densities where the bare candidate counts as 1x (3x wins), a picture element whose webp
    // source offers 1600w, a data-srcset beside a data: src, and data-src preferred to
    // data-original and src.
    m_server.serve(
        "/responsive.html",
        html("<img src=\"/r/small.jpg\" srcset=\"/r/a-320.jpg 320w, /r/a-1280.jpg 1280w, "
             "/r/a-640.jpg 640w\">"
             "<img src=\"/r/b.jpg\" srcset=\"/r/b-1x.jpg, /r/b-3x.jpg 3x, /r/b-2x.jpg 2x\">"
             "<picture><source srcset=\"/r/c-800.webp 800w, /r/c-1600.webp 1600w\" "
             "type=\"image/webp\"><source srcset=\"/r/c-1200.jpg 1200w\"><img src=\"/r/c.jpg\">"
             "</picture>"
             "<img data-srcset=\"/r/d-400.jpg 400w, /r/d-2000.jpg 2000w\" src=\"data:,\">"
             // Lazy attributes count in the order of their names' list.
             "<img src=\"/r/e.jpg\" data-original=\"/r/e-orig.jpg\" data-src=\"/r/e-second.jpg\">"
             "<img src=\"/r/f.jpg\">"),
        "text/html");
    // Picture-file links are expected before their thumbnails, keeping query and fragment; the
    // links to a page, a text file and a javascript: address add nothing, and BIG1.jpg differs
    // from big1.jpg only in case and is not listed again.
    m_server.serve("/gallery.html",
                   html("<a href=\"/g/big1.jpg\"><img src=\"/g/thumb1.jpg\"></a>"
                        "<a href=\"/g/big2.PNG?size=full#top\"><img src=\"/g/thumb2.jpg\"></a>"
                        "<a href=\"/g/page.html\"><img src=\"/g/thumb3.jpg\"></a>"
                        "<a href=\"/g/notes.txt\">notes</a>"
                        "<div data-bg=\"/g/bg1.jpg\"></div>"
                        "<div style=\"background-image: url('/g/bg2.png')\"></div>"
                        "<a href=\"javascript:void(0)\">x</a>"
                        "<a href=\"/g/BIG1.jpg\">the same, in capitals</a>"),
                   "text/html");
    // Ten thousand width candidates from 1w up to 10000w; only the widest, /m/9999.jpg at 10000w,
    // is expected.
    QByteArray many = "<img srcset=\"";
    for (int i = 0; i < 10000; ++i)
        many += "/m/" + QByteArray::number(i) + ".jpg " + QByteArray::number(i + 1) + "w, ";
    many += "\">";
    // Malformed srcset descriptors, data: and javascript: addresses, blank or unparsable sources
    // and a data-src padded with whitespace each exercise one rule; the bad-input row of deepPages
    // lists the seven addresses expected to survive.
    m_server.serve("/bad.html",
                   html("<img srcset=\"/x/a.jpg, /x/b.jpg\">"
                        "<img srcset=\"/x/neg.jpg -5w, /x/ok.jpg 10w\">"
                        "<img srcset=\"/x/huge.jpg 1e400x, /x/one.jpg 1x\">"
                        "<img srcset=\"/x/img,1.jpg 2x, /x/two.jpg 1x\">"
                        "<img srcset=\"data:image/png;base64,AAA 2x, javascript:alert(1) 3x\" "
                        "src=\"/x/plain.jpg\">"
                        "<img srcset=\"garbage garbage garbage\">"
                        "<img src=\"  \">"
                        "<img src=\"javascript:alert(3)\"><img src=\"data:,\">"
                        "<img src=\"http://[x/unparsable.jpg\">"
                        "<img data-src=\" \n/x/spaced.jpg\t\">"
                        "<div data-bg=\"javascript:alert(2)\"></div>" +
                        many),
                   "text/html");
    // Style sheets, inline styles that win over them, and the other elements
    // that show a picture.
    m_server.serve("/s/site.css", ".banner { background-image: url(banner.jpg) }", "text/css");
    // Covers a rule inside @media screen (listed) and one inside @media print (not), a background
    // shorthand, an inline style that replaces or clears a sheet's picture, two url() layers in
    // one rule, a linked sheet resolved against its own folder, poster, image input, both SVG href
    // forms, and an img whose own background follows its src.
    m_server.serve(
        "/styled.html",
        html("<style>.hero { background-image: url(/s/hero.jpg); height: 10px }"
             "@media screen { .card { background: #fff url(\"/s/card.png\") no-repeat } }"
             ".overridden { background-image: url(/s/sheet.jpg) }"
             ".cleared { background-image: url(/s/never.jpg) }"
             "div.two { background-image: url(/s/a.jpg), url('/s/b.jpg') }"
             ".framed { background-image: url(/s/frame.png) }"
             "@media print { .hero { background-image: url(/s/print.jpg) } }</style>"
             "<link rel=\"stylesheet\" href=\"/s/site.css\">"
             "<div class=\"hero\"></div><img src=\"/s/first.jpg\"><div class=\"card\"></div>"
             "<div class=\"overridden\" style=\"background-image: url(/s/inline.jpg)\"></div>"
             "<div class=\"cleared\" style=\"background-image: none\"></div>"
             "<div class=\"two\"></div><p class=\"banner\">b</p>"
             "<video poster=\"/s/poster.jpg\"></video><input type=\"image\" src=\"/s/button.png\">"
             "<svg width=\"10\" height=\"10\"><image href=\"/s/vector.png\"/>"
             "<image xlink:href=\"/s/old.png\"/></svg>"
             "<img class=\"framed\" src=\"/s/pic.jpg\">"),
        "text/html");
    // Frames: three levels of the page's own origin are read, a fourth is
    // not, nor a frame of another origin (localhost is another host).
    QByteArray other = m_server.url(u"/f/other.html"_s).toUtf8();
    // Same server and port under another host name, so the frame loading it is of another origin
    // and /f/other.jpg is expected nowhere.
    other.replace("127.0.0.1", "localhost");
    // The expected order puts each frame's pictures where the frame stands: levels one to three
    // between before.jpg and between.jpg, level four left out, the foreign frame skipped and the
    // srcdoc frame read in place.
    m_server.serve("/framed.html",
                   html("<img src=\"/f/before.jpg\"><iframe src=\"/f/level1.html\"></iframe>"
                        "<img src=\"/f/between.jpg\"><iframe src=\"" +
                        other +
                        "\"></iframe>"
                        "<iframe srcdoc=\"<img src='/f/made-in-place.jpg'>\"></iframe>"
                        "<img src=\"/f/after.jpg\">"),
                   "text/html");
    // Relative addresses here resolve against /f/, giving /f/in1.jpg and /f/in1-bg.png in the
    // expected row.
    m_server.serve("/f/level1.html",
                   html("<img src=\"in1.jpg\"><div style=\"background-image: url(in1-bg.png)\">"
                        "</div><iframe src=\"level2.html\"></iframe>"),
                   "text/html");
    m_server.serve("/f/level2.html",
                   html("<img data-src=\"in2.jpg\"><iframe src=\"level3.html\"></iframe>"),
                   "text/html");
    m_server.serve("/f/level3.html",
                   html("<img src=\"in3.jpg\"><iframe src=\"level4.html\"></iframe>"), "text/html");
    m_server.serve("/f/level4.html", html("<img src=\"in4.jpg\">"), "text/html");
    m_server.serve("/f/other.html", html("<img src=\"/f/other.jpg\">"), "text/html");
    // A gallery made with a real lightbox package whose full-size links are
    // addresses that name no picture file.
    for (const char *file : {"baguetteBox.min.js", "baguetteBox.min.css"})
        m_server.serve(QByteArray("/vendor/") + file,
                       TestFiles::read(QStringLiteral(GLEANFOLD_FIXTURES "/baguettebox/") +
                                       QLatin1String(file)),
                       QByteArray(file).endsWith(".js") ? "text/javascript" : "text/css");
    // Links whose path names no picture file: /photo/1 and /photo/2 answer with a JPEG and are
    // expected before their thumbnails, /article/3 answers with HTML and is left out, and /photo/5
    // wraps no picture and is not listed, although it answers with one.
    m_server.serve("/lightbox.html",
                   html("<link rel=\"stylesheet\" href=\"/vendor/baguetteBox.min.css\">"
                        "<div class=\"gallery\">"
                        "<a href=\"/photo/1\"><img src=\"/t/1.jpg\"></a>"
                        "<a href=\"/photo/2?size=full\"><img src=\"/t/2.jpg\"></a>"
                        "<a href=\"/article/3\"><img src=\"/t/3.jpg\"></a>"
                        "<a href=\"/g/big1.jpg\"><img src=\"/t/4.jpg\"></a></div>"
                        "<a href=\"/photo/5\">a link with no picture in it</a>"
                        "<script src=\"/vendor/baguetteBox.min.js\"></script>"
                        "<script>baguetteBox.run('.gallery', { filter: /.*/ });</script>"),
                   "text/html");
    // Answered as HTML so that asking this link's type finds no picture.
    m_server.serve("/article/3", html("<p>an article</p>"), "text/html");
    // 120×90 falls below the 200×200 bound used by the size-filter tests; 1600×1200 lies above it.
    const QByteArray thumb = TestFiles::picture(120, 90, "JPEG");
    const QByteArray big = TestFiles::picture(1600, 1200, "JPEG", 60);
    // Only the gallery's three thumbnails are served, so in the deep gallery each of them can be
    // sized from the page.
    for (const char *path : {"/g/thumb1.jpg", "/g/thumb2.jpg", "/g/thumb3.jpg"})
        m_server.serve(path, thumb, "image/jpeg");
    // Pages loaded while the size question is open: two entries and no links, fewer than the three
    // rows asked about.
    m_server.serve("/two.html", html("<img src=\"/p/1.jpg\"><img src=\"/p/2.jpg\">"), "text/html");
    QByteArray seven;
    for (int i = 1; i <= 7; ++i)
        seven += "<img src=\"/p/" + QByteArray::number(i) + ".jpg\">";
    m_server.serve("/seven.html", html(seven), "text/html");
    // The probe is expected to read 1600×1200 from this answer and 1000×800 from big2.PNG.
    m_server.serve("/g/big1.jpg", big, "image/jpeg");
    m_server.serve("/g/big2.PNG", TestFiles::picture(1000, 800, "PNG"), "image/png");
    m_server.serve("/photo/1", big, "image/jpeg");
    m_server.serve("/photo/5", big, "image/jpeg");
    // The last to answer, so the page's answer is in by then.
    m_server.route("/photo/2", [big](const HttpRequest &) {
        // Holds only this route's answer; the page completes first, so /photo/2 joins the list
        // after the completion and linksWithoutPictureName must poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return HttpResponse::ok(big, "image/jpeg");
    });
    // The data-src targets of /lazy.html, served as thumbnails.
    for (int i = 1; i <= 5; ++i)
        m_server.serve("/full/" + QByteArray::number(i) + ".jpg", thumb, "image/jpeg");
}

void TestDeepHarvest::init()
{
    m_f = std::make_unique<WindowFixture>();
    // Written before the fixture loads, so the new window reads deep=1 and starts with deep
    // harvest ticked, as the menu checks in tickingHarvestsAgainAndPersists confirm.
    TestFiles::write(m_f->folder() + u"info.ini"_s, "[SETUP]\r\nweb_home=1\r\ndeep=1\r\n");
    // The spy exists before load, so the start page's first completion cannot be missed and every
    // test begins on a completed page.
    QSignalSpy blank(m_f->w->WebBrowser1, &WebBrowser::DocumentComplete);
    m_f->load();
    QVERIFY(blank.wait(PageWait));
    m_f->w->WebBrowser1->setVisible(true);
}

void TestDeepHarvest::cleanup()
{
    // tickingHarvestsAgainAndPersists calls init again without cleanup; make_unique there drops
    // the closed window in the same way.
    m_f.reset();
}

bool TestDeepHarvest::load(const QString &path)
{
    return m_f->visit(url(path), PageWait);
}

void TestDeepHarvest::loadSizedGallery()
{
    QVERIFY(load(u"/gallery.html"_s));
    const PictureList &list = m_f->list();
    // Gallery rows 0 and 2 are the probed big1 and big2, row 4 is thumb3; the size filter counts
    // only sized rows, so these must be known first.
    QTRY_VERIFY_WITH_TIMEOUT(list.pixelSize(0).isValid() && list.pixelSize(2).isValid(), PageWait);
    QTRY_VERIFY_WITH_TIMEOUT(list.pixelSize(4).isValid(), PageWait);
}

void TestDeepHarvest::filter(QSize bound)
{
    m_f->pickers.nextSizeFilters << bound;
    withMenu(-1, [](QMenu *menu) { WindowFixture::menuItem(menu, u"按尺寸筛选…"_s)->trigger(); });
}

void TestDeepHarvest::withMenu(int row, const std::function<void(QMenu *)> &act)
{
    // QVERIFY here returns only from this helper when no menu could be opened; the calling test
    // goes on and fails on its next check.
    QVERIFY(m_f->withListMenu(row, act));
}

void TestDeepHarvest::deepPages_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("entries"); // paths on the local server

    QTest::newRow("lazy: every data-src, swapped in or not")
        << "/lazy.html"
        << QStringList{"/full/1.jpg", "/full/2.jpg", "/full/3.jpg", "/full/4.jpg", "/full/5.jpg"};
    QTest::newRow("responsive: the largest candidate")
        << "/responsive.html" << QStringList{"/r/a-1280.jpg", "/r/b-3x.jpg",     "/r/c-1600.webp",
                                             "/r/d-2000.jpg", "/r/e-second.jpg", "/r/f.jpg"};
    QTest::newRow("gallery: the full picture before its thumbnail")
        << "/gallery.html"
        << QStringList{"/g/big1.jpg",   "/g/thumb1.jpg", "/g/big2.PNG?size=full#top",
                       "/g/thumb2.jpg", "/g/thumb3.jpg", "/g/bg1.jpg",
                       "/g/bg2.png"};
    QTest::newRow("style sheets, inline styles over them, posters, buttons, SVG")
        << "/styled.html"
        << QStringList{"/s/hero.jpg",   "/s/first.jpg",  "/s/card.png",   "/s/inline.jpg",
                       "/s/a.jpg",      "/s/b.jpg",      "/s/banner.jpg", "/s/poster.jpg",
                       "/s/button.png", "/s/vector.png", "/s/old.png",    "/s/pic.jpg",
                       "/s/frame.png"};
    QTest::newRow("frames of the page's origin, at their place, three deep")
        << "/framed.html"
        << QStringList{"/f/before.jpg", "/f/in1.jpg",     "/f/in1-bg.png",        "/f/in2.jpg",
                       "/f/in3.jpg",    "/f/between.jpg", "/f/made-in-place.jpg", "/f/after.jpg"};
    // Every other source on the bad page is expected to be dropped, and of the ten thousand
    // candidates only the widest remains.
    QTest::newRow("bad input: no entry, nothing else")
        << "/bad.html" << QStringList{"/x/a.jpg",     "/x/ok.jpg",     "/x/one.jpg", "/x/img,1.jpg",
                                      "/x/plain.jpg", "/x/spaced.jpg", "/m/9999.jpg"};
}

void TestDeepHarvest::deepPages()
{
    QFETCH(QString, page);
    QFETCH(QStringList, entries);
    QVERIFY(load(page));
    // Makes the expected paths absolute against the server, since the list holds full addresses;
    // QCOMPARE on the lists also checks their order.
    for (QString &entry : entries)
        entry = url(entry);
    QCOMPARE(m_f->entries(), entries);
    // The caption keeps its remote form: the page's links and the entries.
    QVERIFY(m_f->w->Frame1[1]->title().endsWith(u"有效图片链接"_s +
                                                QString::number(entries.size()) + u"个"_s));
}

void TestDeepHarvest::plainListUnchanged()
{
    // The first action is the deep-harvest toggle, ticked by init, so this trigger unticks it.
    withMenu(-1, [](QMenu *menu) { menu->actions().first()->trigger(); }); // untick
    QVERIFY(load(u"/gallery.html"_s));
    QCOMPARE(m_f->entries(), (QStringList{url(u"/g/thumb1.jpg"_s), url(u"/g/thumb2.jpg"_s),
                                          url(u"/g/thumb3.jpg"_s)}));
    // Gallery has six anchors (three around thumbnails, notes.txt, the javascript: link and
    // BIG1.jpg), and three entries remain.
    QCOMPARE(m_f->w->Frame1[1]->title(), WindowTexts::remoteCaption(6, 3));
    // Without deep harvest the frames are not read, so only the top page's three pictures remain.
    QVERIFY(load(u"/framed.html"_s));
    QCOMPARE(m_f->entries(), (QStringList{url(u"/f/before.jpg"_s), url(u"/f/between.jpg"_s),
                                          url(u"/f/after.jpg"_s)}));
    QVERIFY(load(u"/styled.html"_s));
    // Only the two img elements remain; backgrounds, poster, image input and SVG images are all
    // left out.
    QCOMPARE(m_f->entries(), (QStringList{url(u"/s/first.jpg"_s), url(u"/s/pic.jpg"_s)}));
}

void TestDeepHarvest::linksWithoutPictureName()
{
    QVERIFY(load(u"/lightbox.html"_s));
    // Each link that answers with a picture joins the list before its
    // thumbnail, sized from the same answer, and the caption counts it.
    const QStringList expected{url(u"/photo/1"_s), url(u"/t/1.jpg"_s), url(u"/photo/2?size=full"_s),
                               url(u"/t/2.jpg"_s), url(u"/t/3.jpg"_s), url(u"/g/big1.jpg"_s),
                               url(u"/t/4.jpg"_s)};
    // Polled because /photo/2 answers 300 ms late, so the list grows after the completion.
    QTRY_COMPARE_WITH_TIMEOUT(m_f->entries(), expected, PageWait);
    PictureList &list = m_f->list();
    QCOMPARE(list.pixelSize(0), QSize(1600, 1200));
    QCOMPARE(list.pixelSize(2), QSize(1600, 1200));
    // Five anchors on the lightbox page, seven entries.
    QCOMPARE(m_f->w->Frame1[1]->title(), WindowTexts::remoteCaption(5, 7));

    // The plain harvest asks nothing and lists the thumbnails alone.
    withMenu(-1, [](QMenu *menu) { menu->actions().first()->trigger(); });
    QCOMPARE(m_f->entries(), (QStringList{url(u"/t/1.jpg"_s), url(u"/t/2.jpg"_s),
                                          url(u"/t/3.jpg"_s), url(u"/t/4.jpg"_s)}));
}

void TestDeepHarvest::tickingHarvestsAgainAndPersists()
{
    QVERIFY(load(u"/gallery.html"_s));
    // The deep gallery: big1, thumb1, big2, thumb2, thumb3, bg1 and bg2.
    QCOMPARE(m_f->list().count(), 7);
    withMenu(-1, [](QMenu *menu) {
        QVERIFY(menu->actions().first()->isChecked());
        menu->actions().first()->trigger();
    });
    // At once, the page shown now, as a completion would list it.
    QCOMPARE(m_f->list().count(), 3);
    // The pointer is back to its default after the rebuild.
    QCOMPARE(m_f->pointer.MousePointer(), 0);
    // Closing writes the settings: deep=0 after the untick, and the size bound still at its
    // default of 100×100.
    m_f->main->close();
    const QString ini = QString::fromUtf8(TestFiles::read(m_f->folder() + u"info.ini"_s));
    QVERIFY2(ini.contains(u"deep=0\r\n"_s) && ini.contains(u"min_w=100\r\nmin_h=100\r\n"_s),
             qPrintable(ini));

    // Ticked again in a new window, it is kept ticked.
    init();
    withMenu(-1, [](QMenu *menu) { QVERIFY(menu->actions().first()->isChecked()); });
}

void TestDeepHarvest::sizesFromPageAndProbe()
{
    QVERIFY(load(u"/gallery.html"_s));
    PictureList &list = m_f->list();
    // Rows are looked up by address, since probes finish in any order while entries keep page
    // order.
    const auto sizeOf = [&](const char *path) {
        return list.pixelSize(int(list.entries().indexOf(url(QString::fromLatin1(path)))));
    };
    // Thumbnails the page loaded tell their natural size; the linked full
    // pictures are probed; what cannot be reached stays unsized.
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf("/g/thumb1.jpg"), QSize(120, 90), PageWait);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf("/g/big1.jpg"), QSize(1600, 1200), PageWait);
    QTRY_COMPARE_WITH_TIMEOUT(sizeOf("/g/big2.PNG?size=full#top"), QSize(1000, 800), PageWait);
    // /g/bg1.jpg is never served, so no size can be read for it.
    QVERIFY(!sizeOf("/g/bg1.jpg").isValid());
    const QModelIndex big = list.index(int(list.entries().indexOf(url(u"/g/big1.jpg"_s))));
    QCOMPARE(big.data(Qt::DisplayRole).toString(), url(u"/g/big1.jpg"_s));
    // The tooltip and the accessible description both carry width×height of the entry.
    QCOMPARE(big.data(Qt::ToolTipRole).toString(), u"1600×1200"_s);
    QCOMPARE(big.data(Qt::AccessibleDescriptionRole).toString(), u"1600×1200"_s);

    // Local entries tell the size their file's header declares.
    QTemporaryDir dir;
    QVERIFY(TestFiles::write(dir.filePath(u"p.png"_s), TestFiles::picture(64, 32, "PNG")));
    // The queued folder answers the picker opened by Command4, and the list then holds the
    // folder's single file, p.png, at row 0.
    m_f->pickers.nextFolders << dir.path();
    m_f->w->Command4->click();
    QTRY_COMPARE_WITH_TIMEOUT(list.pixelSize(0), QSize(64, 32), PageWait);
}

void TestDeepHarvest::sizeFilter()
{
    loadSizedGallery();
    // A failed QVERIFY inside loadSizedGallery returns only from that helper, so the failure is
    // checked here before the list is used.
    if (QTest::currentTestFailed())
        return;
    PictureList &list = m_f->list();
    // Selects thumb2, one of the rows the filter will remove.
    m_f->w->Text1[1]->setText(url(u"/g/thumb2.jpg"_s));
    const QString caption = m_f->w->Frame1[1]->title();

    // No: nothing goes.
    m_f->messages.answerNext(false);
    filter(QSize(200, 200));
    // The picker opens with the bound in force, the 100×100 default, not the one about to be
    // chosen.
    QCOMPARE(m_f->pickers.sizeFiltersShown, QList<QSize>{QSize(100, 100)});
    // Three: thumb1, thumb2 and thumb3 at 120×90 lie under 200×200; big1 and big2 are larger and
    // bg1 and bg2 have no size.
    QCOMPARE(m_f->messages.questions, QStringList{u"是否从列表移除3个小于200×200的图片？"_s});
    QCOMPARE(list.count(), 7);
    QCOMPARE(m_f->w->Frame1[1]->title(), caption);

    // Yes: the three thumbnails go, unsized entries stay, the caption counts
    // again and the selected picture that went is no longer selected.
    m_f->messages.answerNext(true);
    filter(QSize(200, 200));
    // The next picker opens with the 200×200 chosen last time.
    QCOMPARE(m_f->pickers.sizeFiltersShown.last(), QSize(200, 200));
    QCOMPARE(m_f->entries(),
             (QStringList{url(u"/g/big1.jpg"_s), url(u"/g/big2.PNG?size=full#top"_s),
                          url(u"/g/bg1.jpg"_s), url(u"/g/bg2.png"_s)}));
    // The link count stays at six; only the entry count drops from seven to four.
    QCOMPARE(m_f->w->Frame1[1]->title(), WindowTexts::remoteCaption(6, 4));
    QVERIFY(m_f->w->Text1[1]->text().isEmpty());

    // Nothing smaller: said so, nothing asked; a cancel changes nothing.
    filter(QSize(10, 10));
    QCOMPARE(m_f->messages.messages, QStringList{u"没有小于10×10的图片。"_s});
    QCOMPARE(m_f->messages.questions.size(), 2);
    // No size is queued this time, so the picker is cancelled and the bound shown last stays
    // 10×10.
    withMenu(-1, [](QMenu *menu) {
        WindowFixture::menuItem(menu, u"按尺寸筛选…"_s)->trigger();
    }); // cancelled
    QCOMPARE(m_f->pickers.sizeFiltersShown.last(), QSize(10, 10));
    // Closing saves the bound last chosen as min_w and min_h.
    m_f->main->close();
    const QString ini = QString::fromUtf8(TestFiles::read(m_f->folder() + u"info.ini"_s));
    QVERIFY2(ini.contains(u"min_w=10\r\nmin_h=10\r\n"_s), qPrintable(ini));
}

void TestDeepHarvest::sizeFilterAfterRebuildRemovesNothing_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<int>("entries");
    // /two.html gives two entries, fewer than the three rows the question named; /seven.html gives
    // seven, more than them.
    QTest::newRow("fewer entries than rows asked about") << u"/two.html"_s << 2;
    QTest::newRow("more entries") << u"/seven.html"_s << 7;
}

void TestDeepHarvest::sizeFilterAfterRebuildRemovesNothing()
{
    QFETCH(QString, page);
    QFETCH(int, entries);
    loadSizedGallery();
    if (QTest::currentTestFailed())
        return;
    // The page moves on while the question is open, and its completion
    // rebuilds the list; the caption the user saw is stale by then.
    QStringList rebuilt;
    // Runs while the question is open: another page completes and rebuilds the list, and the
    // caption is overwritten so the test can see it is recomputed.
    m_f->messages.duringQuestion = [&] {
        QVERIFY(load(page));
        rebuilt = m_f->entries();
        m_f->w->Frame1[1]->setTitle(u"stale"_s);
    };
    m_f->messages.answerNext(true);
    filter(QSize(200, 200));
    QCOMPARE(m_f->messages.questions, QStringList{u"是否从列表移除3个小于200×200的图片？"_s});
    // The rebuilt list must match the row's count, and the answered yes must remove none of its
    // entries, whether it is shorter or longer than three.
    QCOMPARE(rebuilt.size(), entries);
    QCOMPARE(m_f->entries(), rebuilt);
    // Both pages have no links, so the recomputed caption counts zero links and every rebuilt
    // entry.
    QCOMPARE(m_f->w->Frame1[1]->title(), WindowTexts::remoteCaption(0, entries));
}

void TestDeepHarvest::contextMenu()
{
    QVERIFY(load(u"/gallery.html"_s));
    // Row 1 of the deep gallery is thumb1, after big1; the last action copies that row's address.
    withMenu(1, [](QMenu *menu) {
        QStringList texts;
        for (QAction *action : menu->actions())
            texts << action->text();
        QCOMPARE(texts, (QStringList{u"深度采集（懒加载、高清、大图链接）"_s,
                                     u"自动滚动加载（无限滚动页面）"_s, u"缩略图视图"_s,
                                     u"按尺寸筛选…"_s, u"复制图片地址"_s}));
        QVERIFY(menu->actions().first()->isCheckable());
        menu->actions().last()->trigger();
    });
    // Over empty space the copy item is absent, leaving four actions.
    QCOMPARE(QGuiApplication::clipboard()->text(), url(u"/g/thumb1.jpg"_s));
    // Over no entry there is nothing to copy.
    withMenu(-1, [](QMenu *menu) { QCOMPARE(menu->actions().size(), 4); });
}

QTEST_MAIN(TestDeepHarvest)
#include "tst_deepharvest.moc"
