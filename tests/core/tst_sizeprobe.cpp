// Picture sizes probed in the background: real libcurl against a local
// server, real files.

#include "core/imaging/sizeprobe.h"
#include "httpserver.h"
#include "stalledlookup.h"
#include "testfiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace Qt::StringLiterals;

class TestSizeProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void remoteAndLocal();
    void badTargetsGiveNoSize();
    void linksCheckedForPictures();
    void atMostFourToOneHost();
    void rebuiltListDropsAnswers();
    void addingKeepsAnswersUnderWay();
    void lookupsThatNeverAnswerHoldNothing();

private:
    HttpServer m_server;
    QByteArray m_jpeg;
    Concurrency m_busy; // answers of /slow under way
};

void TestSizeProbe::initTestCase()
{
    m_jpeg = TestFiles::picture(800, 600, "JPEG");
    QVERIFY(m_server.start());
    m_server.route("/photo.jpg", [this](const HttpRequest &request) {
        HttpResponse r = HttpResponse::ok(m_jpeg, "image/jpeg");
        // Only a browser from the page, with its cookie, gets the picture.
        if (request.header("cookie") != "s=1" || request.header("user-agent") != "pane" ||
            !request.header("referer").endsWith("/page.html") ||
            request.header("range") != "bytes=0-65535")
            r = HttpResponse::error(403);
        return r;
    });
    m_server.serve("/page.html", "<html><body><img src=x.jpg></body></html>", "text/html");
    // Links whose address names no file type: only the answer tells.
    m_server.route("/photo/5037", [this](const HttpRequest &request) {
        if (request.header("cookie") != "s=1" || request.header("user-agent") != "pane" ||
            !request.header("referer").endsWith("/page.html") ||
            request.header("range") != "bytes=0-65535")
            return HttpResponse::error(403);
        return HttpResponse::ok(m_jpeg, "Image/JPEG; charset=binary");
    });
    m_server.serve("/photo/gif", TestFiles::gif(31, 17), "image/gif");
    m_server.serve("/article/1", "<html>" + QByteArray(1 << 20, ' ') + "</html>", "text/html");
    m_server.serve("/untyped", TestFiles::gif(31, 17), "application/octet-stream");
    m_server.serve("/not-a-picture", "<html>an error page</html>", "image/jpeg");
    m_server.serve("/vector", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml");
    m_server.route("/slow", [this](const HttpRequest &) {
        m_busy.enter();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        m_busy.leave();
        return HttpResponse::ok(TestFiles::gif(31, 17), "image/gif");
    });
    m_server.route("/never", [](const HttpRequest &) {
        HttpResponse r = HttpResponse::ok(TestFiles::gif(5, 5), "image/gif");
        r.stallBeforeBodyMs = 60000;
        return r;
    });
    m_server.route("/huge.png", [](const HttpRequest &) {
        return HttpResponse::ok(TestFiles::pngDeclaring(100000, 100000), "image/png");
    });
}

void TestSizeProbe::init()
{
    m_busy.most = 0;
}

namespace {

QMap<QString, QSize> waitForSizes(QSignalSpy &spy, int count)
{
    while (spy.size() < count)
        if (!spy.wait(10000))
            break;
    QMap<QString, QSize> sizes;
    for (const QList<QVariant> &found : std::as_const(spy))
        sizes.insert(found.at(0).toString(), found.at(1).toSize());
    return sizes;
}

} // namespace

void TestSizeProbe::remoteAndLocal()
{
    QTemporaryDir dir;
    const QString local = dir.filePath(u"local.png"_s);
    QVERIFY(TestFiles::write(local, TestFiles::picture(40, 30, "PNG")));
    SizeProbe probe;
    QSignalSpy spy(&probe, &SizeProbe::sizeFound);
    DownloadContext context{
        "pane", m_server.url(u"/page.html"_s).toUtf8(), {"127.0.0.1\tFALSE\t/\tFALSE\t0\ts\t1"}};
    probe.probe({{m_server.url(u"/photo.jpg"_s), false, context}, {local, true, {}}});
    const QMap<QString, QSize> sizes = waitForSizes(spy, 2);
    QCOMPARE(sizes.value(m_server.url(u"/photo.jpg"_s)), QSize(800, 600));
    QCOMPARE(sizes.value(local), QSize(40, 30));
    // Nothing written beside the local file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"local.png"_s});
}

void TestSizeProbe::badTargetsGiveNoSize()
{
    SizeProbe probe;
    probe.setTimeout(std::chrono::milliseconds(1500));
    QSignalSpy spy(&probe, &SizeProbe::sizeFound);
    // HTML, a refusal, a 404, a header declaring 100,000 x 100,000, a server
    // that never answers, no such file, and one good answer to wait for.
    probe.probe({{m_server.url(u"/page.html"_s), false, {}},
                 {m_server.url(u"/photo.jpg"_s), false, {}},
                 {m_server.url(u"/missing.jpg"_s), false, {}},
                 {m_server.url(u"/huge.png"_s), false, {}},
                 {m_server.url(u"/never"_s), false, {}},
                 {u"/no/such/file.jpg"_s, true, {}},
                 {u"javascript:alert(1)"_s, false, {}},
                 {m_server.url(u"/slow"_s), false, {}}});
    QVERIFY(spy.wait(10000));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), m_server.url(u"/slow"_s));
    // The stalled one runs to its own limit and reports nothing.
    QVERIFY(!spy.wait(2500));
}

