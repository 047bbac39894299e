/*
 * Tests the core string, number, path and timing helpers under QtTest, with no GUI. Most helpers
 * are checked in pairs: a *_data slot fills a table of rows, and the matching slot fetches each
 * row and compares the helper's result, so a new case needs only a new row. RemoveDuplicates is
 * also checked against pairwiseRemoveDuplicates on seeded random input. The path helpers run
 * against real folders inside a QTemporaryDir. Delay is checked through a posted event and a
 * running timer.
 */
#include "core/base/utils.h"
#include "core/platform/toolfolder.h"
#include "pairwisededup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// "a|b|c" as a list, so tables stay one row per case.
QStringList list(const char16_t *entries)
{
    // Splitting keeps empty pieces, so u"|a|" gives three entries, the first and the last empty,
    // and an empty string gives one empty entry rather than an empty list.
    return QString::fromUtf16(entries).split(u'|');
}

// Counts QEvent::User events and accepts them, so the Delay tests can see whether a posted event
// was dispatched; every other event goes on to QObject::event.
class EventCounter : public QObject
{
public:
    int count = 0;

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User) {
            ++count;
            return true;
        }
        return QObject::event(e);
    }
};

} // namespace

class TestUtils : public QObject
{
    Q_OBJECT

private slots:
    void formatSize_data();
    void formatSize();
    void countOccurrences_data();
    void countOccurrences();
    void countOccurrencesEmptyNeedle();
    void removeDuplicates_data();
    void removeDuplicates();
    void removeDuplicatesMatchesPairwiseLoop();
    void trimAtNul_data();
    void trimAtNul();
    void extensionKey_data();
    void extensionKey();
    void numberedName_data();
    void numberedName();
    void roundHalfEven_data();
    void roundHalfEven();
    void resolveAppPathWritable();
    void resolveAppPathReadOnly();
    void appPathEndsInSlash();
    void toolFiles_data();
    void toolFiles();
    void delayZeroHandlesNothing();
    void delayKeepsEventsFlowing();
};

// The rows pin half-to-even rounding and the change of unit. 1048063 bytes is 1023.499 KB and
// stays 1023KB. 1048064 bytes is exactly 1023.5 KB, rounds to the even 1024 and is shown as 1MB.
// GB is the largest unit, so one TB reads 1024GB.
void TestUtils::formatSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "0KB";
    QTest::newRow("half a KB rounds down to even") << qint64(512) << "0KB";
    QTest::newRow("one KB") << qint64(1024) << "1KB";
    QTest::newRow("1.5 KB rounds up to even") << qint64(1536) << "2KB";
    QTest::newRow("2.5 KB rounds down to even") << qint64(2560) << "2KB";
    QTest::newRow("largest KB") << qint64(1048063) << "1023KB";
    QTest::newRow("1023.5 KB becomes 1 MB") << qint64(1048064) << "1MB";
    QTest::newRow("one MB") << qint64(1048576) << "1MB";
    QTest::newRow("1.5 MB") << qint64(1572864) << "2MB";
    QTest::newRow("2.5 MB") << qint64(2621440) << "2MB";
    QTest::newRow("one GB") << qint64(1073741824) << "1GB";
    QTest::newRow("beyond 32 bits") << qint64(5) * 1073741824 << "5GB";
    QTest::newRow("one TB") << qint64(1099511627776) << "1024GB";
    // 2^63 - 1 bytes is just under 2^33 GB, so it rounds up to 8589934592GB.
    QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << "8589934592GB";
    QTest::newRow("negative") << qint64(-1536) << "-2KB";
    QTest::newRow("negative half") << qint64(-2560) << "-2KB";
    // Negative counts never leave KB: -1048576 bytes is -1024 KB and is shown in that unit.
    QTest::newRow("negative MB stays KB") << qint64(-1048576) << "-1024KB";
    // -2^63 bytes divides to exactly -2^53 KB; it is the one qint64 value whose negation does not
    // fit in qint64.
    QTest::newRow("smallest count") << std::numeric_limits<qint64>::min() << "-9007199254740992KB";
}

void TestUtils::formatSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(FormatSize(bytes), text);
}

