/*
 * Runs CurlDownloader against a local HttpServer whose routes act out plain answers, redirect
 * chains, HTTP errors, short or stalled bodies and checks on cookies, referer and user agent.
 * URLDownloadToFile returns 0 on success, HttpStatusBase plus the status for an HTTP error,
 * LocalErrorBase plus errno for a local failure, and a libcurl code otherwise. init gives each
 * case a new temporary folder, and the checks list every entry in it, so a failed or finished
 * download that leaves a partial or temporary file is caught. A single downloader serves all
 * cases, as in a run, so state left by one call would show up in the next.
 */
#include "core/platform/downloader.h"
#include "httpserver.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(DownloadContext)

namespace {

// Expected results are built as base plus value, such as Http + 404 or Local + ENOENT.
constexpr int Http = CurlDownloader::HttpStatusBase;
constexpr int Local = CurlDownloader::LocalErrorBase;
// libcurl's own codes, spelled out so the test does not need its headers.
constexpr int UnsupportedProtocol = 1;
constexpr int CouldntConnect = 7;
constexpr int PartialFile = 18;
constexpr int TimedOut = 28;
constexpr int TooManyRedirects = 47;

// Sent only when a context carries it; the browsers-only route refuses any other value.
const QByteArray UserAgent = "Mozilla/5.0 (X11; Linux x86_64) Gleanfold-Test";

// Seeding with the size gives the same bytes for a given size on every run.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char &c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// Every name in a folder, hidden ones included: a left-over temporary file
// must show up here.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// Reads the number after "n=" and redirects to one less until 0 answers, so /hop?n=10 makes ten
// redirects and /hop?n=11 eleven.
HttpResponse hops(const HttpRequest &request)
{
    const int left = request.target.mid(request.target.indexOf("n=") + 2).toInt();
    if (left == 0)
        return HttpResponse::ok("arrived", "text/plain");
    return HttpResponse::redirect("/hop?n=" + QByteArray::number(left - 1));
}

} // namespace

class TestDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void downloads_data();
    void downloads();
    void failuresLeaveTargetAlone_data();
    void failuresLeaveTargetAlone();
    void localFailures_data();
    void localFailures();
    void sendsContext_data();
    void sendsContext();
    void reusesConnection();
    void trickleBelowAverageFails();

private:
    HttpServer m_server;
    CurlDownloader m_downloader; // one object through every case, like a run
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_picture;
    // 3 MB plus 17 bytes, so the body comes in several reads and ends on no round size.
    QByteArray m_big;
};

