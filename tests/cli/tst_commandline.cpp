// The command line as a user runs it: the built program in processes of its
// own, without a display, against pages on 127.0.0.1. Each test works in a
// copy of the program in a temporary folder, which is then its tool folder
// (the log is that folder's mylog.txt).

#include "feedpages.h"
#include "httpserver.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Two minutes per process; a run that takes longer counts as unfinished, and finish then reports
// code -1.
constexpr int kRunWait = 120000;

struct Result
{
    // Stays -1 when the process times out or does not exit normally, so such a run matches none of
    // the expected codes.
    int code = -1;
    QString out;
    QString err;
};

// The log's blocks, each as its lines without the closing empty one.
QList<QStringList> blocksOf(const QString &log)
{
    QList<QStringList> blocks;
    QStringList block;
    // Example: "a\r\nb\r\n\r\nc\r\n\r\n" splits into a, b, "", c, "", "" and gives the blocks [a,
    // b] and [c]. A last block with no closing empty line is dropped, and lines split only on
    // CRLF.
    for (const QString &line : log.split(u"\r\n"_s)) {
        if (line.isEmpty()) {
            // Several empty lines in a row add no empty block.
            if (!block.isEmpty())
                blocks.append(block);
            block.clear();
        } else {
            block.append(line);
        }
    }
    return blocks;
}

} // namespace

// All tests share one server started in initTestCase, while init runs before each test function
// and each data row, giving it a fresh copy of the program, so no log carries over between them.
class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void usage_data();
    void usage();
    void compressTree_data();
    void compressTree();
    void collectStoresCompressesAndReports();
    void collectFetchesEachPictureOnce();
    void collectListsWithBounds_data();
    void collectListsWithBounds();
    void unloadedPageExitsThree_data();
    void unloadedPageExitsThree();
    void twoProcessesWriteWholeBlocks();

private:
    QProcess *start(const QStringList &arguments);
    Result finish(QProcess *process);
    Result run(const QStringList &arguments);
    QString log() const
    {
        return QString::fromUtf8(TestFiles::read(m_tool->filePath(u"mylog.txt"_s)));
    }

    HttpServer m_server;
    // Replaced in init; the previous QTemporaryDir is destroyed then, removing its folder with the
    // program copy, the log and any output.
    std::unique_ptr<QTemporaryDir> m_tool;
    QString m_program;
};

void TestCommandLine::initTestCase()
{
    // Pictures are made by the same TestFiles::picture calls the tests repeat later, and the tests
    // compare sizes and contents against those later calls.
    const QByteArray small = TestFiles::picture(320, 240, "JPEG");
    const QByteArray large = TestFiles::picture(800, 600, "JPEG");
    m_server.serve("/small.jpg", small, "image/jpeg");
    m_server.serve("/large.jpg", large, "image/jpeg");
    m_server.serve("/large.png", TestFiles::picture(800, 600, "PNG"), "image/png");
    // linked.jpg serves the large bytes under a name that only deep.html links to.
    m_server.serve("/linked.jpg", large, "image/jpeg");
    // Served as JPEG but not decodable: the compression failure counted for failing.html.
    m_server.serve("/broken.jpg", "not a picture", "image/jpeg");
    m_server.serve("/page.html",
                   "<html><body><img src='large.jpg'><img src='large.png'>"
                   "<img src='small.jpg'></body></html>",
                   "text/html");
    // failing.html has one good picture, one path the server does not serve (gone.jpg) and the
    // undecodable broken.jpg.
    m_server.serve("/failing.html",
                   "<html><body><img src='large.jpg'><img src='gone.jpg'>"
                   "<img src='broken.jpg'></body></html>",
                   "text/html");
    // The linked picture is the deep harvest's alone; the lazy one's size is
    // known only by asking the server.
    m_server.serve("/deep.html",
                   "<html><body><img src='small.jpg'><a href='linked.jpg'>big</a>"
                   "<img loading='lazy' style='margin-top:5000px' src='large.png'></body></html>",
                   "text/html");
    // Links that name no picture file: only their server tells which is one.
    m_server.serve("/lightbox.html",
                   "<html><body><a href='photo/1'><img src='small.jpg'></a>"
                   "<a href='article/2'><img src='small.jpg'></a></body></html>",
                   "text/html");
    m_server.serve("/photo/1", large, "image/jpeg");
    m_server.serve("/article/2", "<html><body><p>an article</p></body></html>", "text/html");
    // The small picture far below is not loaded, so its size is unknown
    // unless a server is asked.
    m_server.serve("/tiny.jpg", small, "image/jpeg");
    m_server.serve("/lazy.html",
                   "<html><body><img src='large.jpg'>"
                   "<img loading='lazy' style='margin-top:5000px' src='tiny.jpg'></body></html>",
                   "text/html");
    // Pictures that take a while: the page is still loading them when the
    // command reads it.
    for (const char *path : {"/slow/1.jpg", "/slow/2.jpg", "/slow/3.jpg"}) {
        // Each slow picture holds back its body for 800 ms, so the page is still loading them when
        // the command reads it; the lambda keeps its own copy of large.
        m_server.route(path, [large](const HttpRequest &) {
            HttpResponse response = HttpResponse::ok(large, "image/jpeg");
            response.stallBeforeBodyMs = 800;
            return response;
        });
    }
    m_server.serve("/slow.html",
                   "<html><body><img src='slow/1.jpg'><img src='slow/2.jpg'>"
                   "<img src='slow/3.jpg'></body></html>",
                   "text/html");
    // A 20-second stall outlasts the one-second timeout of the "page never complete" row, so that
    // page never completes in time.
    m_server.route("/stalled.jpg", [large](const HttpRequest &) {
        HttpResponse response = HttpResponse::ok(large, "image/jpeg");
        response.stallBeforeBodyMs = 20000;
        return response;
    });
    m_server.serve("/stalled.html", "<html><body><img src='stalled.jpg'></body></html>",
                   "text/html");
    FeedPages::serve(m_server);
    // A failure in initTestCase stops the whole run; every test needs the server.
    QVERIFY(m_server.start());
}