void TestSizeProbe::linksCheckedForPictures()
{
    SizeProbe probe;
    QSignalSpy sized(&probe, &SizeProbe::sizeFound);
    QSignalSpy checked(&probe, &SizeProbe::linkChecked);
    DownloadContext context{
        "pane", m_server.url(u"/page.html"_s).toUtf8(), {"127.0.0.1\tFALSE\t/\tFALSE\t0\ts\t1"}};
    // A picture only with an image type and a header the reader knows; a
    // page, an untyped picture, an error page typed as a picture, a type
    // whose header is not read, a 404, a refusal: all answered with no size.
    const QMap<QString, QSize> expected = {{u"/photo/5037"_s, QSize(800, 600)},
                                           {u"/photo/gif"_s, QSize(31, 17)},
                                           {u"/article/1"_s, QSize()},
                                           {u"/untyped"_s, QSize()},
                                           {u"/not-a-picture"_s, QSize()},
                                           {u"/vector"_s, QSize()},
                                           {u"/missing"_s, QSize()},
                                           {u"/photo.jpg?no-context"_s, QSize()}};
    QList<SizeProbe::Request> requests;
    for (const QString &path : expected.keys())
        requests.append({m_server.url(path), false,
                         path.endsWith(u"no-context"_s) ? DownloadContext() : context, true});
    probe.probe(requests);
    QMap<QString, QSize> answers = waitForSizes(checked, int(expected.size()));
    QMap<QString, QSize> byPath;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        byPath.insert(it.key().mid(m_server.url(QString()).size()), it.value());
    QCOMPARE(byPath, expected);
    QCOMPARE(sized.size(), 0);
}

void TestSizeProbe::atMostFourToOneHost()
{
    SizeProbe probe;
    QSignalSpy spy(&probe, &SizeProbe::sizeFound);
    QList<SizeProbe::Request> requests;
    for (int i = 0; i < 12; ++i)
        requests.append({m_server.url(u"/slow?n="_s + QString::number(i)), false, {}});
    probe.probe(requests);
    QCOMPARE(waitForSizes(spy, 12).size(), 12);
    QCOMPARE(m_busy.most.load(), 4);
}

void TestSizeProbe::rebuiltListDropsAnswers()
{
    SizeProbe probe;
    QSignalSpy spy(&probe, &SizeProbe::sizeFound);
    QSignalSpy checked(&probe, &SizeProbe::linkChecked);
    // Sizes and link checks alike.
    QList<SizeProbe::Request> requests;
    for (int i = 0; i < 8; ++i)
        requests.append(
            {m_server.url(u"/slow?old="_s + QString::number(i)), false, {}, i % 2 == 1});
    probe.probe(requests);
    probe.probe({{m_server.url(u"/slow?new"_s), false, {}}});
    QVERIFY(spy.wait(10000));
    QVERIFY(!spy.wait(600));
    QCOMPARE(checked.size(), 0);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toString(), m_server.url(u"/slow?new"_s));
}

void TestSizeProbe::addingKeepsAnswersUnderWay()
{
    // A scroll step adds its rows: the sizes asked before still come.
    SizeProbe probe;
    QSignalSpy spy(&probe, &SizeProbe::sizeFound);
    probe.probe({{m_server.url(u"/slow?before"_s), false, {}}});
    probe.add({{m_server.url(u"/slow?added"_s), false, {}}});
    const QMap<QString, QSize> sizes = waitForSizes(spy, 2);
    QCOMPARE(sizes.keys(),
             (QStringList{m_server.url(u"/slow?added"_s), m_server.url(u"/slow?before"_s)}));
}

void TestSizeProbe::lookupsThatNeverAnswerHoldNothing()
{
    // Pictures on hosts whose name server never answers: a rebuilt list and
    // the probe's end give them up without waiting for their lookups, and
    // the pictures of the new list are sized meanwhile.
    StalledLookup::rearm(std::chrono::seconds(20));
    const int ranOut = StalledLookup::ranOut();
    const int begun = StalledLookup::begun();
    {
        SizeProbe probe;
        QSignalSpy spy(&probe, &SizeProbe::sizeFound);
        QList<SizeProbe::Request> requests;
        for (int i = 0; i < 6; ++i)
            requests.append(
                {u"http://%1/p.jpg"_s.arg(QString::fromLatin1(StalledLookup::host(i))), false, {}});
        probe.probe(requests);
        QTRY_COMPARE(StalledLookup::begun() - begun, 6);
        probe.probe({{m_server.url(u"/slow?after"_s), false, {}}});
        QVERIFY(spy.wait(10000));
        QCOMPARE(spy.first().at(0).toString(), m_server.url(u"/slow?after"_s));
        probe.probe(requests.mid(0, 2));
        QTRY_COMPARE(StalledLookup::begun() - begun, 8);
    }
    QCOMPARE(StalledLookup::ranOut(), ranOut);
    StalledLookup::release();
}

QTEST_GUILESS_MAIN(TestSizeProbe)
#include "tst_sizeprobe.moc"