void TestDownloader::initTestCase()
{
    // Downloaded files should get the ordinary permissions of new files.
    ::umask(022);
    m_picture = TestFiles::picture(160, 120, "JPEG");
    QVERIFY(!m_picture.isEmpty());
    m_big = randomBytes(3 * 1024 * 1024 + 17);

    m_server.serve("/pic.jpg", m_picture, "image/jpeg");
    m_server.serve("/big.bin", m_big, "application/octet-stream");
    m_server.serve("/empty", QByteArray(), "image/jpeg");
    // The percent-encoded UTF-8 form of the path that the typed address with a space and Chinese
    // characters must arrive as.
    m_server.serve("/%E5%9B%BE%20a.jpg", m_picture, "image/jpeg");
    // A chain of 301, 303 and 307 that ends at the picture.
    m_server.route("/r1", [](const HttpRequest &) { return HttpResponse::redirect("/r2", 301); });
    m_server.route("/r2", [](const HttpRequest &) { return HttpResponse::redirect("/r3", 303); });
    m_server.route("/r3",
                   [](const HttpRequest &) { return HttpResponse::redirect("/pic.jpg", 307); });
    m_server.route("/hop", hops);
    m_server.route("/loop", [](const HttpRequest &) { return HttpResponse::redirect("/loop"); });
    // Redirects to file and ftp addresses must be refused, not followed.
    m_server.route("/to-file", [](const HttpRequest &) {
        return HttpResponse::redirect("file:///etc/passwd");
    });
    m_server.route("/to-ftp", [](const HttpRequest &) {
        return HttpResponse::redirect("ftp://127.0.0.1/pic.jpg");
    });
    // A 302 with a body but no Location header counts as an HTTP error.
    m_server.route("/no-location", [](const HttpRequest &) {
        HttpResponse r = HttpResponse::ok("moved somewhere", "text/plain");
        r.status = 302;
        return r;
    });
    m_server.route("/broken", [](const HttpRequest &) { return HttpResponse::error(500); });
    // A 404 with a 3 MB body must still fail with none of the body on disk.
    m_server.route("/big-404", [this](const HttpRequest &) {
        HttpResponse r = HttpResponse::error(404);
        r.body = m_big;
        return r;
    });
    // Announces the whole picture's length but sends 400 bytes.
    m_server.route("/short", [this](const HttpRequest &) {
        HttpResponse r = HttpResponse::ok(m_picture.left(400), "image/jpeg");
        r.declaredLength = m_picture.size();
        return r;
    });
    m_server.route("/chunked", [this](const HttpRequest &) {
        HttpResponse r = HttpResponse::ok(m_big, "application/octet-stream");
        r.chunked = true;
        return r;
    });
    // The declared length is one byte more than the chunked body holds.
    m_server.route("/chunked-short", [this](const HttpRequest &) {
        HttpResponse r = HttpResponse::ok(m_picture, "image/jpeg");
        r.chunked = true;
        r.declaredLength = m_picture.size() + 1;
        return r;
    });
    m_server.route("/stall", [this](const HttpRequest &) {
        HttpResponse r = HttpResponse::ok(m_picture, "image/jpeg");
        // Twenty seconds of silence, far beyond the low-speed window set below.
        r.stallBeforeBodyMs = 20000;
        return r;
    });
    m_server.route("/private.jpg", [this](const HttpRequest &request) {
        const QByteArray cookie = request.header("cookie");
        if (!cookie.contains("session=abc") || !cookie.contains("secret=xyz"))
            return HttpResponse::error(403);
        return HttpResponse::ok(m_picture, "image/jpeg");
    });
    m_server.route("/hotlink.jpg", [this](const HttpRequest &request) {
        if (request.header("referer") != m_server.url(QStringLiteral("/page.html")).toUtf8())
            return HttpResponse::error(403);
        return HttpResponse::ok(m_picture, "image/jpeg");
    });
    m_server.route("/browsers-only.jpg", [this](const HttpRequest &request) {
        if (request.header("user-agent") != UserAgent)
            return HttpResponse::error(403);
        return HttpResponse::ok(m_picture, "image/jpeg");
    });
    QVERIFY(m_server.start());

    // A 2 s connect timeout and a floor of one byte a second over 1 s keep the refused and stalled
    // cases short.
    m_downloader.setConnectTimeout(2s);
    m_downloader.setLowSpeedLimit(1, 1s);
}

void TestDownloader::init()
{
    // Replacing the pointer deletes the previous case's folder.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDownloader::downloads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("replacesOlder");

    QTest::newRow("picture") << "/pic.jpg"
                             << "pic.jpg" << m_picture << false;
    QTest::newRow("several read calls") << "/big.bin"
                                        << "big.bin" << m_big << false;
    QTest::newRow("chunked") << "/chunked"
                             << "chunked.bin" << m_big << false;
    QTest::newRow("empty body") << "/empty"
                                << "empty.jpg" << QByteArray() << false;
    QTest::newRow("redirect chain") << "/r1"
                                    << "r.jpg" << m_picture << false;
    QTest::newRow("ten redirects") << "/hop?n=10"
                                   << "hop.txt" << QByteArray("arrived") << false;
    QTest::newRow("chinese target")
        << "/pic.jpg" << QStringLiteral("采集 图片/风景 一.jpg") << m_picture << false;
    // 83 characters of three UTF-8 bytes each plus ".jpg" make 253 bytes, just under the usual
    // 255-byte limit for a file name.
    QTest::newRow("longest chinese name")
        << "/pic.jpg" << QString(83, QChar(0x56fe)) + QStringLiteral(".jpg") << m_picture << false;
    QTest::newRow("address typed with space and chinese")
        << QStringLiteral("/图 a.jpg") << "typed.jpg" << m_picture << false;
    QTest::newRow("replaces an older file") << "/pic.jpg"
                                            << "old.jpg" << m_picture << true;
}