void TestCommandLine::init()
{
    // The new folder is made before the old one is released, so each test and row starts with an
    // empty tool folder.
    m_tool = std::make_unique<QTemporaryDir>();
    m_program = m_tool->filePath(u"gleanfold"_s);
    // The program is copied so that its own folder, and so its tool folder and log, is the
    // temporary one; a failed copy fails the test before anything runs.
    QVERIFY(QFile::copy(QStringLiteral(GLEANFOLD_PROGRAM), m_program));
}

QProcess *TestCommandLine::start(const QStringList &arguments)
{
    // Parented to the test object, so a process left unfinished by a failing test is still deleted
    // with it. The working directory is the tool folder, so relative names such as none.txt
    // resolve there.
    auto *process = new QProcess(this);
    process->setWorkingDirectory(m_tool->path());
    process->start(m_program, arguments);
    return process;
}

Result TestCommandLine::finish(QProcess *process)
{
    Result result;
    // Output is read even on a timeout or crash, so a failing comparison still prints what the
    // program wrote.
    if (process->waitForFinished(kRunWait) && process->exitStatus() == QProcess::NormalExit)
        result.code = process->exitCode();
    result.out = QString::fromUtf8(process->readAllStandardOutput());
    result.err = QString::fromUtf8(process->readAllStandardError());
    // finish takes the process over and deletes it; callers must not use the pointer afterwards.
    delete process;
    return result;
}

Result TestCommandLine::run(const QStringList &arguments)
{
    return finish(start(arguments));
}