void TestUtils::countOccurrences_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<int>("count");
    QTest::newRow("slashes") << "x/y/z.jpg"
                             << "/" << 2;
    // Matches are counted without overlap, the search going on after each hit, so "aaa" holds one
    // "aa" and "aaaa" holds two.
    QTest::newRow("no overlap") << "aaa"
                                << "aa" << 1;
    QTest::newRow("back to back") << "aaaa"
                                  << "aa" << 2;
    QTest::newRow("empty text") << ""
                                << "/" << 0;
    QTest::newRow("case-sensitive") << "AaA"
                                    << "a" << 1;
    QTest::newRow("address") << "http://a.b/c/d.png"
                             << "/" << 4;
}

void TestUtils::countOccurrences()
{
    QFETCH(QString, text);
    QFETCH(QString, needle);
    QFETCH(int, count);
    QCOMPARE(CountOccurrences(text, needle), count);
}

void TestUtils::countOccurrencesEmptyNeedle()
{
    // An empty needle throws std::invalid_argument whether or not the text is empty.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CountOccurrences(u"abc"_s, QString()));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, CountOccurrences(QString(), QString()));
}

void TestUtils::removeDuplicates_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QStringList>("result");
    // Flag 0 compares without case and any other flag compares exactly; in both, the first
    // spelling met is kept and the order is preserved.
    QTest::newRow("flag 0 ignores case") << list(u"A|b|a|B|c") << 0 << list(u"A|b|c");
    QTest::newRow("flag 1 exact") << list(u"A|b|a|B|c") << 1 << list(u"A|b|a|B|c");
    QTest::newRow("other flag exact") << list(u"x|X|x") << 7 << list(u"x|X");
    QTest::newRow("empty") << QStringList() << 0 << QStringList();
    QTest::newRow("single") << list(u"a") << 0 << list(u"a");
    QTest::newRow("runs and gaps") << list(u"u|u|v|U|w|v") << 0 << list(u"u|v|w");
    QTest::newRow("addresses") << list(u"http://h/A.JPG|http://h/a.jpg|http://h/b.jpg") << 0
                               << list(u"http://h/A.JPG|http://h/b.jpg");
    // The two Greek spellings fold to one entry, but the expected result keeps both Straße and
    // STRASSE.
    QTest::newRow("non-latin case")
        << list(u"ΣΟΦΊΑ|σοφία|Straße|STRASSE") << 0 << list(u"ΣΟΦΊΑ|Straße|STRASSE");
    // "|a|" is three entries; the two empty ones are duplicates of each other, so only the first
    // remains.
    QTest::newRow("empty entries") << list(u"|a|") << 0 << list(u"|a");
}

void TestUtils::removeDuplicates()
{
    QFETCH(QStringList, entries);
    QFETCH(int, flag);
    QFETCH(QStringList, result);
    QCOMPARE(RemoveDuplicates(entries, flag), result);
    // Every row also runs the pairwise reference, so the table and the reference cannot drift
    // apart.
    QCOMPARE(pairwiseRemoveDuplicates(entries, flag), result);
}

void TestUtils::removeDuplicatesMatchesPairwiseLoop()
{
    // Letters whose case variants fold together in less obvious ways: final
    // sigma, long s, capital sharp s, the Kelvin sign and dotted/dotless i.
    const QString alphabet = u"aAbBsSſßẞσςΣkKKiIİıéÉ/.0"_s;
    // A fixed seed gives the same 20 lists of 600 entries on every run, so a mismatch can be
    // reproduced.
    QRandomGenerator random(20180306);
    for (int round = 0; round < 20; ++round) {
        QStringList entries;
        for (int n = 0; n < 600; ++n) {
            QString entry;
            // bounded(1, 4) excludes 4, giving entries of one to three characters from a small
            // alphabet, so duplicates and case variants are frequent.
            const int length = random.bounded(1, 4);
            for (int c = 0; c < length; ++c)
                entry += alphabet[random.bounded(int(alphabet.size()))];
            entries.append(entry);
        }
        // The case-insensitive flag and the exact flag are each compared with the reference.
        for (int flag : {0, 1}) {
            const QStringList expected = pairwiseRemoveDuplicates(entries, flag);
            QCOMPARE(RemoveDuplicates(entries, flag), expected);
        }
    }
}

void TestUtils::trimAtNul_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    // The _s literal keeps the embedded NUL and the characters after it; only the part before the
    // first NUL must remain.
    QTest::newRow("cut at NUL") << QString(u"abc\0xyz"_s) << "abc";
    QTest::newRow("no NUL") << "abc"
                            << "abc";
    QTest::newRow("leading NUL") << QString(u"\0abc"_s) << "";
    QTest::newRow("first of several") << QString(u"a\0b\0c"_s) << "a";
    QTest::newRow("empty") << ""
                           << "";
}

