/*
 * Tests DocumentSnapshot, read from a JSON text about a page, and the free functions that take
 * pictures, text and a file name from it. fromJson needs an object with an "e" array listing
 * elements flat, three strings each for tag, href and inner text; without that array the snapshot
 * has no document. A missing or non-numeric "links" leaves linksLength at -1. The element and
 * document helpers build snapshots by hand for PictureLinks and CapturedText, while the deep-link
 * tests feed JSON straight to fromJson.
 */
#include "core/harvest/documentsnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Fields go in the order tag, href, inner text.
DocumentElement element(const QString &tag, const QString &href, const QString &text = {})
{
    return {tag, href, text};
}

// hasDocument must be true, or the functions under test see no elements; no test here reads
// linksLength.
DocumentSnapshot document(const QList<DocumentElement> &all)
{
    DocumentSnapshot snapshot;
    snapshot.hasDocument = true;
    snapshot.all = all;
    snapshot.linksLength = 0;
    return snapshot;
}

} // namespace

class TestDocumentSnapshot : public QObject
{
    Q_OBJECT

private slots:
    void fromJson_data();
    void fromJson();
    void fromJsonReadsElementsInOrder();
    void pictureLinks_data();
    void pictureLinks();
    void capturedText_data();
    void capturedText();
    void cleanedTitle_data();
    void cleanedTitle();
    void deepLinksAndLoadedSizes();
};

void TestDocumentSnapshot::fromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("hasDocument");
    QTest::addColumn<int>("elements");
    QTest::addColumn<int>("linksLength");

    // Anything that is not an object holding an "e" array gives an empty snapshot: no document, no
    // elements, linksLength -1.
    QTest::newRow("empty") << QByteArray() << false << 0 << -1;
    QTest::newRow("not json") << "{\"e\":["_ba << false << 0 << -1;
    QTest::newRow("array") << "[1,2]"_ba << false << 0 << -1;
    QTest::newRow("string") << "\"x\""_ba << false << 0 << -1;
    QTest::newRow("no elements") << "{\"links\":3}"_ba << false << 0 << -1;
    QTest::newRow("elements not an array") << "{\"e\":5,\"links\":3}"_ba << false << 0 << -1;
    // An empty "e" array still counts as a document.
    QTest::newRow("empty document") << "{\"e\":[],\"links\":0}"_ba << true << 0 << 0;
    QTest::newRow("no links collection") << "{\"e\":[\"HTML\",\"\",\"\"]}"_ba << true << 1 << -1;
    QTest::newRow("links not a number")
        << "{\"e\":[\"HTML\",\"\",\"\"],\"links\":\"7\"}"_ba << true << 1 << -1;
    // Four strings make one whole element plus one left over, which is dropped: 4 / 3 = 1 element.
    QTest::newRow("trailing partial element")
        << "{\"e\":[\"HTML\",\"\",\"\",\"BODY\"],\"links\":2}"_ba << true << 1 << 2;
}

void TestDocumentSnapshot::fromJson()
{
    QFETCH(QByteArray, json);
    const DocumentSnapshot snapshot = DocumentSnapshot::fromJson(json);
    QTEST(snapshot.hasDocument, "hasDocument");
    QTEST(int(snapshot.all.size()), "elements");
    QTEST(snapshot.linksLength, "linksLength");
}

void TestDocumentSnapshot::fromJsonReadsElementsInOrder()
{
    // QJsonDocument does the escaping of the Chinese text and the line break, so the readback
    // shows each field lands in its own member.
    QJsonObject object;
    object.insert("url"_L1, "http://x.test/a"_L1);
    object.insert("title"_L1, u"标题 one"_s);
    object.insert("links"_L1, 12);
    object.insert("active"_L1, "http://x.test/next"_L1);
    object.insert("e"_L1, QJsonArray{"HTML"_L1, ""_L1, ""_L1, "IMG"_L1, "http://x.test/p.jpg"_L1,
                                     ""_L1, "P"_L1, ""_L1, u"第一\n段"_s});
    const DocumentSnapshot snapshot =
        DocumentSnapshot::fromJson(QJsonDocument(object).toJson(QJsonDocument::Compact));
    QVERIFY(snapshot.hasDocument);
    QCOMPARE(snapshot.url, "http://x.test/a"_L1);
    QCOMPARE(snapshot.title, u"标题 one"_s);
    QCOMPARE(snapshot.linksLength, 12);
    QCOMPARE(snapshot.activeHref, "http://x.test/next"_L1);
    // Nine strings in "e" give three elements, in order.
    QCOMPARE(snapshot.all.size(), 3);
    QCOMPARE(snapshot.all[1].tagName, "IMG"_L1);
    QCOMPARE(snapshot.all[1].href, "http://x.test/p.jpg"_L1);
    QCOMPARE(snapshot.all[2].innerText, u"第一\n段"_s);
}