void TestDownloader::downloads()
{
    QFETCH(QString, path);
    QFETCH(QString, target);
    QFETCH(QByteArray, expected);
    QFETCH(bool, replacesOlder);

    const QString file = m_dir->filePath(target);
    QVERIFY(QDir().mkpath(QFileInfo(file).path()));
    if (replacesOlder)
        QVERIFY(TestFiles::write(file, "an older picture"));

    QCOMPARE(m_downloader.URLDownloadToFile(m_server.url(path), file), 0);
    QCOMPARE(TestFiles::read(file), expected);
    // The folder holds only the target, so no temporary file was left beside it.
    QCOMPARE(entries(QFileInfo(file).path()), QStringList{QFileInfo(file).fileName()});
    // Others may read the file but not write it.
    QCOMPARE(QFile::permissions(file) & (QFile::ReadOther | QFile::WriteOther), QFile::ReadOther);
}

void TestDownloader::failuresLeaveTargetAlone_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("expected");

    const auto url = [this](const char *path) {
        return m_server.url(QString::fromLatin1(path));
    };
    QTest::newRow("404") << url("/missing.jpg") << Http + 404;
    QTest::newRow("404 with a large body") << url("/big-404") << Http + 404;
    QTest::newRow("500") << url("/broken") << Http + 500;
    QTest::newRow("302 without a location") << url("/no-location") << Http + 302;
    // /loop redirects to itself; ten hops pass while eleven fail, so the limit is ten redirects.
    QTest::newRow("redirect loop") << url("/loop") << TooManyRedirects;
    QTest::newRow("eleven redirects") << url("/hop?n=11") << TooManyRedirects;
    // A file or ftp target gives unsupported protocol whether reached by redirect or asked for
    // directly.
    QTest::newRow("redirect to a local file") << url("/to-file") << UnsupportedProtocol;
    QTest::newRow("redirect to ftp") << url("/to-ftp") << UnsupportedProtocol;
    QTest::newRow("local file") << "file:///etc/passwd" << UnsupportedProtocol;
    QTest::newRow("body shorter than announced") << url("/short") << PartialFile;
    QTest::newRow("chunked answer cut off") << url("/chunked-short") << PartialFile;
    QTest::newRow("stalled server") << url("/stall") << TimedOut;

    // Starting and stopping a server leaves a port that nothing listens on.
    HttpServer closed;
    QVERIFY(closed.start());
    const QString refused = closed.url(QStringLiteral("/pic.jpg"));
    closed.stop();
    QTest::newRow("connection refused") << refused << CouldntConnect;
}

void TestDownloader::failuresLeaveTargetAlone()
{
    QFETCH(QString, url);
    QFETCH(int, expected);

    const QString target = m_dir->filePath(QStringLiteral("图片.jpg"));
    QCOMPARE(m_downloader.URLDownloadToFile(url, target), expected);
    // First try, no older file: the folder must stay empty.
    QVERIFY(entries(m_dir->path()).isEmpty());

    const QByteArray older = "an older picture that must survive";
    QVERIFY(TestFiles::write(target, older));
    // Second try, over an older file: it must keep its bytes, with nothing added beside it.
    QCOMPARE(m_downloader.URLDownloadToFile(url, target), expected);
    QCOMPARE(TestFiles::read(target), older);
    QCOMPARE(entries(m_dir->path()), QStringList{QStringLiteral("图片.jpg")});

    // A failure must not spoil the next download of the run.
    QCOMPARE(m_downloader.URLDownloadToFile(m_server.url(QStringLiteral("/pic.jpg")), target), 0);
    QCOMPARE(TestFiles::read(target), m_picture);
}