void TestUtils::trimAtNul()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QCOMPARE(TrimAtNul(text), result);
}

void TestUtils::extensionKey_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("key");
    // The key is the last three characters in lower case, wherever the dot is: "a.JPEG" gives
    // "peg", a query gives its tail, and a path shorter than three characters is returned whole.
    QTest::newRow("jpeg") << "/pics/a.JPEG"
                          << "peg";
    QTest::newRow("png") << "http://h/x.Png"
                         << "png";
    QTest::newRow("short") << "ab"
                           << "ab";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("query") << "http://h/img?id=GIF"
                           << "gif";
}

void TestUtils::extensionKey()
{
    QFETCH(QString, path);
    QFETCH(QString, key);
    QCOMPARE(ExtensionKey(path), key);
}

void TestUtils::numberedName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("numbered");
    // The number goes before the last dot of the part ahead of any '?'. The query is copied
    // unchanged, so dots inside it are ignored. With no dot, the number goes at the end of that
    // part.
    QTest::newRow("extension") << "large.jpg" << 2 << "large (2).jpg";
    QTest::newRow("last dot") << "a.b.png" << 3 << "a.b (3).png";
    QTest::newRow("query") << "large.jpg?token=a.b" << 2 << "large (2).jpg?token=a.b";
    QTest::newRow("no dot") << "photo" << 2 << "photo (2)";
    QTest::newRow("no dot, query") << "photo?id=5.jpg" << 4 << "photo (4)?id=5.jpg";
    // A leading dot counts as the extension dot, leaving an empty stem before " (2)".
    QTest::newRow("dot first") << ".hidden" << 2 << " (2).hidden";
    QTest::newRow("query only") << "?x" << 2 << " (2)?x";
}

void TestUtils::numberedName()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, numbered);
    QCOMPARE(NumberedName(name, n), numbered);
}

void TestUtils::roundHalfEven_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<qint64>("result");
    QTest::newRow("0.5") << 0.5 << qint64(0);
    QTest::newRow("1.5") << 1.5 << qint64(2);
    QTest::newRow("2.5") << 2.5 << qint64(2);
    QTest::newRow("0.51") << 0.51 << qint64(1);
    QTest::newRow("-0.5") << -0.5 << qint64(0);
    QTest::newRow("-1.5") << -1.5 << qint64(-2);
    // NaN gives 0, and values beyond the qint64 range give the nearest qint64 limit.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << qint64(0);
    QTest::newRow("huge") << 1e300 << std::numeric_limits<qint64>::max();
    QTest::newRow("-huge") << -1e300 << std::numeric_limits<qint64>::min();
}

void TestUtils::roundHalfEven()
{
    QFETCH(double, value);
    QFETCH(qint64, result);
    QCOMPARE(RoundHalfEven(value), result);
}

void TestUtils::resolveAppPathWritable()
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(u"bin"_s);
    const QString data = dir.filePath(u"data/gleanfold"_s);
    QVERIFY(QDir().mkpath(exe));
    // A writable executable folder is used as it is, with exactly one slash at the end whether or
    // not one was passed, and the data folder is never created.
    QCOMPARE(ResolveAppPath(exe, data), exe + u'/');
    QCOMPARE(ResolveAppPath(exe + u'/', data), exe + u'/');
    QVERIFY(!QFileInfo::exists(data));
}

void TestUtils::resolveAppPathReadOnly()
{
    QTemporaryDir dir;
    const QString exe = dir.filePath(u"bin"_s);
    const QString data = dir.filePath(u"data/gleanfold"_s);
    QVERIFY(QDir().mkpath(exe));
    // Owner read and execute without write makes the folder unwritable for an ordinary user.
    QVERIFY(QFile::setPermissions(exe, QFile::ReadOwner | QFile::ExeOwner));
    // The guard gives write permission back on every exit, including QSKIP and a failed check, so
    // QTemporaryDir can delete the tree.
    auto restore = qScopeGuard([&] {
        QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });
    {
        QFile probe(exe + u"/probe"_s);
        // Only a real write shows whether the permission bits are enforced; the probe file is
        // removed before skipping.
        if (probe.open(QIODevice::WriteOnly)) {
            probe.remove();
            QSKIP("permission bits do not stop writes for this user (root)");
        }
    }
    // An unwritable executable folder sends the app to the data folder, which is created along the
    // way.
    QCOMPARE(ResolveAppPath(exe, data), data + u'/');
    QVERIFY(QFileInfo(data).isDir());
    // A missing executable folder counts as not writable too.
    QCOMPARE(ResolveAppPath(dir.filePath(u"gone"_s), data), data + u'/');
}