void TestDocumentSnapshot::pictureLinks_data()
{
    QTest::addColumn<QList<DocumentElement>>("all");
    QTest::addColumn<QStringList>("links");

    // The tag is compared without regard to case but must be exactly IMG; nothing is asked of the
    // link's ending.
    QTest::newRow("only img elements, any case")
        << QList{element("IMG", "http://a/1.jpg"), element("A", "http://a/2.jpg"),
                 element("img", "http://a/3.png"), element("iMg", "http://a/4")}
        << QStringList{"http://a/1.jpg", "http://a/3.png", "http://a/4"};
    // Only spaces are trimmed; a tab or line break stays part of the link.
    QTest::newRow("spaces trimmed, nothing else")
        << QList{element("IMG", "  http://a/1.jpg?x=Y  "), element("IMG", "\thttp://a/2.jpg\n")}
        << QStringList{"http://a/1.jpg?x=Y", "\thttp://a/2.jpg\n"};
    // Empty and all-space links are dropped, and so is one ending in a slash, even with spaces
    // after the slash.
    QTest::newRow("empty, blank and folder links dropped")
        << QList{element("IMG", ""), element("IMG", "   "), element("IMG", "http://a/b/"),
                 element("IMG", "http://a/b/  "), element("IMG", "http://a/b/c.gif")}
        << QStringList{"http://a/b/c.gif"};
    // Links are not deduplicated, even when equal, and each keeps its place.
    QTest::newRow("duplicates and case variants kept in order")
        << QList{element("IMG", "http://a/X.jpg"), element("IMG", "http://a/x.jpg"),
                 element("IMG", "http://a/X.jpg")}
        << QStringList{"http://a/X.jpg", "http://a/x.jpg", "http://a/X.jpg"};
    QTest::newRow("no test on the extension")
        << QList{element("IMG", "data:image/png;base64,AAAA"), element("IMG", "javascript:void(0)")}
        << QStringList{"data:image/png;base64,AAAA", "javascript:void(0)"};
    QTest::newRow("image-like tags are not img")
        << QList{element("IMAGE", "http://a/1.jpg"), element("IMG2", "http://a/2.jpg")}
        << QStringList{};
}

void TestDocumentSnapshot::pictureLinks()
{
    QFETCH(QList<DocumentElement>, all);
    QTEST(PictureLinks(document(all)), "links");
}

void TestDocumentSnapshot::capturedText_data()
{
    QTest::addColumn<QList<DocumentElement>>("all");
    QTest::addColumn<QString>("text");

    QTest::newRow("none") << QList{element("DIV", "", "text")} << QString();
    // Only H1, P and SPAN texts are taken, in document order, each followed by CR LF; the text
    // itself is not trimmed.
    QTest::newRow("h1, p, span in order, any case")
        << QList{element("H1", "", "Title"), element("div", "", "skip"), element("p", "", " a "),
                 element("SPAN", "", u"乙"_s)}
        << u"Title\r\n a \r\n乙\r\n"_s;
    // A text of spaces only, or an empty one, adds nothing, not even a line break.
    QTest::newRow("spaces only is empty")
        << QList{element("P", "", "   "), element("P", "", "")} << QString();
    // The tab is kept with its own line end; the lone LF becomes CR LF and then gets a line end
    // too, giving two CR LF.
    QTest::newRow("tabs and line breaks count")
        << QList{element("P", "", "\t"), element("SPAN", "", "\n")} << u"\t\r\n\r\n\r\n"_s;
    // Text that is found both in a P and in a span inside it is written twice.
    QTest::newRow("nested span twice")
        << QList{element("P", "", "one two"), element("SPAN", "", "two")}
        << u"one two\r\ntwo\r\n"_s;
    QTest::newRow("line breaks become CR LF")
        << QList{element("P", "", "a\nb\r\nc")} << u"a\r\nb\r\nc\r\n"_s;
    QTest::newRow("h2 is not captured") << QList{element("H2", "", "x")} << QString();
}

void TestDocumentSnapshot::capturedText()
{
    QFETCH(QList<DocumentElement>, all);
    QTEST(CapturedText(document(all)), "text");
    // A default snapshot, without a document, gives an empty string.
    QCOMPARE(CapturedText(DocumentSnapshot()), QString());
}

