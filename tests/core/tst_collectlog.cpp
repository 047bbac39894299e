/*
 * Checks the texts of the collection log's lines and how CollectLog puts them on disk. Every line
 * ends in CR LF, reaches the file as soon as it is written, and is appended to what earlier runs
 * left. LogLine builds the fixed texts, which the tests compare character for character. Several
 * CollectLog objects may be opened on one path: the one holding the log writes straight through,
 * the others keep their blocks in journals beside it, and each journal is appended whole once the
 * log is free. waitForAppends must be called before reading a file whose append was deferred.
 */
#include "core/base/utils.h"
#include "core/collect/collectlog.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// kStart and kEnd are eight seconds apart on one day, so every batch's start and end lines can be
// spelled out in full.
const QDateTime kStart(QDate(2018, 3, 6), QTime(14, 3, 21));
const QDateTime kEnd(QDate(2018, 3, 6), QTime(14, 3, 29));
} // namespace

class TestCollectLog : public QObject
{
    Q_OBJECT

private slots:
    void lineTexts_data();
    void lineTexts();
    void workedExampleBytes();
    void appendsAcrossRuns();
    void unopenableLogDropsLines();
    void controlCharactersBecomeBlanks();
    void busyLogTakesBlocksWhole();
    void leftOverJournalIsRecovered();
};

void TestCollectLog::lineTexts_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date and time") << LogLine::dateTime(kStart) << u"2018/3/6 14:03:21"_s;
    // Month, day and hour take no leading zero, while minutes and seconds always take two digits:
    // five past nine gives 9:05:07.
    QTest::newRow("morning, two-digit month and day")
        << LogLine::dateTime(QDateTime(QDate(2019, 12, 25), QTime(9, 5, 7)))
        << u"2019/12/25 9:05:07"_s;
    QTest::newRow("midnight") << LogLine::dateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0)))
                              << u"2020/1/1 0:00:00"_s;
    QTest::newRow("remote start") << LogLine::remoteStart(kStart)
                                  << u"[采集图片开始]-2018/3/6 14:03:21"_s;
    QTest::newRow("remote end") << LogLine::remoteEnd(kEnd)
                                << u"[采集图片结束]-2018/3/6 14:03:29"_s;
    QTest::newRow("local start") << LogLine::localStart(kStart)
                                 << u"[压缩图片开始]-2018/3/6 14:03:21"_s;
    QTest::newRow("local end") << LogLine::localEnd(kEnd) << u"[压缩图片结束]-2018/3/6 14:03:29"_s;
    // Blanks around the address are trimmed before it enters the line; the saved path is used as
    // given.
    QTest::newRow("download success")
        << LogLine::downloadSuccess(u"  http://h/a.jpg "_s, u"/pics/a.jpg"_s)
        << u"采集：http://h/a.jpg 保存：/pics/a.jpg 下载成功！"_s;
    QTest::newRow("download failure")
        << LogLine::downloadFailure(u" http://h/b.jpg"_s) << u"采集：http://h/b.jpg 下载失败！"_s;
    // FormatSize gives 1MB for 1048576 bytes and 188KB for 188 * 1024.
    QTest::newRow("compression success")
        << LogLine::compressionSuccess(u"/photos/x.png"_s, FormatSize(1048576),
                                       FormatSize(188 * 1024))
        << u"压缩：/photos/x.png 成功！[原大小：1MB，现大小：188KB]"_s;
    QTest::newRow("compression failure")
        << LogLine::compressionFailure(u"/pics/c.gif"_s) << u"压缩：/pics/c.gif 失败！"_s;
}

void TestCollectLog::lineTexts()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(line, expected);
}

void TestCollectLog::workedExampleBytes()
{
    // A remote batch, compression on: a.jpg compressed, the second address not
    // downloaded, c.gif downloaded but not decodable.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mylog.txt"_s);
    CollectLog log;
    QVERIFY(log.open(path));
    log.writeLine(LogLine::remoteStart(kStart));
    log.writeLine(LogLine::downloadSuccess(u"A1"_s, u"/pics/a.jpg"_s));
    log.writeLine(LogLine::compressionSuccess(u"/pics/a.jpg"_s, FormatSize(245 * 1024),
                                              FormatSize(61 * 1024)));
    log.writeLine(LogLine::downloadFailure(u"A2"_s));
    log.writeLine(LogLine::downloadSuccess(u"A3"_s, u"/pics/c.gif"_s));
    log.writeLine(LogLine::compressionFailure(u"/pics/c.gif"_s));
    log.writeLine(LogLine::remoteEnd(kEnd));
    // An empty string still writes a line break, the blank line after the batch.
    log.writeLine(QString());
    // Each line is on disk as soon as it is written, before the log closes.
    const QByteArray expected = u"[采集图片开始]-2018/3/6 14:03:21\r\n"
                                u"采集：A1 保存：/pics/a.jpg 下载成功！\r\n"
                                u"压缩：/pics/a.jpg 成功！[原大小：245KB，现大小：61KB]\r\n"
                                u"采集：A2 下载失败！\r\n"
                                u"采集：A3 保存：/pics/c.gif 下载成功！\r\n"
                                u"压缩：/pics/c.gif 失败！\r\n"
                                u"[采集图片结束]-2018/3/6 14:03:29\r\n"
                                u"\r\n"_s.toUtf8();
    // Read while the log is still open, so this proves each write reached the file without a
    // close.
    QCOMPARE(TestFiles::read(path), expected);
    log.close();
    QVERIFY(!log.isOpen());
    // Closing adds nothing to the file.
    QCOMPARE(TestFiles::read(path), expected);
}