void TestUtils::appPathEndsInSlash()
{
    // AppPath adds a trailing slash only when one is missing, so the root stays "/", and
    // settingsFile is info.ini inside that folder.
    QCOMPARE(ToolFolder(u"/opt/tool"_s).AppPath(), u"/opt/tool/"_s);
    QCOMPARE(ToolFolder(u"/"_s).AppPath(), u"/"_s);
    QCOMPARE(ToolFolder(u"/opt/tool/"_s).settingsFile(), u"/opt/tool/info.ini"_s);
}

void TestUtils::toolFiles_data()
{
    // Own files are the fixed names inside the tool folder and the executable. They are recognised
    // after resolving ".", ".." and symbolic links. The same name in another folder, other picture
    // names and paths under a missing folder do not count.
    QTest::addColumn<QString>("path"); // {t} the tool folder, {o} another folder
    QTest::addColumn<bool>("own");
    QTest::newRow("settings") << "{t}info.ini" << true;
    QTest::newRow("history") << "{t}myurl.ini" << true;
    QTest::newRow("log") << "{t}mylog.txt" << true;
    QTest::newRow("placeholder") << "{t}me.jpg" << true;
    QTest::newRow("preview file") << "{t}temp.png" << true;
    QTest::newRow("executable") << "{t}bin/gleanfold" << true;
    QTest::newRow("through ./ and ..") << "{o}../tool/./mylog.txt" << true;
    QTest::newRow("through a link to the folder") << "{o}link/info.ini" << true;
    QTest::newRow("a link to the log") << "{o}log-link.txt" << true;
    QTest::newRow("same name elsewhere") << "{o}mylog.txt" << false;
    QTest::newRow("a picture in the tool folder") << "{t}photo.jpg" << false;
    QTest::newRow("another name with the prefix") << "{t}压缩_me.jpg" << false;
    QTest::newRow("not yet there, folder missing") << "{o}gone/me.jpg" << false;
}

void TestUtils::toolFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, own);
    QTemporaryDir dir;
    // Both folder paths end in a slash, so a placeholder can be followed directly by a file name.
    const QString tool = dir.filePath(u"tool/"_s);
    const QString other = dir.filePath(u"other/"_s);
    QVERIFY(QDir().mkpath(tool + u"bin"_s) && QDir().mkpath(other));
    // One link points at the whole tool folder and one at the log file, so the two link rows have
    // something to resolve through.
    QVERIFY(QFile::link(tool, other + u"link"_s));
    QVERIFY(QFile::link(tool + u"mylog.txt"_s, other + u"log-link.txt"_s));
    // The log and the executable are created so the links have real targets. info.ini and me.jpg
    // stay absent, so a file under an existing tool folder counts without existing itself.
    for (const char16_t *name : {u"mylog.txt", u"bin/gleanfold"}) {
        QFile file(tool + QString::fromUtf16(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const ToolFolder folder(tool, tool + u"bin/gleanfold"_s);
    // replace changes the fetched copy in place; the path with both placeholders filled in is then
    // classified.
    QCOMPARE(folder.isToolFile(path.replace(u"{t}"_s, tool).replace(u"{o}"_s, other)), own);
}

void TestUtils::delayZeroHandlesNothing()
{
    EventCounter counter;
    // The event is queued before any Delay call, so any Delay that ran the event loop would
    // dispatch it.
    QCoreApplication::postEvent(&counter, new QEvent(QEvent::User));
    Delay(0);
    Delay(-1);
    Delay(std::numeric_limits<double>::quiet_NaN());
    // Zero, negative and NaN durations return without handling the queued event.
    QCOMPARE(counter.count, 0);
    // A positive duration runs the event loop, so the queued event arrives.
    Delay(0.01);
    QCOMPARE(counter.count, 1);
}

void TestUtils::delayKeepsEventsFlowing()
{
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // A 10 ms timer can fire many times during the 0.2 s wait, but only if Delay keeps handling
    // events.
    timer.start(10);
    QElapsedTimer clock;
    clock.start();
    Delay(0.2);
    // QElapsedTimer counts whole milliseconds, so 199 is accepted for a 200 ms wait; the message
    // prints the measured time.
    QVERIFY2(clock.elapsed() >= 199, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(ticks > 0);
}

QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
