// The scrolling harvest on the real window and engine: feeds made with the
// lazy-loading, infinite-scroll and virtual-list scripts that sites ship,
// listed whole; its bounds, and everything that ends it.

#include "core/base/windowtexts.h"
#include "feedpages.h"
#include "httpserver.h"
#include "testfiles.h"
#include "window/pictures/scrollharvest.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The time allowed for a single page load or a single wait on a signal.
constexpr int PageWait = 20000;
// A whole scroll of the feeds here: a dozen steps of at least half a second.
constexpr int ScrollWait = 60000;

// Where the page (or the box its list scrolls in) stands.
const QString kScrolled = u"(function () {"
                          "  var list = document.getElementById('list');"
                          "  return window.scrollY + (list ? list.scrollTop : 0);"
                          "})()"_s;

// The list's pictures in order of their addresses; the lazy loader's
// placeholder, which the plain harvest lists too, left out.
QStringList sorted(QStringList entries)
{
    // Entries starting with "data:" are removed before sorting, so the placeholder picture does
    // not count.
    entries.removeIf([](const QString &entry) { return entry.startsWith(u"data:"_s); });
    entries.sort();
    return entries;
}

// The ways a running scroll can be stopped, one data row each in endings.
enum class Ending
{
    Esc,
    Untick,
    Visit,
    Completion
};

} // namespace

// Registered so Ending can be used as a QTest data column and read back with QFETCH.
Q_DECLARE_METATYPE(Ending)

class TestScrollHarvest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void feeds_data();
    void feeds();
    void tickingScrollsAtOnceAndPersists();
    void endlessFeedStopsAtItsBounds_data();
    void endlessFeedStopsAtItsBounds();
    void endings_data();
    void endings();

private:
    bool load(const QString &path);
    // Ticks or unticks the menu's scrolling item.
    void toggleScrolling();
    // Looks up the harvest by type among the main window's children on every call.
    ScrollHarvest *scroll() const { return m_f->main->findChild<ScrollHarvest *>(); }
    // The title of the list's group box, which shows the caption the tests compare.
    QString caption() const { return m_f->w->Frame1[1]->title(); }
    QString url(const QString &path) const { return m_server.url(path); }

    // The server runs for the whole test case. The window fixture is rebuilt for each test.
    HttpServer m_server;
    std::unique_ptr<WindowFixture> m_f;
};

void TestScrollHarvest::initTestCase()
{
    // Started once, with every feed page registered before any test loads one.
    QVERIFY(m_server.start());
    FeedPages::serve(m_server);
}

void TestScrollHarvest::init()
{
    m_f = std::make_unique<WindowFixture>();
    // info.ini is written before loading, so the window starts with scrolling ticked.
    TestFiles::write(m_f->folder() + u"info.ini"_s, "[SETUP]\r\nweb_home=1\r\nscroll=1\r\n");
    // The spy is created before load, so the blank page's completion cannot be missed.
    QSignalSpy blank(m_f->w->WebBrowser1, &WebBrowser::DocumentComplete);
    m_f->load();
    QVERIFY(blank.wait(PageWait));
    // The blank page scrolls too, briefly: it is over before the tests begin.
    QSignalSpy finished(scroll(), &ScrollHarvest::finished);
    // If the blank page's scroll is still running, the test waits for it to finish so that it does
    // not overlap the test's own page.
    QVERIFY(!scroll()->isActive() || finished.wait(PageWait));
    m_f->w->WebBrowser1->setVisible(true);
}

void TestScrollHarvest::cleanup()
{
    m_f.reset();
}

bool TestScrollHarvest::load(const QString &path)
{
    return m_f->visit(url(path), PageWait);
}

void TestScrollHarvest::toggleScrolling()
{
    // The menu text is checked before item 1 is triggered, so a reordered menu fails here instead
    // of silently toggling another item.
    QVERIFY(m_f->withListMenu(-1, [](QMenu *menu) {
        QCOMPARE(menu->actions().at(1)->text(), u"自动滚动加载（无限滚动页面）"_s);
        menu->actions().at(1)->trigger();
    }));
}