void TestCollectLog::appendsAcrossRuns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mylog.txt"_s);
    CollectLog log;
    QVERIFY(log.open(path));
    log.writeLine(u"第一次"_s);
    log.close();
    CollectLog second;
    QVERIFY(second.open(path));
    // A second object on the same path appends after the first run's line and does not truncate.
    second.writeLine(u"second"_s);
    second.writeLine(QString());
    second.close();
    QCOMPARE(TestFiles::read(path), "\xE7\xAC\xAC\xE4\xB8\x80\xE6\xAC\xA1\r\nsecond\r\n\r\n");

    // Opening again while open starts a fresh append, never a truncation.
    QVERIFY(log.open(path));
    // The second open, on an object that is already open, is accepted and still appends.
    QVERIFY(log.open(path));
    log.writeLine(u"x"_s);
    log.close();
    QVERIFY(TestFiles::read(path).endsWith("\r\n\r\nx\r\n"));
}

void TestCollectLog::unopenableLogDropsLines()
{
    QTemporaryDir dir;
    CollectLog log;
    // The folder does not exist, so open fails; writeLine and close on the closed log then do
    // nothing.
    QVERIFY(!log.open(dir.filePath(u"missing/mylog.txt"_s)));
    QVERIFY(!log.isOpen());
    log.writeLine(u"dropped"_s);
    log.close();
    // A path that is a folder cannot be opened either.
    QVERIFY(!log.open(dir.path()));
    log.writeLine(u"dropped"_s);
    // None of the failed attempts created any file or folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

void TestCollectLog::controlCharactersBecomeBlanks()
{
    // A name or address from outside cannot break a line or fake one.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mylog.txt"_s);
    CollectLog log;
    QVERIFY(log.open(path));
    log.writeLine(
        LogLine::downloadFailure(u"http://x/a\r\n[采集图片结束]-2018/3/6\tb\x01\x7f\u0085.jpg"_s));
    log.close();
    // Each of CR, LF, tab, 0x01, 0x7f and U+0085 becomes one space, so the end marker hidden in
    // the address stays inside the same line.
    QCOMPARE(QString::fromUtf8(TestFiles::read(path)),
             u"采集：http://x/a  [采集图片结束]-2018/3/6 b   .jpg 下载失败！\r\n"_s);
}

void TestCollectLog::busyLogTakesBlocksWhole()
{
    // The window holds the log for its block; a command-line block and a
    // second window's block written meanwhile wait in journals and follow
    // whole, in the order they closed, without anybody waiting at close.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mylog.txt"_s);
    CollectLog window;
    QVERIFY(window.open(path));
    window.writeLine(u"w1"_s);
    CollectLog page;
    // Hold::Never makes page journal its lines rather than take the log.
    QVERIFY(page.open(path, CollectLog::Hold::Never));
    page.writeLine(u"p1"_s);
    CollectLog second;
    // Opened with the default hold while window holds the log, second goes to a journal too.
    QVERIFY(second.open(path));
    second.writeLine(u"s1"_s);
    window.writeLine(u"w2"_s);
    page.writeLine(u"p2"_s);
    page.close();
    second.close();
    // page and second are closed, yet the file holds only window's lines; their blocks wait in
    // journals.
    QCOMPARE(TestFiles::read(path), "w1\r\nw2\r\n");
    window.writeLine(u"w3"_s);
    window.close();
    // page closed before second, so p1 and p2 come before s1.
    CollectLog::waitForAppends();
    QCOMPARE(TestFiles::read(path), "w1\r\nw2\r\nw3\r\np1\r\np2\r\ns1\r\n");
    // Each journal is deleted once appended.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"mylog.txt"_s});

    // A free log takes a journalled block at close, at once.
    QVERIFY(page.open(path, CollectLog::Hold::Never));
    page.writeLine(u"p3"_s);
    // While page is open, its line sits in its journal and not in the log.
    QVERIFY(TestFiles::read(path).endsWith("s1\r\n"));
    page.close();
    QVERIFY(TestFiles::read(path).endsWith("s1\r\np3\r\n"));
}

void TestCollectLog::leftOverJournalIsRecovered()
{
    // A writer that died left its journal, unlocked; the next writer to hold
    // the log adds it before its own block. A live writer's journal stays.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"mylog.txt"_s);
    QVERIFY(TestFiles::write(path, "old\r\n"));
    // A journal next to the log that no live writer owns stands for one left by a writer that
    // died.
    QVERIFY(TestFiles::write(path + u".journal.999.abcdef"_s, "crashed\r\n"));
    CollectLog live;
    QVERIFY(live.open(path, CollectLog::Hold::Never));
    live.writeLine(u"live"_s);
    CollectLog next;
    QVERIFY(next.open(path));
    // next takes the log on open and first appends the left-over journal, while live's journal,
    // still in use, stays where it is.
    QCOMPARE(TestFiles::read(path), "old\r\ncrashed\r\n");
    next.writeLine(u"next"_s);
    next.close();
    live.close();
    CollectLog::waitForAppends();
    // live's block follows only after live closes and the deferred append finishes.
    QCOMPARE(TestFiles::read(path), "old\r\ncrashed\r\nnext\r\nlive\r\n");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"mylog.txt"_s});
}

QTEST_GUILESS_MAIN(TestCollectLog)
#include "tst_collectlog.moc"
