// The picture list model: its operations, the mode switch and the caption.

#include "core/collect/picturelist.h"
#include "testfiles.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestPictureList : public QObject
{
    Q_OBJECT

private slots:
    void fillFromPage_data();
    void fillFromPage();
    void appendFromPage();
    void modeSwitch();
    void localOperations();
    void recount();
    void pixelSizes();
};

void TestPictureList::fillFromPage_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<int>("linksLength");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("caption"); // empty: left as it was

    QTest::newRow("duplicates without regard to case, first kept")
        << QStringList{u"http://x/A.jpg"_s, u"http://x/b.png"_s, u"http://x/a.JPG"_s} << 12
        << QStringList{u"http://x/A.jpg"_s, u"http://x/b.png"_s}
        << u"[采集图片列表]-共读取到12个链接，有效图片链接2个"_s;
    QTest::newRow("blank page") << QStringList() << 0 << QStringList()
                                << u"[采集图片列表]-共读取到0个链接，有效图片链接0个"_s;
    QTest::newRow("no links collection keeps the caption")
        << QStringList{u"http://x/p.jpg"_s} << -1 << QStringList{u"http://x/p.jpg"_s} << QString();
}

void TestPictureList::fillFromPage()
{
    QFETCH(QStringList, links);
    QFETCH(int, linksLength);
    QFETCH(QStringList, entries);
    QFETCH(QString, caption);
    PictureList list;
    list.fillFromPage({u"old"_s}, 1, u"http://x/old.html"_s);
    const QString before = list.caption();
    list.fillFromPage(links, linksLength, u"http://x/page.html"_s);
    QCOMPARE(list.entries(), entries);
    QCOMPARE(list.rowCount(), int(entries.size()));
    QCOMPARE(list.caption(), caption.isEmpty() ? before : caption);
    QCOMPARE(list.page(), u"http://x/page.html"_s);
    QVERIFY(list.isRemote());
}

void TestPictureList::appendFromPage()
{
    PictureList list;
    list.fillFromPage({u"http://x/1.jpg"_s, u"http://x/2.jpg"_s}, 5, u"http://x/feed"_s);
    list.setPixelSize(0, QSize(10, 20));
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);

    // A later read of the same page: what it still shows and what it shows in
    // another case is known already, its own repeats count once, and what it
    // no longer shows (2.jpg) stays listed.
    const int first = list.appendFromPage(
        {u"http://x/1.JPG"_s, u"http://x/3.jpg"_s, u"http://x/4.jpg"_s, u"http://x/3.jpg"_s}, 9);
    QCOMPARE(first, 2);
    QCOMPARE(list.entries(), (QStringList{u"http://x/1.jpg"_s, u"http://x/2.jpg"_s,
                                          u"http://x/3.jpg"_s, u"http://x/4.jpg"_s}));
    QCOMPARE(list.pixelSize(0), QSize(10, 20));
    QCOMPARE(reset.size(), 0);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(list.caption(), u"[采集图片列表]-滚动加载中，共读取到9个链接，有效图片链接4个"_s);
    QCOMPARE(list.page(), u"http://x/feed"_s);

    // Nothing new: no rows, the caption still counts.
    QCOMPARE(list.appendFromPage({u"http://x/4.jpg"_s}, 11), 4);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(list.caption(), u"[采集图片列表]-滚动加载中，共读取到11个链接，有效图片链接4个"_s);
    // A row removed or a picture found meanwhile still counts as scrolling,
    // until the scroll ends.
    list.remove(3);
    QVERIFY(list.insertFromPage(0, u"http://x/photo/5"_s, QSize(8, 8)));
    QCOMPARE(list.caption(), u"[采集图片列表]-滚动加载中，共读取到11个链接，有效图片链接4个"_s);
    list.endScroll();
    QCOMPARE(list.caption(), u"[采集图片列表]-共读取到11个链接，有效图片链接4个"_s);
    // A new page's list is not being scrolled.
    list.fillFromPage({u"http://x/9.jpg"_s}, 1, u"http://x/other"_s);
    list.recount(list.linksLength());
    QCOMPARE(list.caption(), u"[采集图片列表]-共读取到1个链接，有效图片链接1个"_s);
}