void TestCommandLine::usage_data()
{
    // Each row gives the expected exit code and a text each stream must contain; an empty text
    // matches any output.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    // A reachable address, so rows that include it fail on their options, not on the address.
    const QString page = m_server.url(u"/page.html"_s);
    QTest::newRow("version") << QStringList{u"--version"_s} << 0 << u"Gleanfold 1.0"_s << "";
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << u"gleanfold collect"_s << "";
    QTest::newRow("collect help") << QStringList{u"collect"_s, u"-h"_s} << 0 << u"--min-size"_s
                                  << "";
    // Usage errors exit with 2 and name the offending word on standard error.
    QTest::newRow("unknown command") << QStringList{u"gather"_s} << 2 << "" << u"gather"_s;
    QTest::newRow("no address") << QStringList{u"collect"_s, u"--deep"_s} << 2 << "" << u"网址"_s;
    QTest::newRow("not http") << QStringList{u"collect"_s, u"ftp://h/x"_s} << 2 << ""
                              << u"ftp://h/x"_s;
    QTest::newRow("unknown option")
        << QStringList{u"collect"_s, u"--fast"_s, page} << 2 << "" << u"--fast"_s;
    QTest::newRow("bad jobs") << QStringList{u"collect"_s, u"--jobs"_s, u"0"_s, page} << 2 << ""
                              << u"--jobs"_s;
    // A lone 800 is rejected; the accepted rows below give the size as width x height, as in
    // 400x300.
    QTest::newRow("bad size") << QStringList{u"collect"_s, u"--min-size=800"_s, page} << 2 << ""
                              << u"800"_s;
    // -o as the last word has no value to take.
    QTest::newRow("missing value")
        << QStringList{u"collect"_s, page, u"-o"_s} << 2 << "" << u"-o"_s;
    // none.txt is looked for in the working directory, the tool folder, where no such file exists.
    QTest::newRow("unreadable list")
        << QStringList{u"collect"_s, u"--urls"_s, u"none.txt"_s} << 2 << "" << u"none.txt"_s;
    // compress with only --backup names nothing to compress.
    QTest::newRow("compress nothing")
        << QStringList{u"compress"_s, u"--backup"_s} << 2 << "" << u"文件夹"_s;
}

void TestCommandLine::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Result result = run(arguments);
    QCOMPARE(result.code, code);
    QVERIFY2(result.out.contains(out), qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    // Every usage error also points to --help.
    if (code == 2)
        QVERIFY(result.err.contains(u"gleanfold --help"_s));
    // A usage error writes no log.
    QVERIFY(!QFile::exists(m_tool->filePath(u"mylog.txt"_s)));
}

void TestCommandLine::compressTree_data()
{
    QTest::addColumn<bool>("backup");
    QTest::newRow("in place") << false;
    QTest::newRow("backup") << true;
}

void TestCommandLine::compressTree()
{
    QFETCH(bool, backup);
    // The tree holds a PNG at its top, a JPEG two folders down under a name with a space and an
    // undecodable .jpg; single.jpg lies outside the tree in the tool folder and is named on its
    // own.
    QTemporaryDir photos;
    const QString a = photos.filePath(u"a.png"_s);
    const QString b = photos.filePath(u"trip/day 1/b.jpg"_s);
    const QString broken = photos.filePath(u"trip/c.jpg"_s);
    const QString single = m_tool->filePath(u"single.jpg"_s);
    QVERIFY(QDir().mkpath(photos.filePath(u"trip/day 1"_s)));
    QVERIFY(TestFiles::write(a, TestFiles::picture(640, 480, "PNG")));
    QVERIFY(TestFiles::write(b, TestFiles::picture(640, 480, "JPEG", 100)));
    QVERIFY(TestFiles::write(broken, "not a picture"));
    QVERIFY(TestFiles::write(single, TestFiles::picture(64, 48, "JPEG", 100)));
    // Kept to tell afterwards whether b.jpg was replaced or left alone.
    const QByteArray original = TestFiles::read(b);

    // --backup is put right after compress, before the paths.
    QStringList arguments{u"compress"_s, photos.path(), single};
    if (backup)
        arguments.insert(1, u"--backup"_s);
    const Result result = run(arguments);
    // One failed picture makes the run exit 1 although the other three succeed.
    QCOMPARE(result.code, 1);
    QVERIFY2(result.err.contains(u"1 个图片失败"_s), qPrintable(result.err));

    // One block, every picture of the tree and the file named on its own.
    const QList<QStringList> blocks = blocksOf(log());
    QCOMPARE(blocks.size(), 1);
    const QStringList lines = blocks[0];
    // Six lines: the start, four pictures (three succeeded, one failed) and the end.
    QCOMPARE(lines.size(), 6);
    QVERIFY(lines.first().startsWith(u"[压缩图片开始]-"_s));
    QVERIFY(lines.last().startsWith(u"[压缩图片结束]-"_s));
    for (const QString &file : {a, b, single})
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [&](const QString &line) {
                                 // Success lines are matched by prefix, while the failure line
                                 // below must match in full.
                                 return line.startsWith(u"压缩："_s + file + u" 成功！"_s);
                             }),
                 qPrintable(lines.join(u'\n')));
    QVERIFY(lines.contains(u"压缩："_s + broken + u" 失败！"_s));

    // With --backup the result goes to a sibling named with the 压缩_ prefix and b.jpg keeps its
    // bytes; without it b.jpg itself is rewritten.
    const QString copy = photos.filePath(u"trip/day 1/压缩_b.jpg"_s);
    QCOMPARE(QFile::exists(copy), backup);
    const QByteArray compressed = TestFiles::read(backup ? copy : b);
    // Either way the result starts with the JPEG start-of-image marker FF D8 and is smaller than
    // the original.
    QVERIFY(compressed.startsWith("\xFF\xD8"));
    QVERIFY(compressed.size() < original.size());
    QCOMPARE(TestFiles::read(b) == original, backup);
}

