// Where the links that answer with a picture join the list: at their place
// in the page, whatever the list went through meanwhile.

#include "core/collect/linkcandidates.h"
#include "core/collect/picturelist.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestLinkCandidates : public QObject
{
    Q_OBJECT

private slots:
    void placedInPageOrder();
    void onlyPicturesAndOnlyWhatWasAsked();
    void laterReadsAddTheirCandidates();
};

namespace {

const QSize kBig(1600, 1200);

// The page: a, then a candidate before t1, t1, t1 again in capitals, a
// candidate before t2, t2, and a candidate at the end.
const QStringList kLinks{u"http://x/a.jpg"_s, u"http://x/t1.jpg"_s, u"http://x/T1.JPG"_s,
                         u"http://x/t2.jpg"_s};
const QList<DeepCandidate> kCandidates{
    {u"http://x/p/1"_s, 1}, {u"http://x/p/2"_s, 3}, {u"http://x/p/end"_s, 4}};

} // namespace

void TestLinkCandidates::placedInPageOrder()
{
    PictureList list;
    list.fillFromPage(kLinks, 9, u"http://x/"_s);
    LinkCandidates candidates;
    candidates.reset(kLinks, kCandidates);
    QCOMPARE(candidates.pending(),
             (QStringList{u"http://x/p/1"_s, u"http://x/p/2"_s, u"http://x/p/end"_s}));

    // Answers come in any order; a row the user removed does not move them.
    list.remove(0);
    candidates.answer(list, u"http://x/p/end"_s, kBig);
    candidates.answer(list, u"http://x/p/2"_s, kBig);
    candidates.answer(list, u"http://x/p/1"_s, QSize(10, 20));
    QCOMPARE(list.entries(),
             (QStringList{u"http://x/p/1"_s, u"http://x/t1.jpg"_s, u"http://x/p/2"_s,
                          u"http://x/t2.jpg"_s, u"http://x/p/end"_s}));
    QCOMPARE(list.pixelSize(0), QSize(10, 20));
    QCOMPARE(list.caption(), u"[采集图片列表]-共读取到9个链接，有效图片链接5个"_s);
    QVERIFY(candidates.pending().isEmpty());
}

void TestLinkCandidates::laterReadsAddTheirCandidates()
{
    // A scroll step reads the page again: t1 is still there, t3 is new, and
    // so is the candidate before t3; the ones known already are not asked
    // again, and the new one goes before t3, after all of the first read.
    PictureList list;
    list.fillFromPage(kLinks, 9, u"http://x/"_s);
    LinkCandidates candidates;
    candidates.reset(kLinks, kCandidates);
    candidates.answer(list, u"http://x/p/2"_s, kBig);
    const QStringList second{u"http://x/t1.jpg"_s, u"http://x/t3.jpg"_s};
    list.appendFromPage(second, 11);
    QCOMPARE(candidates.add(second, {{u"http://x/p/1"_s, 0}, {u"http://x/p/3"_s, 1}}),
             QStringList{u"http://x/p/3"_s});
    candidates.answer(list, u"http://x/p/3"_s, kBig);
    candidates.answer(list, u"http://x/p/1"_s, kBig);
    QCOMPARE(list.entries(),
             (QStringList{u"http://x/a.jpg"_s, u"http://x/p/1"_s, u"http://x/t1.jpg"_s,
                          u"http://x/p/2"_s, u"http://x/t2.jpg"_s, u"http://x/p/3"_s,
                          u"http://x/t3.jpg"_s}));
}

void TestLinkCandidates::onlyPicturesAndOnlyWhatWasAsked()
{
    PictureList list;
    list.fillFromPage(kLinks, 9, u"http://x/"_s);
    LinkCandidates candidates;
    // The same address twice is asked once; one already listed (in another
    // letter case) is not listed twice.
    candidates.reset(kLinks,
                     {{u"http://x/p/1"_s, 1}, {u"http://x/p/1"_s, 3}, {u"http://x/A.JPG"_s, 4}});
    QCOMPARE(candidates.pending(), (QStringList{u"http://x/p/1"_s, u"http://x/A.JPG"_s}));
    candidates.answer(list, u"http://x/p/1"_s, QSize()); // a page
    candidates.answer(list, u"http://x/never-asked"_s, kBig);
    candidates.answer(list, u"http://x/A.JPG"_s, kBig);
    QCOMPARE(list.entries(),
             (QStringList{u"http://x/a.jpg"_s, u"http://x/t1.jpg"_s, u"http://x/t2.jpg"_s}));
    QVERIFY(candidates.pending().isEmpty());

    // At most a thousand a page.
    QList<DeepCandidate> many;
    for (int i = 0; i < 1500; ++i)
        many.append({u"http://x/p/"_s + QString::number(i), 0});
    candidates.reset(kLinks, many);
    QCOMPARE(candidates.pending().size(), LinkCandidates::kMaxPerPage);
    QCOMPARE(candidates.pending().last(), u"http://x/p/999"_s);
}

QTEST_GUILESS_MAIN(TestLinkCandidates)
#include "tst_linkcandidates.moc"