void TestScrollHarvest::feeds_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("three pages of lazy pictures: all of them")
        << "/feed/1" << true << FeedPages::threePageFeed(m_server);
    QTest::newRow("a virtual list that drops what scrolled away: all of it")
        << "/virtual.html" << true << FeedPages::virtualList(m_server);
    // The entries column is not used for this row; only the count against the page's images is
    // checked.
    QTest::newRow("not ticked: the rows the list holds at first")
        << "/virtual.html" << false << QStringList();
}

void TestScrollHarvest::feeds()
{
    QFETCH(QString, page);
    QFETCH(bool, ticked);
    QFETCH(QStringList, entries);
    // Unticking happens before the page loads, so no scroll starts for it.
    if (!ticked)
        toggleScrolling();
    QSignalSpy finished(scroll(), &ScrollHarvest::finished);
    QSignalSpy read(scroll(), &ScrollHarvest::pageRead);
    QStringList captions;
    connect(&m_f->list(), &PictureList::captionChanged, this,
            [&](const QString &text) { captions.append(text); });
    // Input goes where it is sent while the page scrolls: nothing holds it.
    connect(scroll(), &ScrollHarvest::pageRead, this, [&] {
        QTest::keyClicks(m_f->w->Combo1, u"x"_s);
        QCOMPARE(m_f->pointer.MousePointer(), 0);
    });

    QVERIFY(load(page));
    if (ticked)
        QVERIFY(finished.wait(ScrollWait));
    else
        QVERIFY(!scroll()->isActive());
    if (!ticked) {
        // Without scrolling, the list holds exactly the images the page has at first, and that is
        // fewer than the 36 a full scroll gathers.
        const int rows = m_f->w->WebBrowser1->evaluate(u"document.images.length"_s).toInt();
        QCOMPARE(m_f->list().count(), rows);
        QCOMPARE_LT(rows, 36);
        return;
    }
    QCOMPARE(sorted(m_f->entries()), sorted(entries));
    QCOMPARE(m_f->w->Combo1->currentText().size(), read.size());
    const int count = m_f->list().count();
    // The captions seen during the scroll must include the scrolling caption for the final counts.
    // On failure, every caption seen is printed.
    QVERIFY2(captions.contains(WindowTexts::scrollCaption(m_f->list().linksLength(), count)),
             qPrintable(captions.join(u'\n')));
    // Once the scroll has finished, the caption returns to the normal remote caption.
    QCOMPARE(caption(), WindowTexts::remoteCaption(m_f->list().linksLength(), count));
    // The page, or its scrolling box, is scrolled back to the top after the harvest. This is
    // retried because it may lag behind finished.
    QTRY_COMPARE_WITH_TIMEOUT(m_f->w->WebBrowser1->evaluate(kScrolled).toInt(), 0, PageWait);
    if (page == u"/virtual.html"_s)
        QCOMPARE_LT(m_f->w->WebBrowser1->evaluate(u"document.images.length"_s).toInt(), 36);
}

void TestScrollHarvest::tickingScrollsAtOnceAndPersists()
{
    toggleScrolling(); // off
    QVERIFY(load(u"/feed/1"_s));
    QVERIFY(!scroll()->isActive());
    // Without scrolling, at most the first page's 12 pictures are listed.
    QCOMPARE_LE(sorted(m_f->entries()).size(), 12);

    QSignalSpy finished(scroll(), &ScrollHarvest::finished);
    // Ticking starts a scroll on the page already shown, without loading it again.
    toggleScrolling(); // on: the page shown now scrolls
    QVERIFY(scroll()->isActive());
    QVERIFY(finished.wait(ScrollWait));
    QCOMPARE(sorted(m_f->entries()), sorted(FeedPages::threePageFeed(m_server)));

    // The window's state at closing is what info.ini keeps (it held "1").
    toggleScrolling(); // off
    m_f->main->close();
    const QString ini = QString::fromUtf8(TestFiles::read(m_f->folder() + u"info.ini"_s));
    QVERIFY2(ini.contains(u"\r\nscroll=0\r\n"_s), qPrintable(ini));
}