void TestDocumentSnapshot::cleanedTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("cleaned");

    // An empty or all-space title falls back to "temp", yet one of punctuation only gives an empty
    // string and no fallback.
    QTest::newRow("empty") << QString() << "temp";
    QTest::newRow("spaces only") << "    "
                                 << "temp";
    // Spaces and ASCII punctuation are removed; letters, digits and non-ASCII characters are kept.
    QTest::newRow("words with space, colon, slash, question mark") << "News: today/tomorrow? now"
                                                                   << "Newstodaytomorrownow";
    QTest::newRow("punctuation only") << "!?.:/"
                                      << "";
    // DEL goes along with every ASCII punctuation mark, leaving nothing.
    QTest::newRow("all ASCII punctuation and DEL")
        << QString::fromLatin1("!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~\x7f") << "";
    QTest::newRow("letters and digits stay") << "  Abc 123 xyZ "
                                             << "Abc123xyZ";
    QTest::newRow("full-width punctuation stays")
        << u"标题：副标题，好！"_s << u"标题：副标题，好！"_s;
    // With dots and slashes gone, the result can never name a parent folder.
    QTest::newRow("dot dot cannot climb") << "../../etc/passwd"
                                          << "etcpasswd";
    QTest::newRow("control characters go") << QString::fromLatin1("a\tb\x01"
                                                                  "c")
                                           << "abc";
    // The non-breaking space is not ASCII and so survives.
    QTest::newRow("non-breaking space stays") << u"a\u00a0b"_s << u"a\u00a0b"_s;
}

void TestDocumentSnapshot::cleanedTitle()
{
    QFETCH(QString, title);
    QTEST(CleanedTitle(title), "cleaned");
}

void TestDocumentSnapshot::deepLinksAndLoadedSizes()
{
    // Of the "sz" values only a.png at 640 by 480 becomes a size; the entry with a zero width and
    // the values after it give none, and with no "deep" key hasDeepLinks stays false.
    const DocumentSnapshot plain = DocumentSnapshot::fromJson(
        R"({"e":[],"sz":["http://x/a.png",640,480,"http://x/b.png",0,5,7,"http://x/c.png"]})");
    QVERIFY(!plain.hasDeepLinks);
    QCOMPARE(plain.loadedSizes.size(), 1);
    QCOMPARE(plain.loadedSizes.first().first, u"http://x/a.png"_s);
    QCOMPARE(plain.loadedSizes.first().second, QSize(640, 480));

    // Trace of "deep": big.jpg is trimmed and kept, the folder link and the empty string are
    // dropped, 7 and -1 name no element, 0.5 and true are not whole numbers, a.jpg is kept, and 0
    // and 1 stand for e0.jpg and e1.html.
    const DocumentSnapshot deep = DocumentSnapshot::fromJson(
        R"({"e":["IMG","http://x/e0.jpg","","A","http://x/e1.html",""],)"
        R"("deep":[" http://x/big.jpg ","http://x/",7,-1,0.5,"","http://x/a.jpg",0,1,true]})");
    QVERIFY(deep.hasDeepLinks);
    // A number names an element of the page, whose address it stands for;
    // one that names none is left out.
    QCOMPARE(DeepPictureLinks(deep), (QStringList{u"http://x/big.jpg"_s, u"http://x/a.jpg"_s,
                                                  u"http://x/e0.jpg"_s, u"http://x/e1.html"_s}));
    // A list of plain entries holds no candidates.
    QVERIFY(DeepCandidates(deep).isEmpty());

    // A candidate's place counts the entries before it, not the addresses
    // left out ("http://x/", "").
    const DocumentSnapshot candidates = DocumentSnapshot::fromJson(
        R"({"e":[],"deep":[["http://x/first"],"http://x/a.jpg","http://x/",["http://x/p/1"],)"
        R"("","http://x/t1.jpg",[" http://x/p/2 "],["http://x/dir/"],[7],["http://x/last"]]})");
    // Candidates add nothing to the picture list, which keeps only the plain addresses a.jpg and
    // t1.jpg.
    QCOMPARE(DeepPictureLinks(candidates),
             (QStringList{u"http://x/a.jpg"_s, u"http://x/t1.jpg"_s}));
    QStringList seen;
    for (const DeepCandidate &candidate : DeepCandidates(candidates))
        seen << candidate.address + u'@' + QString::number(candidate.place);
    // p/1 is at 1 because only a.jpg came before it; p/2 and last both follow a.jpg and t1.jpg and
    // so are at 2.
    QCOMPARE(seen, (QStringList{u"http://x/first@0"_s, u"http://x/p/1@1"_s, u"http://x/p/2@2"_s,
                                u"http://x/last@2"_s}));
}

QTEST_GUILESS_MAIN(TestDocumentSnapshot)
#include "tst_documentsnapshot.moc"