void TestDownloader::localFailures_data()
{
    QTest::addColumn<QString>("target"); // relative to the temporary folder
    QTest::addColumn<int>("expected");

    // Each row's errno is what the system reports for that target.
    QTest::newRow("folder missing") << "gone/pic.jpg" << Local + ENOENT;
    QTest::newRow("target is a folder") << "folder" << Local + EISDIR;
    // The trailing slash makes the target a folder name.
    QTest::newRow("target ends in a slash") << "folder/" << Local + EISDIR;
    QTest::newRow("parent is a file") << "file/pic.jpg" << Local + ENOTDIR;
    QTest::newRow("read-only folder") << "read-only/pic.jpg" << Local + EACCES;
}

void TestDownloader::localFailures()
{
    QFETCH(QString, target);
    QFETCH(int, expected);

    const QString readOnly = m_dir->filePath(QStringLiteral("read-only"));
    if (target.startsWith(QLatin1String("read-only"))) {
        // Root ignores the folder's permissions, so the write would not fail.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QDir().mkpath(readOnly));
        QVERIFY(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    }
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("folder"))));
    QVERIFY(TestFiles::write(m_dir->filePath(QStringLiteral("file")), "a plain file"));
    const QStringList before = entries(m_dir->path());

    QCOMPARE(m_downloader.URLDownloadToFile(m_server.url(QStringLiteral("/pic.jpg")),
                                            m_dir->filePath(target)),
             expected);
    // The top folder lists just what it did before, and neither inner folder gained a file.
    QCOMPARE(entries(m_dir->path()), before);
    QVERIFY(entries(m_dir->filePath(QStringLiteral("folder"))).isEmpty());
    if (QFileInfo::exists(readOnly)) {
        QVERIFY(entries(readOnly).isEmpty());
        // Made writable again so QTemporaryDir can delete it.
        QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestDownloader::sendsContext_data()
{
    QTest::addColumn<DownloadContext>("context");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("expected");

    // Tab-separated cookie-file lines: domain, subdomain flag, path, secure flag, expiry, name,
    // value; the "#HttpOnly_" prefix marks an http-only cookie, which must still be sent.
    const QByteArray session = "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc";
    const QByteArray secret = "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\tsecret\txyz";
    // A cookie for another domain must not be sent to the local server.
    const QByteArray elsewhere = "example.com\tFALSE\t/\tFALSE\t0\tsecret\txyz";
    const QByteArray page = m_server.url(QStringLiteral("/page.html")).toUtf8();

    // Fields are user agent, referer and cookie lines, in that order.
    QTest::newRow("cookies of the address")
        << DownloadContext{{}, {}, {session, secret}} << "/private.jpg" << 0;
    QTest::newRow("http-only cookie missing")
        << DownloadContext{{}, {}, {session}} << "/private.jpg" << Http + 403;
    QTest::newRow("cookie of another site")
        << DownloadContext{{}, {}, {session, elsewhere}} << "/private.jpg" << Http + 403;
    QTest::newRow("no cookies") << DownloadContext{} << "/private.jpg" << Http + 403;
    QTest::newRow("referer of the page") << DownloadContext{{}, page, {}} << "/hotlink.jpg" << 0;
    QTest::newRow("no referer") << DownloadContext{} << "/hotlink.jpg" << Http + 403;
    QTest::newRow("referer of another page")
        << DownloadContext{{}, "http://example.com/", {}} << "/hotlink.jpg" << Http + 403;
    QTest::newRow("user agent of the pane")
        << DownloadContext{UserAgent, {}, {}} << "/browsers-only.jpg" << 0;
    QTest::newRow("no user agent") << DownloadContext{} << "/browsers-only.jpg" << Http + 403;
}

void TestDownloader::sendsContext()
{
    QFETCH(DownloadContext, context);
    QFETCH(QString, path);
    QFETCH(int, expected);

    // The context of an earlier call must not linger: every call first runs
    // with everything the server asks for, then with the row's context.
    const QByteArray page = m_server.url(QStringLiteral("/page.html")).toUtf8();
    const DownloadContext everything{UserAgent,
                                     page,
                                     {"127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tabc",
                                      "127.0.0.1\tFALSE\t/\tFALSE\t0\tsecret\txyz"}};
    const QString target = m_dir->filePath(QStringLiteral("pic.jpg"));
    // With the full context every route succeeds; the file is removed so the next result depends
    // on the row's context alone.
    QCOMPARE(m_downloader.URLDownloadToFile(m_server.url(path), target, everything), 0);
    QVERIFY(QFile::remove(target));

    QCOMPARE(m_downloader.URLDownloadToFile(m_server.url(path), target, context), expected);
    // A file exists only after a successful download.
    QCOMPARE(QFile::exists(target), expected == 0);
}

void TestDownloader::reusesConnection()
{
    HttpServer server;
    server.serve("/a.jpg", m_picture, "image/jpeg");
    server.serve("/b.bin", m_big, "application/octet-stream");
    server.route("/r", [](const HttpRequest &) { return HttpResponse::redirect("/a.jpg"); });
    QVERIFY(server.start());
    CurlDownloader downloader;

    const QString target = m_dir->filePath(QStringLiteral("x"));
    // Five calls, one a 404 and one a redirect that costs a second request, make six requests.
    for (const char *path : {"/a.jpg", "/b.bin", "/missing", "/r", "/a.jpg"}) {
        const int result =
            downloader.URLDownloadToFile(server.url(QString::fromLatin1(path)), target);
        QCOMPARE(result, qstrcmp(path, "/missing") == 0 ? Http + 404 : 0);
    }
    QCOMPARE(server.requests().size(), 6);
    // All six requests used one connection, kept across calls and across the error.
    QCOMPARE(server.connectionCount(), 1);
}

void TestDownloader::trickleBelowAverageFails()
{
    // What counts is the average over the window, not a byte now and then:
    // 300 bytes a second fails a 1 KB/s floor, 4 KB a second passes it.
    m_server.route("/trickle", [](const HttpRequest &) {
        // 20000 bytes at 300 a second would take over a minute; averaged over 1 s the rate stays
        // under the 1024 floor, so libcurl gives up with a timeout.
        HttpResponse r = HttpResponse::ok(QByteArray(20000, 'x'), "image/jpeg");
        r.bytesPerSecond = 300;
        r.close = true;
        return r;
    });
    m_server.route("/steady", [](const HttpRequest &) {
        HttpResponse r = HttpResponse::ok(QByteArray(6000, 'y'), "image/jpeg");
        // 6000 bytes at 4000 a second, about 1.5 s, stay above the floor throughout.
        r.bytesPerSecond = 4000;
        return r;
    });
    CurlDownloader downloader;
    // A downloader of its own, so this floor does not change the shared one.
    downloader.setLowSpeedLimit(1024, 1s);
    const QString target = m_dir->filePath(QStringLiteral("t.jpg"));
    QCOMPARE(downloader.URLDownloadToFile(m_server.url(QStringLiteral("/trickle")), target),
             TimedOut);
    // The timed-out download leaves no file behind.
    QVERIFY(!QFile::exists(target));
    QCOMPARE(downloader.URLDownloadToFile(m_server.url(QStringLiteral("/steady")), target), 0);
    QCOMPARE(TestFiles::read(target), QByteArray(6000, 'y'));
}

QTEST_GUILESS_MAIN(TestDownloader)

#include "tst_downloader.moc"