void TestCommandLine::collectStoresCompressesAndReports()
{
    // Two pages, from a list on standard input: one with every picture
    // stored, one with a missing and an undecodable picture.
    const QString out = m_tool->filePath(u"pictures"_s);
    // --urls - reads the page list from standard input; the comment line and the blank line must
    // be skipped for just two pages, and two blocks, to come out.
    QProcess *process =
        start({u"collect"_s, u"--compress"_s, u"--json"_s, u"-o"_s, out, u"--urls"_s, u"-"_s});
    process->write((u"# two pages\n"_s + m_server.url(u"/page.html"_s) + u"\n\n"_s +
                    m_server.url(u"/failing.html"_s) + u"\n"_s)
                       .toUtf8());
    // Closing the write channel ends standard input, so the list is complete.
    process->closeWriteChannel();
    const Result result = finish(process);
    // Exit code 1: every page was read, but some pictures failed.
    QCOMPARE(result.code, 1);

    QHash<QString, QJsonObject> pages;
    // --json prints one object per line; pages are keyed by address, so the checks do not depend
    // on the order they are printed in.
    for (const QString &line : result.out.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject page = QJsonDocument::fromJson(line.toUtf8()).object();
        pages.insert(page.value(u"address"_s).toString(), page);
    }
    const QJsonObject good = pages.value(m_server.url(u"/page.html"_s));
    QCOMPARE(good.value(u"entries"_s).toInt(), 3);
    QCOMPARE(good.value(u"stored"_s).toInt(), 3);
    QCOMPARE(good.value(u"compressed"_s).toInt(), 3);
    QCOMPARE(good.value(u"failed"_s).toInt(), 0);
    // Relies on TestFiles::picture giving the same bytes for the same arguments as the served
    // files.
    const qint64 before = TestFiles::picture(320, 240, "JPEG").size() +
                          TestFiles::picture(800, 600, "JPEG").size() +
                          TestFiles::picture(800, 600, "PNG").size();
    QCOMPARE(qint64(good.value(u"bytesBefore"_s).toDouble()), before);
    // bytesAfter must equal the stored files' sizes on disk, each stored under the last segment of
    // its address.
    const qint64 after = QFileInfo(out + u"/large.jpg"_s).size() +
                         QFileInfo(out + u"/large.png"_s).size() +
                         QFileInfo(out + u"/small.jpg"_s).size();
    QCOMPARE(qint64(good.value(u"bytesAfter"_s).toDouble()), after);
    QVERIFY(after < before);
    const QJsonObject bad = pages.value(m_server.url(u"/failing.html"_s));
    QCOMPARE(bad.value(u"entries"_s).toInt(), 3);
    QCOMPARE(bad.value(u"stored"_s).toInt(), 2);
    // Two failures: gone.jpg is never downloaded and broken.jpg fails to decode. stored is 2
    // because broken.jpg is saved before its compression fails, as the log line for out/broken.jpg
    // shows.
    QCOMPARE(bad.value(u"failed"_s).toInt(), 2); // not downloaded, not decoded
    QVERIFY(result.err.contains(m_server.url(u"/failing.html"_s)));

    // One block per page, as the window writes it.
    const QList<QStringList> blocks = blocksOf(log());
    QCOMPARE(blocks.size(), 2);
    // Start, three downloads, their compressions (one download failed), end.
    QCOMPARE(QSet<int>({int(blocks[0].size()), int(blocks[1].size())}), QSet<int>({8, 7}));
    QVERIFY(log().contains(u"采集："_s + m_server.url(u"/gone.jpg"_s) + u" 下载失败！"_s));
    QVERIFY(log().contains(u"压缩："_s + out + u"/broken.jpg 失败！"_s));
}