void TestScrollHarvest::endlessFeedStopsAtItsBounds_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<int>("milliseconds");
    // Each row bounds one way and leaves the other loose: 4 steps with ten minutes, or 1.5 seconds
    // with 300 steps.
    QTest::newRow("steps") << 4 << 600000;
    QTest::newRow("time") << 300 << 1500;
}

void TestScrollHarvest::endlessFeedStopsAtItsBounds()
{
    QFETCH(int, steps);
    QFETCH(int, milliseconds);
    scroll()->setBounds(steps, milliseconds);
    QSignalSpy finished(scroll(), &ScrollHarvest::finished);
    QSignalSpy read(scroll(), &ScrollHarvest::pageRead);
    QVERIFY(load(u"/endless/1"_s));
    QVERIFY(finished.wait(ScrollWait));
    // The number of reads stays at or below the step bound. In the time row, the 1.5-second limit
    // ends the scroll first.
    QCOMPARE_LE(read.size(), steps);
    // More than 12 entries shows the scroll went past the first page before the bound stopped it.
    QCOMPARE_GT(m_f->list().count(), 12);
    QCOMPARE(caption(), WindowTexts::remoteCaption(m_f->list().linksLength(), m_f->list().count()));
    QTRY_COMPARE_WITH_TIMEOUT(m_f->w->WebBrowser1->evaluate(kScrolled).toInt(), 0, PageWait);
}

void TestScrollHarvest::endings_data()
{
    QTest::addColumn<Ending>("ending");
    QTest::newRow("Esc, without a question") << Ending::Esc;
    QTest::newRow("unticked") << Ending::Untick;
    QTest::newRow("a visit") << Ending::Visit;
    QTest::newRow("another page's completion") << Ending::Completion;
}

void TestScrollHarvest::endings()
{
    QFETCH(Ending, ending);
    QSignalSpy finished(scroll(), &ScrollHarvest::finished);
    QSignalSpy read(scroll(), &ScrollHarvest::pageRead);
    QVERIFY(load(u"/endless/1"_s));
    // The test waits for the first read, so the ending cases below interrupt a scroll that is
    // already running.
    QVERIFY(read.wait(PageWait));
    QVERIFY(scroll()->isActive());
    switch (ending) {
    case Ending::Esc:
        QTest::keyClick(m_f->main.get(), Qt::Key_Escape);
        break;
    case Ending::Untick:
        toggleScrolling();
        break;
    case Ending::Visit:
        m_f->w->Combo1->setEditText(url(u"/virtual.html"_s));
        // A visit made through the address box and the open button.
        m_f->w->CmdOpen->click();
        break;
    case Ending::Completion:
        // The browser is navigated directly. The test then waits until the list's first entry is a
        // row of the new page, which shows the other page's completion was handled.
        m_f->w->WebBrowser1->Navigate(url(u"/virtual.html"_s));
        QTRY_VERIFY_WITH_TIMEOUT(m_f->entries().value(0).contains(u"row-"_s), PageWait);
        break;
    }
    // By this point the harvest has reported finished exactly once, whichever way it was ended.
    QCOMPARE(finished.size(), 1);
    QVERIFY(m_f->messages.questions.isEmpty());
    const int count = m_f->list().count();
    // Only Esc and unticking stay on the endless page, so only they get the checks that the page
    // is left at rest.
    if (ending == Ending::Esc || ending == Ending::Untick) {
        QVERIFY(!scroll()->isActive());
        QCOMPARE(caption(), WindowTexts::remoteCaption(m_f->list().linksLength(), count));
        QTRY_COMPARE_WITH_TIMEOUT(m_f->w->WebBrowser1->evaluate(kScrolled).toInt(), 0, PageWait);
        // Nothing more joins the list.
        QSignalSpy grew(&m_f->list(), &QAbstractItemModel::rowsInserted);
        // For 1.5 seconds no further read arrives and no rows are added to the list.
        QVERIFY(!read.wait(1500));
        QCOMPARE(grew.size(), 0);
    }
}

QTEST_MAIN(TestScrollHarvest)
#include "tst_scrollharvest.moc"