void TestPictureList::modeSwitch()
{
    PictureList list;
    QSignalSpy modes(&list, &PictureList::modeChanged);
    QSignalSpy captions(&list, &PictureList::captionChanged);
    list.fillFromPage({u"http://x/1.jpg"_s}, 3, u"http://x/"_s);
    list.setMode(PictureList::Mode::Remote); // already there: nothing happens
    QCOMPARE(list.count(), 1);
    QCOMPARE(modes.size(), 0);

    list.setMode(PictureList::Mode::Local);
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.caption(), u"[采集图片列表]"_s);
    QCOMPARE(captions.last().first().toString(), u"[采集图片列表]"_s);
    QCOMPARE(modes.size(), 1);
    QVERIFY(list.page().isEmpty());
    // A page that completes in local mode fills the list, the mode stays.
    list.fillFromPage({u"http://x/2.jpg"_s}, 1, u"http://x/"_s);
    QVERIFY(!list.isRemote());
    QCOMPARE(list.count(), 1);
}

void TestPictureList::localOperations()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"sub"_s));
    for (const char *name : {"a.jpg", "sub/b.PNG", "notes.txt"})
        QVERIFY(TestFiles::write(dir.filePath(QString::fromLatin1(name)), "x"));
    PictureList list;
    list.fillFromPage({u"http://x/1.jpg"_s}, 1, u"http://x/"_s);
    QString folder = dir.path();
    list.fillFromFolder(folder);
    QVERIFY(!list.isRemote());
    QCOMPARE(folder, dir.path() + u'/');
    QStringList sorted = list.entries();
    sorted.sort();
    QCOMPARE(sorted, (QStringList{folder + u"a.jpg"_s, folder + u"sub/b.PNG"_s}));
    QCOMPARE(list.caption(), u"[采集图片列表]-共导入2个图片文件"_s);

    list.addFile(u"/pics/c.gif"_s);
    QCOMPARE(list.entryAt(2), std::optional<QString>(u"/pics/c.gif"_s));
    QCOMPARE(list.caption(), u"[采集图片列表]-共导入3个图片文件"_s);
    QVERIFY(list.remove(0));
    QVERIFY(!list.remove(5));
    QCOMPARE(list.entryAt(2), std::nullopt);
    // Clearing keeps the caption until the next count.
    list.clear();
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.caption(), u"[采集图片列表]-共导入3个图片文件"_s);
}

void TestPictureList::recount()
{
    PictureList list;
    list.fillFromPage({u"a"_s, u"b"_s, u"c"_s}, 9, QString());
    list.remove(1);
    list.recount(-1); // the page shown now has no links collection
    QCOMPARE(list.caption(), u"[采集图片列表]-共读取到9个链接，有效图片链接3个"_s);
    list.recount(5);
    QCOMPARE(list.caption(), u"[采集图片列表]-共读取到5个链接，有效图片链接2个"_s);
    list.setMode(PictureList::Mode::Local);
    list.addFile(u"/p/x.jpg"_s);
    list.recount(7);
    QCOMPARE(list.caption(), u"[采集图片列表]-共导入1个图片文件"_s);
}

void TestPictureList::pixelSizes()
{
    PictureList list;
    list.fillFromPage({u"a"_s, u"b"_s}, -1, QString());
    QSignalSpy changed(&list, &PictureList::dataChanged);
    QVERIFY(!list.pixelSize(0).isValid());
    list.setPixelSize(1, QSize(1600, 1200));
    QCOMPARE(list.pixelSize(1), QSize(1600, 1200));
    QCOMPARE(list.data(list.index(1), PictureList::PixelSizeRole).toSize(), QSize(1600, 1200));
    QCOMPARE(changed.size(), 1);
    list.setPixelSize(7, QSize(1, 1)); // past the end: ignored
    list.remove(0);
    QCOMPARE(list.pixelSize(0), QSize(1600, 1200));

    // By entry, also after the list changed under the sizes coming in.
    list.fillFromPage({u"a"_s, u"b"_s, u"c"_s}, -1, QString());
    list.setPixelSizeOf(u"b"_s, QSize(2, 2));
    list.remove(0);
    list.setPixelSizeOf(u"c"_s, QSize(3, 3));
    list.setPixelSizeOf(u"a"_s, QSize(9, 9)); // no longer listed
    QCOMPARE(list.pixelSize(0), QSize(2, 2));
    QCOMPARE(list.pixelSize(1), QSize(3, 3));
    list.addFile(u"/p/x.png"_s); // local mode: a new list
    list.addFile(u"/p/x.png"_s);
    list.addFile(u"/p/y.png"_s);
    list.setPixelSizeOf(u"/p/y.png"_s, QSize(4, 4));
    list.setPixelSizeOf(u"/p/x.png"_s, QSize(5, 5)); // the first of the two
    QCOMPARE(list.pixelSize(0), QSize(5, 5));
    QCOMPARE(list.pixelSize(2), QSize(4, 4));
}

QTEST_GUILESS_MAIN(TestPictureList)
#include "tst_picturelist.moc"