// The pictures a page shows are fetched while it is still loading them, and
// the run takes those fetches rather than making its own.
void TestCommandLine::collectFetchesEachPictureOnce()
{
    const QString out = m_tool->filePath(u"pictures"_s);
    // Clearing first keeps requests from earlier tests out of the count.
    m_server.clearRequests();
    const Result result =
        finish(start({u"collect"_s, u"-o"_s, out, m_server.url(u"/slow.html"_s)}));
    QCOMPARE(result.code, 0);
    QHash<QByteArray, int> ours; // the browser's own loads ask for images by name
    // Only requests whose Accept header does not name image/ are counted; each slow picture must
    // appear exactly once among them, and a missing or extra path fails the comparison.
    for (const HttpRequest &request : m_server.requests())
        if (request.path.startsWith("/slow/") && !request.header("accept").contains("image/"))
            ++ours[request.path];
    QCOMPARE(ours,
             (QHash<QByteArray, int>{{"/slow/1.jpg", 1}, {"/slow/2.jpg", 1}, {"/slow/3.jpg", 1}}));
    const QByteArray large = TestFiles::picture(800, 600, "JPEG");
    for (const QString &name : {u"1.jpg"_s, u"2.jpg"_s, u"3.jpg"_s})
        QCOMPARE(TestFiles::read(out + u'/' + name), large);
    // One download line in the log for each of the three pictures.
    QCOMPARE(log().count(u" 下载成功！"_s), 3);
}

void TestCommandLine::collectListsWithBounds_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("listed");
    // Without --deep, deep.html lists its two img pictures and leaves out linked.jpg, which only a
    // link names.
    QTest::newRow("plain") << QStringList() << u"/deep.html"_s
                           << QStringList{u"/small.jpg"_s, u"/large.png"_s};
    // 400x300 keeps the two 800x600 pictures and drops the 320x240 small.jpg.
    QTest::newRow("bound") << QStringList{u"--min-size"_s, u"400x300"_s} << u"/page.html"_s
                           << QStringList{u"/large.jpg"_s, u"/large.png"_s};
    // --deep adds linked.jpg; with the bound, small.jpg is dropped and the lazy large.png kept at
    // its probed 800x600.
    QTest::newRow("deep, bound by probed sizes")
        << QStringList{u"--deep"_s, u"--min-size=400x300"_s} << u"/deep.html"_s
        << QStringList{u"/linked.jpg"_s, u"/large.png"_s};
    // As the window's size filter: the plain harvest knows the sizes the page
    // loaded, the deep one asks the servers for the rest.
    QTest::newRow("plain, unknown size kept")
        << QStringList{u"--min-size=400x300"_s} << u"/lazy.html"_s
        << QStringList{u"/large.jpg"_s, u"/tiny.jpg"_s};
    // On lazy.html the plain harvest keeps tiny.jpg because its size is unknown, while --deep asks
    // the server, learns 320x240 and drops it.
    QTest::newRow("deep, unknown size asked") << QStringList{u"--deep"_s, u"--min-size=400x300"_s}
                                              << u"/lazy.html"_s << QStringList{u"/large.jpg"_s};
    // photo/1 answers with a picture and is listed, article/2 answers with HTML and is not;
    // small.jpg, shown twice, appears once.
    QTest::newRow("deep, link answering with a picture")
        << QStringList{u"--deep"_s} << u"/lightbox.html"_s
        << QStringList{u"/photo/1"_s, u"/small.jpg"_s};
    // The bound leaves only photo/1, an 800x600 picture; small.jpg is 320x240.
    QTest::newRow("deep, link answering with a picture, bound")
        << QStringList{u"--deep"_s, u"--min-size=400x300"_s} << u"/lightbox.html"_s
        << QStringList{u"/photo/1"_s};
    // Three feed pages of twelve pictures each, 36 addresses, all of which --scroll must reach
    // starting from /feed/1.
    QStringList feed;
    for (int page = 1; page <= 3; ++page)
        for (int n = 1; n <= 12; ++n)
            feed.append(u"/pic/feed-%1-%2.jpg"_s.arg(page).arg(n));
    QTest::newRow("scroll") << QStringList{u"--scroll"_s} << u"/feed/1"_s << feed;
}

void TestCommandLine::collectListsWithBounds()
{
    QFETCH(QStringList, options);
    QFETCH(QString, page);
    QFETCH(QStringList, listed);
    const Result result =
        run(QStringList{u"collect"_s, u"--list"_s} + options + QStringList{m_server.url(page)});
    QCOMPARE(result.code, 0);
    QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
    // The lazy loader's placeholder is listed too, as the window lists it.
    lines.removeIf([](const QString &line) { return line.startsWith(u"data:"_s); });
    QStringList expected;
    for (const QString &path : listed)
        expected.append(m_server.url(path));
    // Both lists are sorted, so order does not matter but duplicates and omissions do.
    lines.sort();
    expected.sort();
    QCOMPARE(lines, expected);
    // Nothing downloaded, nothing logged.
    QVERIFY(!QFile::exists(m_tool->filePath(u"mylog.txt"_s)));
}

void TestCommandLine::unloadedPageExitsThree_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("timeout");
    QTest::addColumn<QString>("error");
    // missing.html is not served and gets a 30-second timeout; its empty error text means only the
    // address is checked on standard error.
    QTest::newRow("missing page") << u"/missing.html"_s << u"30"_s << QString();
    // A picture that never comes keeps the page from completing.
    QTest::newRow("page never complete")
        << u"/stalled.html"_s << u"1"_s << u"网页 1 秒内未打开完："_s;
}

void TestCommandLine::unloadedPageExitsThree()
{
    QFETCH(QString, path);
    QFETCH(QString, timeout);
    QFETCH(QString, error);
    const Result result =
        run({u"collect"_s, u"--json"_s, m_server.url(path), u"--timeout"_s, timeout});
    // Exit code 3 means the page did not load; --json still prints it, with loaded false.
    QCOMPARE(result.code, 3);
    // The address must come right after the expected wording.
    QVERIFY(result.err.contains(error + m_server.url(path)));
    const QJsonObject page = QJsonDocument::fromJson(result.out.toUtf8()).object();
    QCOMPARE(page.value(u"loaded"_s).toBool(), false);
}

void TestCommandLine::twoProcessesWriteWholeBlocks()
{
    // Two commands started together, each with three pages at once, write
    // into the same log: every block is one page's, whole.
    QStringList pages;
    // ?0, ?1 and ?2 make three distinct addresses for the same page.
    for (int i = 0; i < 3; ++i)
        pages << m_server.url(u"/page.html"_s) + u"?%1"_s.arg(i);
    QList<QProcess *> processes;
    // Both processes are started before either is waited on, so they run, and write the log, at
    // the same time.
    for (int p = 0; p < 2; ++p)
        processes.append(start(QStringList{u"collect"_s, u"--jobs"_s, u"3"_s, u"-o"_s,
                                           m_tool->filePath(u"out%1"_s.arg(p))} +
                               pages));
    for (QProcess *process : processes)
        QCOMPARE(finish(process).code, 0);
    const QList<QStringList> blocks = blocksOf(log());
    // Two processes of three pages each give six blocks.
    QCOMPARE(blocks.size(), 6);
    QSet<QString> folders;
    for (const QStringList &block : blocks) {
        // Five lines per block: start, three saves and end, as no --compress is given.
        QCOMPARE(block.size(), 5);
        QVERIFY(block.first().startsWith(u"[采集图片开始]-"_s));
        QVERIFY(block.last().startsWith(u"[采集图片结束]-"_s));
        // The folder is taken from the first save line as the text after the save marker, less its
        // last path segment; all three save lines must name it, so no block mixes the two
        // processes' pages.
        const QString folder = block[1].section(u" 保存："_s, 1).section(u'/', 0, -2);
        for (int i = 1; i < 4; ++i)
            QVERIFY2(block[i].contains(u" 保存："_s + folder + u'/'),
                     qPrintable(block.join(u'\n')));
        folders.insert(folder);
    }
    // Exactly two folders, one per process.
    QCOMPARE(folders.size(), 2);
    // No file named mylog.txt.* may be left beside the log.
    QCOMPARE(QDir(m_tool->path()).entryList({u"mylog.txt.*"_s}, QDir::Files), QStringList());
}

// The test process needs no display; the program under test runs in processes of its own.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
