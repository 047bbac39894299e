// The collection run without a window: a scripted download service or real
// libcurl against a local server, real files and real encodings, and a
// recorder in the window's place.

#include "core/base/utils.h"
#include "core/collect/collectionrun.h"
#include "core/collect/picturecache.h"
#include "core/collect/picturelist.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "httpserver.h"
#include "scripteddownload.h"
#include "stalledlookup.h"
#include "testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The window as the run sees it: options it can change at any turn, and a
// record of everything shown.
class Recorder final : public CollectionObserver
{
public:
    CollectionOptions options() const override { return current; }
    void showProgress(const QString &caption) override
    {
        progress.append(caption);
        if (onProgress)
            onProgress(int(progress.size()));
    }
    void showPicture(const Picture &picture) override { shown.append(picture.image().size()); }
    void showPlaceholder() override { ++placeholders; }
    void setWorkingPicture(const Picture &picture) override { working = picture; }
    void setCommandsEnabled(bool enabled) override { enabledStates.append(enabled); }
    void setBusy(bool busy) override { busyStates.append(busy); }
    void message(const QString &text) override { messages.append(text); }
    bool question(const QString &text) override
    {
        questions.append(text);
        return answer;
    }
    void openFile(const QString &path) override { opened.append(path); }

    CollectionOptions current;
    bool answer = false;
    std::function<void(int)> onProgress; // the k-th picture's turn has come
    QStringList progress;
    QList<QSize> shown;
    int placeholders = 0;
    Picture working;
    QList<bool> enabledStates;
    QList<bool> busyStates;
    QStringList messages;
    QStringList questions;
    QStringList opened;
};

class Identity final : public RequestIdentity
{
public:
    QByteArray userAgent() const override { return "pane/1.0"; }
    QList<QByteArray> netscapeCookies() const override { return cookies; }

    QList<QByteArray> cookies{"cookie-line"};
};

// The log's lines with the dates made plain, so a run reads as text.
QStringList logLines(const QString &path)
{
    QString text = QString::fromUtf8(TestFiles::read(path));
    text.replace(QRegularExpression(u"\\]-\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}"_s),
                 u"]-DATE"_s);
    QStringList lines = text.split(u"\r\n"_s);
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

bool isJpeg(const QString &path)
{
    return TestFiles::read(path).startsWith("\xFF\xD8\xFF");
}

// WebP, AVIF and HEIC pictures under their own names and under the older
// formats' (sites serve WebP as ".jpg"), a cut-off one and a text: each name
// with its bytes.
QList<std::pair<QString, QByteArray>> newFormatFiles()
{
    const auto fixture = [](const char *name) {
        return TestFiles::read(TestFiles::fixture(u"newformats/"_s + QLatin1String(name)));
    };
    const QByteArray avif = fixture("eight-bit.avif");
    return {{u"lossy.webp"_s, fixture("lossy.webp")},
            {u"alpha.webp"_s, fixture("lossless-alpha.webp")},
            {u"eight-bit.avif"_s, avif},
            {u"turned.heic"_s, fixture("turned.heic")},
            {u"webp-as.jpg"_s, fixture("lossy.webp")},
            {u"heic-as.png"_s, fixture("turned.heic")},
            {u"cut.avif"_s, avif.left(avif.size() / 2)},
            {u"text.webp"_s, fixture("README.md")}};
}

using namespace std::chrono_literals;

// Every file under root, hidden ones too (a temporary file left behind shows
// here), by its path below root.
QMap<QString, QByteArray> filesUnder(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(path.mid(root.size()), TestFiles::read(path));
    }
    return files;
}

// A file size limit stands in for a full disk: every write past it fails.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes) : m_active(bytes > 0)
    {
        if (!m_active)
            return;
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_saved;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        if (!m_active)
            return;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    bool m_active;
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

// 1-bit noise: small as a PNG, large once re-encoded as a JPEG.
QImage noise(int width, int height)
{
    QImage image(width, height, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    QRandomGenerator generator(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < image.bytesPerLine(); ++x)
            image.scanLine(y)[x] = uchar(generator.bounded(256));
    return image;
}

QByteArray encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// One run's visible result: its files and log (folder and dates made
// plain) and what the window was shown.
struct Outcome
{
    QMap<QString, QByteArray> files;
    QStringList log;
    QStringList progress;
    QList<QSize> shown;
    int placeholders = 0;
    QSize working;
    QStringList questions;
    QList<bool> enabledStates;
};

} // namespace

class TestCollectionRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void remoteBatch();
    void optionsReadAtEachTurn();
    void listShrinksUnderRun();
    void refusals_data();
    void refusals();
    void singleRunNeedsSelection();
    void closeEndsAfterPictureUnderWay();
    void localBatch();
    void refillMidRun();
    void stopDropsTheRest();
    void toolFilesNeverWritten_data();
    void toolFilesNeverWritten();
    void localCopyNeverStale_data();
    void localCopyNeverStale();
    void sameResultsBothWays_data();
    void sameResultsBothWays();
    void newFormatsCompressed_data();
    void newFormatsCompressed();
    void downloadsRunSideBySide();
    void stalledPictureHoldsNoOther();
    void endsWithDownloadsInFlight_data();
    void endsWithDownloadsInFlight();
    void endsWithLookupsThatNeverAnswer_data();
    void endsWithLookupsThatNeverAnswer();
    void identityChangedMidRun();
    void picturesAheadWithinBound();
    void endsWithoutWaitingForWorkers();
    void sharedNamesKeepEveryPicture();
    void cacheFeedsTheRun_data();
    void cacheFeedsTheRun();
    void cacheEmptiedAndBounded();
    void cleanupTestCase();

private:
    QString store() const { return m_dir->path() + u"/store/"_s; }
    QString logPath() const { return m_dir->path() + u"/mylog.txt"_s; }
    // With the scripted service unless another is given.
    CollectionRun &makeRun(const RequestIdentity *identity = nullptr,
                           DownloadService *download = nullptr);
    // Lists http://site.test/0.jpg and on, each served as a JPEG.
    void listServedPictures(int count);
    HttpResponse answer(const HttpRequest &request, Concurrency &concurrency);
    // One run over the current test row's list in a fresh tool folder, one
    // picture after the other or pipelined.
    Outcome runRow(bool pipelined);
    CollectionRun::Pipeline pipeline() const;
    // Runs the list with real downloads and, from the second picture's turn
    // on, once started() holds, stops it as Esc answered Yes would, or
    // closes the window.
    CollectionRun::Ending runAndStopOnce(bool close, const std::function<bool()> &started);

    std::unique_ptr<QTemporaryDir> m_dir;
    PictureList m_list;
    ScriptedDownload m_download;
    CurlDownloader m_curl;
    PictureCodec m_codec;
    Recorder m_window;
    std::unique_ptr<CollectionRun> m_run;
    QByteArray m_jpeg = TestFiles::picture(64, 48, "JPEG");
    QByteArray m_png = TestFiles::halfTransparentPng(30, 20);

    Concurrency m_busy[2]; // answers under way: this server, the other
    Concurrency m_busyBoth;
    AnswerGate m_gate;
    QList<QByteArray> m_variants; // small JPEGs the fallback answers with
    QByteArray m_noisePng;
    // Last, so their threads stop before what they answer with goes.
    HttpServer m_server;
    HttpServer m_other; // a second host
};

void TestCollectionRun::initTestCase()
{
    for (int i = 0; i < 7; ++i)
        m_variants.append(TestFiles::picture(8 + i, 8 + 2 * i, "JPEG"));
    m_noisePng = encoded(noise(1200, 1000), "PNG");
    QVERIFY(m_server.start());
    QVERIFY(m_other.start());
    m_server.serve("/p/a.jpg", TestFiles::picture(320, 240, "JPEG", 92), "image/jpeg");
    m_server.serve("/p/b.png", m_png, "image/png");
    m_server.serve("/p/c.gif", TestFiles::gif(40, 30), "image/gif");
    m_server.serve("/p/bad.jpg", "this is no picture", "image/jpeg");
    m_server.serve("/p/noise.png", m_noisePng, "image/png");
    for (const auto &[name, bytes] : newFormatFiles())
        m_server.serve("/n/" + name.toUtf8(), bytes, "image/webp");
    m_server.serve("/big/noise.jpg",
                   encoded(noise(1200, 1000).convertToFormat(QImage::Format_RGB32), "JPEG", 95),
                   "image/jpeg");
    m_server.serve("/a/same.jpg", TestFiles::picture(50, 30, "JPEG"), "image/jpeg");
    m_server.serve("/b/same.jpg", TestFiles::picture(30, 50, "JPEG"), "image/jpeg");
    m_server.route("/p/cut.jpg", [this](const HttpRequest &) {
        HttpResponse response = HttpResponse::ok(m_jpeg.left(100), "image/jpeg");
        response.declaredLength = m_jpeg.size();
        response.close = true;
        return response;
    });
    m_server.route("/p/hop.jpg",
                   [](const HttpRequest &) { return HttpResponse::redirect("/p/a.jpg"); });
    m_server.route("/p/to-file.jpg", [](const HttpRequest &) {
        return HttpResponse::redirect("file:///etc/passwd");
    });
    m_server.route("/stall/s.jpg", [this](const HttpRequest &) {
        HttpResponse response = HttpResponse::ok(m_jpeg, "image/jpeg");
        response.stallBeforeBodyMs = 6000;
        return response;
    });
    // Answers by who asks: a visitor, or someone logged in.
    m_server.route("/who", [this](const HttpRequest &request) {
        return HttpResponse::ok(m_variants.at(request.header("cookie") == "s=in"), "image/jpeg");
    });
    // Answers by the page the picture is shown on.
    m_server.route("/ref/r.jpg", [this](const HttpRequest &request) {
        return HttpResponse::ok(m_variants.at(request.header("referer").endsWith("/second.html")),
                                "image/jpeg");
    });
    m_server.setFallback([this](const HttpRequest &r) { return answer(r, m_busy[0]); });
    m_other.setFallback([this](const HttpRequest &r) { return answer(r, m_busy[1]); });
}

HttpResponse TestCollectionRun::answer(const HttpRequest &request, Concurrency &busy)
{
    if (request.path.startsWith("/gate/"))
        m_gate.pass();
    if (request.path.startsWith("/slow/")) {
        busy.enter();
        m_busyBoth.enter();
        std::this_thread::sleep_for(150ms);
        m_busyBoth.leave();
        busy.leave();
    }
    return HttpResponse::ok(m_variants.at(int(qHash(request.path) % uint(m_variants.size()))),
                            "image/jpeg");
}

void TestCollectionRun::cleanupTestCase()
{
    m_gate.open();
}

void TestCollectionRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(store()));
    m_list.setMode(PictureList::Mode::Remote);
    m_list.clear();
    m_download = ScriptedDownload();
    m_window = Recorder();
    m_window.current.storageFolder = store();
    m_window.current.batchAll = true;
    m_run.reset();
}

CollectionRun &TestCollectionRun::makeRun(const RequestIdentity *identity,
                                          DownloadService *download)
{
    m_run = std::make_unique<CollectionRun>(m_list, download ? download : &m_download, m_codec,
                                            identity, ToolFolder(m_dir->path()), m_window);
    m_run->setPipeline(pipeline());
    return *m_run;
}

void TestCollectionRun::listServedPictures(int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i) {
        entries.append(u"http://site.test/%1.jpg"_s.arg(i));
        m_download.serve(entries.last(), m_jpeg);
    }
    m_list.fillFromPage(entries, -1, QString());
}

void TestCollectionRun::remoteBatch()
{
    const QString page = u"http://site.test/gallery.html"_s;
    m_list.fillFromPage(
        {u"http://site.test/a.jpg"_s, u"http://site.test/gone.jpg"_s, u"http://site.test/b.png"_s},
        3, page);
    m_download.serve(u"http://site.test/a.jpg"_s, m_jpeg);
    m_download.serve(u"http://site.test/b.png"_s, m_png);
    m_window.current.compress = true;
    m_window.current.backup = true;
    m_window.answer = true;
    Identity identity;

    QCOMPARE(makeRun(&identity).run(), CollectionRun::Ending::Finished);

    QCOMPARE(entriesOf(store()),
             (QStringList{u"a.jpg"_s, u"b.png"_s, u"压缩_a.jpg"_s, u"压缩_b.png"_s}));
    QCOMPARE(TestFiles::read(store() + u"a.jpg"_s), m_jpeg);
    QVERIFY(isJpeg(store() + u"压缩_b.png"_s));
    const QString s = store();
    QCOMPARE(
        logLines(logPath()),
        (QStringList{u"[采集图片开始]-DATE"_s,
                     u"采集：http://site.test/a.jpg 保存：" + s + u"a.jpg 下载成功！",
                     u"压缩：" + s + u"a.jpg 成功！[原大小：" + FormatSize(m_jpeg.size()) +
                         u"，现大小：" + FormatSize(QFileInfo(s + u"压缩_a.jpg").size()) + u"]",
                     u"采集：http://site.test/gone.jpg 下载失败！"_s,
                     u"采集：http://site.test/b.png 保存：" + s + u"b.png 下载成功！",
                     u"压缩：" + s + u"b.png 成功！[原大小：" + FormatSize(m_png.size()) +
                         u"，现大小：" + FormatSize(QFileInfo(s + u"压缩_b.png").size()) + u"]",
                     u"[采集图片结束]-DATE"_s, QString()}));
    QCOMPARE(m_window.progress,
             (QStringList{u"[进度：1/3]"_s, u"[进度：2/3]"_s, u"[进度：3/3]"_s}));
    // The standard loader shows the JPEG; a PNG it cannot read leaves the view.
    QCOMPARE(m_window.shown, QList<QSize>{QSize(64, 48)});
    QCOMPARE(m_window.placeholders, 1);
    QCOMPARE(m_window.enabledStates, (QList<bool>{false, true}));
    QCOMPARE(m_window.busyStates, (QList<bool>{true, false}));
    QCOMPARE(m_window.questions, QStringList{u"下载（压缩）完毕！是否打开日志查看？"_s});
    QCOMPARE(m_window.opened, QStringList{logPath()});
    // Each request carries the pane's identity and the page the list came from.
    QCOMPARE(m_download.requests.size(), 3);
    for (const ScriptedDownload::Request &request : std::as_const(m_download.requests)) {
        QCOMPARE(request.context.userAgent, QByteArray("pane/1.0"));
        QCOMPARE(request.context.cookies, QList<QByteArray>{"cookie-line"});
        QCOMPARE(request.context.referer, page.toUtf8());
    }
}

void TestCollectionRun::optionsReadAtEachTurn()
{
    // Ticked and unticked during the run's yields: each picture is handled
    // as the options stand at its turn.
    listServedPictures(3);
    m_window.onProgress = [this](int turn) {
        m_window.current.compress = turn != 2;
        m_window.current.backup = turn == 3;
    };
    makeRun().run();
    QCOMPARE(entriesOf(store()),
             (QStringList{u"0.jpg"_s, u"1.jpg"_s, u"2.jpg"_s, u"压缩_2.jpg"_s}));
    QVERIFY(isJpeg(store() + u"0.jpg"_s) && TestFiles::read(store() + u"0.jpg"_s) != m_jpeg);
    QCOMPARE(TestFiles::read(store() + u"1.jpg"_s), m_jpeg);
    QCOMPARE(TestFiles::read(store() + u"2.jpg"_s), m_jpeg);
    // No referer without a page, no identity without a pane.
    QVERIFY(m_download.requests.first().context.referer.isEmpty());
    QVERIFY(m_download.requests.first().context.userAgent.isEmpty());
}

void TestCollectionRun::listShrinksUnderRun()
{
    listServedPictures(3);
    // The first entry goes while the first picture is handled: the run's
    // fixed last index then points past the end once.
    m_window.onProgress = [this](int turn) {
        if (turn == 1)
            m_list.remove(0);
    };
    makeRun().run();
    QCOMPARE(m_window.progress,
             (QStringList{u"[进度：1/3]"_s, u"[进度：2/2]"_s, u"[进度：3/2]"_s}));
    QCOMPARE(entriesOf(store()), (QStringList{u"1.jpg"_s, u"2.jpg"_s}));
    QCOMPARE(logLines(logPath()).mid(1, 3),
             (QStringList{u"采集：http://site.test/1.jpg 保存：" + store() + u"1.jpg 下载成功！",
                          u"采集：http://site.test/2.jpg 保存：" + store() + u"2.jpg 下载成功！",
                          u"采集： 下载失败！"_s}));
}

void TestCollectionRun::refusals_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QString>("message");
    QTest::newRow("no storage folder")
        << QString() << true << u"请先选择一个文件夹作为存放路径，以便存储图片！"_s;
    QTest::newRow("empty list") << u"store"_s << false
                                << u"请先访问一个目标网址或选择一个图片文件，以便读取图片位置！"_s;
}

void TestCollectionRun::refusals()
{
    QFETCH(QString, folder);
    QFETCH(bool, withEntries);
    QFETCH(QString, message);
    m_window.current.storageFolder = folder.isEmpty() ? QString() : store();
    if (withEntries)
        m_list.fillFromPage({u"http://site.test/a.jpg"_s}, -1, QString());
    QCOMPARE(makeRun().run(), CollectionRun::Ending::Refused);
    QCOMPARE(m_window.messages, QStringList{message});
    QVERIFY(m_window.busyStates.isEmpty());
    QVERIFY(!QFile::exists(logPath()));
    QVERIFY(m_download.requests.isEmpty());
}

void TestCollectionRun::singleRunNeedsSelection()
{
    m_list.fillFromPage({u"http://site.test/a.jpg"_s}, -1, QString());
    m_window.current.batchAll = false;
    QCOMPARE(makeRun().run(), CollectionRun::Ending::NothingSelected);
    QCOMPARE(m_window.messages, QStringList{u"请先单击左边列表选择一个图片地址（或文件）！"_s});
    QVERIFY(m_window.questions.isEmpty());
    QCOMPARE(logLines(logPath()),
             (QStringList{u"[采集图片开始]-DATE"_s, u"[采集图片结束]-DATE"_s, QString()}));

    m_window.messages.clear();
    m_window.current.selectedPicture = u"http://site.test/a.jpg"_s;
    m_download.serve(m_window.current.selectedPicture, m_jpeg);
    QCOMPARE(makeRun().run(), CollectionRun::Ending::Finished);
    QCOMPARE(entriesOf(store()), QStringList{u"a.jpg"_s});
    QVERIFY(m_window.progress.isEmpty());
    QVERIFY(m_window.enabledStates.isEmpty());
}

void TestCollectionRun::closeEndsAfterPictureUnderWay()
{
    listServedPictures(3);
    m_window.onProgress = [this](int) {
        m_run->requestClose();
    };
    QCOMPARE(makeRun().run(), CollectionRun::Ending::WindowClosed);
    QCOMPARE(m_download.requests.size(), 1);
    QVERIFY(m_window.questions.isEmpty());
    QVERIFY(!m_run->isRunning());
    QCOMPARE(m_window.enabledStates, (QList<bool>{false, true}));
    QCOMPARE(logLines(logPath()).last(2), (QStringList{u"[采集图片结束]-DATE"_s, QString()}));
    // A request outside a run is no request for the next one.
    m_run->requestClose();
    m_window.onProgress = nullptr;
    QCOMPARE(m_run->run(), CollectionRun::Ending::Finished);
}

void TestCollectionRun::localBatch()
{
    const QString tree = m_dir->path() + u"/tree/"_s;
    QVERIFY(QDir().mkpath(tree + u"sub"_s));
    QVERIFY(TestFiles::write(tree + u"a.jpg"_s, m_jpeg));
    QVERIFY(TestFiles::write(tree + u"sub/b.png"_s, m_png));
    QVERIFY(TestFiles::write(tree + u"sub/c.gif"_s, "not a picture"));
    QString folder = tree;
    m_list.fillFromFolder(folder);
    QCOMPARE(m_list.count(), 3);
    m_window.current.backup = true;
    makeRun().run();
    QVERIFY(isJpeg(tree + u"压缩_a.jpg"_s));
    QVERIFY(isJpeg(tree + u"sub/压缩_b.png"_s));
    QVERIFY(!QFile::exists(tree + u"sub/压缩_c.gif"_s));
    QVERIFY(m_download.requests.isEmpty());
    const QStringList lines = logLines(logPath());
    QCOMPARE(lines.first(), u"[压缩图片开始]-DATE"_s);
    QVERIFY(lines.contains(u"压缩：" + tree + u"sub/c.gif 失败！"));
    QCOMPARE(lines.filter(u" 成功！[原大小："_s).size(), 2);
    // An undecodable file leaves the working picture empty.
    QCOMPARE(m_window.working.isNull(), m_list.entries().last().endsWith(u"c.gif"_s));
}

void TestCollectionRun::refillMidRun()
{
    // A page completes during the first yield with a longer list: the run
    // keeps its last index, counts the new list, and each download names the
    // page its entry came from.
    listServedPictures(2);
    m_list.fillFromPage(m_list.entries(), -1, u"http://site.test/first.html"_s);
    QStringList longer;
    for (int i = 0; i < 5; ++i) {
        longer.append(u"http://other.test/%1.jpg"_s.arg(i));
        m_download.serve(longer.last(), m_jpeg);
    }
    m_window.onProgress = [&](int turn) {
        if (turn == 1) // handled in the yield after the first picture
            QTimer::singleShot(
                0, [&] { m_list.fillFromPage(longer, 9, u"http://other.test/second.html"_s); });
    };
    makeRun().run();
    QCOMPARE(m_window.progress, (QStringList{u"[进度：1/2]"_s, u"[进度：2/5]"_s}));
    QCOMPARE(m_download.requests.size(), 2);
    QCOMPARE(m_download.requests[0].url, u"http://site.test/0.jpg"_s);
    QCOMPARE(m_download.requests[0].context.referer, QByteArray("http://site.test/first.html"));
    QCOMPARE(m_download.requests[1].url, u"http://other.test/1.jpg"_s);
    QCOMPARE(m_download.requests[1].context.referer, QByteArray("http://other.test/second.html"));
}

void TestCollectionRun::stopDropsTheRest()
{
    listServedPictures(3);
    m_window.onProgress = [this](int turn) {
        if (turn == 2)
            m_run->requestStop();
    };
    m_window.answer = true;
    QCOMPARE(makeRun().run(), CollectionRun::Ending::Finished);
    QCOMPARE(entriesOf(store()), (QStringList{u"0.jpg"_s, u"1.jpg"_s}));
    QCOMPARE(m_window.progress.last(), u"[进度：2/3]"_s);
    QCOMPARE(m_window.enabledStates, (QList<bool>{false, true}));
    QCOMPARE(m_window.questions.size(), 1);
    QCOMPARE(logLines(logPath()).last(2), (QStringList{u"[采集图片结束]-DATE"_s, QString()}));
    // The next run is whole again.
    m_window.onProgress = nullptr;
    m_run->run();
    QCOMPARE(m_window.progress.last(), u"[进度：3/3]"_s);
}

void TestCollectionRun::toolFilesNeverWritten_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("name"); // in the tool folder, the storage folder too
    QTest::newRow("remote: the log") << true << false << u"mylog.txt"_s;
    QTest::newRow("remote: the settings") << true << true << u"info.ini"_s;
    QTest::newRow("remote: the placeholder, in place") << true << false << u"me.jpg"_s;
    QTest::newRow("remote: a preview file") << true << false << u"temp.jpg"_s;
    QTest::newRow("local: the placeholder, in place") << false << false << u"me.jpg"_s;
    QTest::newRow("local: the placeholder, with a copy") << false << true << u"me.jpg"_s;
}

void TestCollectionRun::toolFilesNeverWritten()
{
    QFETCH(bool, remote);
    QFETCH(bool, backup);
    QFETCH(QString, name);
    // The default storage folder is the tool folder; a page can name a
    // picture after any file there, and reach it through "./" too.
    const QString tool = m_dir->path() + u'/';
    m_window.current.storageFolder = tool + u"./"_s;
    m_window.current.compress = true;
    m_window.current.backup = backup;
    const QByteArray before = "the tool's own " + name.toUtf8();
    QVERIFY(TestFiles::write(tool + name, before));
    if (remote) {
        const QString address = u"http://evil.test/"_s + name;
        m_download.serve(address, m_jpeg);
        m_list.fillFromPage({address}, -1, QString());
    } else {
        m_list.setMode(PictureList::Mode::Local);
        m_list.addFile(tool + name);
    }
    makeRun().run();
    // The log only grows by this run's own lines.
    QVERIFY(TestFiles::read(tool + name).startsWith(before));
    if (name != u"mylog.txt"_s)
        QCOMPARE(TestFiles::read(tool + name), before);
    QVERIFY(m_download.requests.isEmpty());
    const QString line = remote ? QString(u"采集：http://evil.test/" + name + u" 下载失败！")
                                : QString(u"压缩：" + tool + name + u" 失败！");
    QVERIFY2(logLines(logPath()).contains(line), qPrintable(logLines(logPath()).join(u'|')));
}

void TestCollectionRun::localCopyNeverStale_data()
{
    QTest::addColumn<bool>("decodable");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("copyAfter"); // "new", "gone"
    QTest::newRow("in place: the old copy goes") << true << false << u"gone"_s;
    QTest::newRow("in place, undecodable: the old copy goes") << false << false << u"gone"_s;
    QTest::newRow("copy: replaced by the new one") << true << true << u"new"_s;
    QTest::newRow("copy, undecodable: no stale copy beside the failure")
        << false << true << u"gone"_s;
}

void TestCollectionRun::localCopyNeverStale()
{
    QFETCH(bool, decodable);
    QFETCH(bool, backup);
    QFETCH(QString, copyAfter);
    const QString picture = m_dir->path() + u"/p.jpg"_s;
    const QString copy = m_dir->path() + u"/压缩_p.jpg"_s;
    QVERIFY(TestFiles::write(picture, decodable ? m_jpeg : QByteArray("not a picture")));
    QVERIFY(TestFiles::write(copy, "a copy of an earlier state"));
    m_list.setMode(PictureList::Mode::Local);
    m_list.addFile(picture);
    m_window.current.backup = backup;
    makeRun().run();
    if (copyAfter == u"gone"_s)
        QVERIFY(!QFile::exists(copy));
    else
        QVERIFY(isJpeg(copy));
    QCOMPARE(logLines(logPath()).at(1).endsWith(u" 失败！"_s), !decodable);
}

CollectionRun::Pipeline TestCollectionRun::pipeline() const
{
    // A stalled answer gives up after 2 s rather than a minute. Two workers
    // on any machine, so a picture is made ahead while the one before it is
    // handled.
    CollectionRun::Pipeline pipeline;
    pipeline.transfers.lowSpeedTime = 2s;
    pipeline.workers = 2;
    return pipeline;
}

CollectionRun::Ending TestCollectionRun::runAndStopOnce(bool close,
                                                        const std::function<bool()> &started)
{
    QTimer poll;
    m_window.onProgress = [&](int turn) {
        if (turn == 2)
            poll.start(5);
    };
    connect(&poll, &QTimer::timeout, [&] {
        if (!started())
            return;
        poll.stop();
        if (close)
            m_run->requestClose();
        else
            m_run->requestStop();
    });
    return makeRun(nullptr, &m_curl).run();
}

Outcome TestCollectionRun::runRow(bool pipelined)
{
    QFETCH(bool, remote);
    QFETCH(QStringList, entries);
    QFETCH(bool, compress);
    QFETCH(bool, backup);
    QFETCH(QString, change);
    QFETCH(int, fileLimit);

    QTemporaryDir dir;
    const QString root = dir.path() + u'/';
    const QString store = root + u"store/"_s;
    const QString tree = root + u"tree/"_s;
    QDir().mkpath(store);
    QDir().mkpath(root + u"store2"_s);
    QDir().mkpath(tree + u"sub"_s);
    // Stored before the run: a failed download must leave it whole.
    TestFiles::write(store + u"noise.jpg"_s, "OLD");
    TestFiles::write(tree + u"a.jpg"_s, TestFiles::picture(320, 240, "JPEG", 92));
    TestFiles::write(tree + u"sub/b.png"_s, m_png);
    TestFiles::write(tree + u"c.gif"_s, TestFiles::gif(40, 30));
    TestFiles::write(tree + u"notpic.jpg"_s, "text, not a picture");
    TestFiles::write(tree + u"noise.png"_s, m_noisePng);
    QDir().mkpath(tree + u"n"_s);
    for (const auto &[name, bytes] : newFormatFiles())
        TestFiles::write(tree + u"n/"_s + name, bytes);

    if (entries == QStringList{u"#1000"_s}) {
        entries.clear();
        for (int i = 0; i < 1000; ++i)
            entries.append(u"/k%1/p%2.jpg"_s.arg(i).arg(i % 20));
    }
    PictureList list;
    if (remote) {
        QStringList urls;
        for (const QString &entry : std::as_const(entries))
            urls.append(m_server.url(entry));
        list.fillFromPage(urls, -1, m_server.url(u"/gallery.html"_s));
    } else {
        list.setMode(PictureList::Mode::Local);
        for (const QString &entry : std::as_const(entries))
            list.addFile(tree + entry);
    }

    Recorder window;
    window.current.storageFolder = store;
    window.current.batchAll = true;
    window.current.compress = compress;
    window.current.backup = backup;
    window.onProgress = [&](int turn) {
        if (change == u"flip"_s) {
            window.current.compress = turn % 3 != 0;
            window.current.backup = turn % 2 == 0;
        }
        if (turn != 2)
            return;
        if (change == u"remove"_s) {
            list.remove(0);
        } else if (change == u"refill"_s) {
            QStringList page;
            for (int i = 0; i < 10000; ++i)
                page.append(m_server.url(u"/many/%1.jpg"_s.arg(i)));
            list.fillFromPage(page, 10000, m_server.url(u"/second.html"_s));
        } else if (change == u"again"_s) {
            list.fillFromPage(list.entries(), -1, m_server.url(u"/second.html"_s));
        } else if (change == u"clear"_s) {
            list.clear();
        } else if (change == u"switch"_s) {
            list.setMode(remote ? PictureList::Mode::Local : PictureList::Mode::Remote);
        } else if (change == u"folder"_s) {
            window.current.storageFolder = root + u"store2/"_s;
        }
    };

    CurlDownloader download;
    download.setLowSpeedLimit(1024, 2s);
    Identity identity;
    CollectionRun run(list, &download, m_codec, &identity, ToolFolder(root), window);
    CollectionRun::Pipeline settings = pipeline();
    if (!pipelined)
        settings.pictures = 0;
    run.setPipeline(settings);
    {
        const FileSizeLimit limit{rlim_t(fileLimit)};
        run.run();
    }

    Outcome outcome;
    outcome.files = filesUnder(root);
    outcome.files.remove(u"mylog.txt"_s); // compared as lines, its folder and dates made plain
    outcome.log = logLines(root + u"mylog.txt"_s).replaceInStrings(root, u"{root}/"_s);
    outcome.progress = window.progress;
    outcome.shown = window.shown;
    outcome.placeholders = window.placeholders;
    outcome.working = window.working.image().size();
    outcome.questions = window.questions;
    outcome.enabledStates = window.enabledStates;
    return outcome;
}

void TestCollectionRun::sameResultsBothWays_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("entries"); // server paths, or files below the local tree
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("change"); // what happens as the second picture's turn comes
    QTest::addColumn<int>("fileLimit");  // the largest file that can be written (a full disk)

    const QStringList mixed{u"/p/a.jpg"_s,       u"/p/b.png"_s,       u"/p/c.gif"_s,
                            u"/p/missing.jpg"_s, u"/p/cut.jpg"_s,     u"/p/bad.jpg"_s,
                            u"/p/hop.jpg"_s,     u"/p/to-file.jpg"_s, u"/a/same.jpg"_s,
                            u"/b/same.jpg"_s,    u"/p/."_s,           u"/p/.."_s};
    const QStringList files{u"a.jpg"_s, u"sub/b.png"_s, u"c.gif"_s, u"notpic.jpg"_s};
    QTest::newRow("remote, copies") << true << mixed << true << true << "" << 0;
    QTest::newRow("remote, in place") << true << mixed << true << false << "" << 0;
    QTest::newRow("remote, no compression") << true << mixed << false << false << "" << 0;
    QTest::newRow("remote, options changed at every turn")
        << true << mixed << true << true << "flip" << 0;
    QTest::newRow("remote, first entry removed") << true << mixed << true << true << "remove" << 0;
    QTest::newRow("remote, refilled by a page of 10,000 pictures")
        << true << mixed << true << true << "refill" << 0;
    QTest::newRow("remote, listed again by another page")
        << true << QStringList{u"/p/a.jpg"_s, u"/p/b.png"_s, u"/ref/r.jpg"_s} << true << true
        << "again" << 0;
    QTest::newRow("remote, emptied") << true << mixed << true << true << "clear" << 0;
    QTest::newRow("remote, mode switched") << true << mixed << true << true << "switch" << 0;
    QTest::newRow("remote, storage folder changed")
        << true << mixed << true << false << "folder" << 0;
    QTest::newRow("remote, 1,000 entries sharing 20 last pieces")
        << true << QStringList{u"#1000"_s} << true << true << "" << 0;
    QTest::newRow("remote, a stalled picture")
        << true << QStringList{u"/p/a.jpg"_s, u"/stall/s.jpg"_s, u"/p/b.png"_s, u"/p/c.gif"_s}
        << true << false << "" << 0;
    QTest::newRow("remote, disk full")
        << true << QStringList{u"/p/a.jpg"_s, u"/p/noise.png"_s, u"/big/noise.jpg"_s, u"/p/c.gif"_s}
        << true << true << "" << 300000;
    QTest::newRow("local, copies") << false << files << true << true << "" << 0;
    QTest::newRow("local, in place") << false << files << true << false << "" << 0;
    QTest::newRow("local, one file listed twice, in place")
        << false << QStringList{u"a.jpg"_s, u"a.jpg"_s, u"sub/b.png"_s, u"sub/b.png"_s} << true
        << false << "" << 0;
    QTest::newRow("local, a copy listed after its picture")
        << false << QStringList{u"a.jpg"_s, u"压缩_a.jpg"_s} << true << true << "" << 0;
    QTest::newRow("local, first entry removed") << false << files << true << true << "remove" << 0;
    QTest::newRow("local, disk full")
        << false << QStringList{u"a.jpg"_s, u"noise.png"_s, u"c.gif"_s} << true << false << ""
        << 300000;
}

void TestCollectionRun::sameResultsBothWays()
{
    // The pipelined run must leave the disk and the log exactly as handling
    // one picture after the other does, whatever happens under it.
    const Outcome serial = runRow(false);
    const Outcome pipelined = runRow(true);
    QCOMPARE(pipelined.log, serial.log);
    QCOMPARE(pipelined.files.keys(), serial.files.keys());
    for (auto it = serial.files.cbegin(); it != serial.files.cend(); ++it)
        QVERIFY2(pipelined.files.value(it.key()) == it.value(), qPrintable(it.key()));
    QCOMPARE(pipelined.progress, serial.progress);
    QCOMPARE(pipelined.shown, serial.shown);
    QCOMPARE(pipelined.placeholders, serial.placeholders);
    QCOMPARE(pipelined.working, serial.working);
    QCOMPARE(pipelined.questions, serial.questions);
    QCOMPARE(pipelined.enabledStates, serial.enabledStates);
    // Nothing half-made is left, and what was stored before a failed
    // download is still there.
    for (const QString &name : serial.files.keys())
        QVERIFY2(!name.endsWith(u".part"_s), qPrintable(name));
    QCOMPARE(serial.files.value(u"store/noise.jpg"_s), QByteArray("OLD"));
    QFETCH(int, fileLimit);
    if (fileLimit > 0)
        QVERIFY(!serial.log.filter(u" 失败！"_s).isEmpty());
}

void TestCollectionRun::newFormatsCompressed_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("fileLimit");
    QStringList remote;
    QStringList local;
    for (const auto &[name, bytes] : newFormatFiles()) {
        remote.append(u"/n/"_s + name);
        local.append(u"n/"_s + name);
    }
    QTest::newRow("remote, copies") << true << remote << true << true << "" << 0;
    QTest::newRow("local, copies") << false << local << true << true << "" << 0;
    QTest::newRow("local, in place") << false << local << true << false << "" << 0;
}

// WebP, AVIF and HEIC are compressed like any other picture, whatever their
// names, made ahead or at their turn; what none can read fails as before.
void TestCollectionRun::newFormatsCompressed()
{
    QFETCH(bool, remote);
    QFETCH(bool, backup);
    const Outcome serial = runRow(false);
    const Outcome pipelined = runRow(true);
    QCOMPARE(pipelined.log, serial.log);
    QCOMPARE(pipelined.shown, serial.shown);
    const QString folder = remote ? u"store/"_s : u"tree/n/"_s;
    const QMap<QString, QSize> sizes{
        {u"lossy.webp"_s, QSize(64, 48)},     {u"alpha.webp"_s, QSize(64, 48)},
        {u"eight-bit.avif"_s, QSize(64, 48)}, {u"turned.heic"_s, QSize(48, 64)},
        {u"webp-as.jpg"_s, QSize(64, 48)},    {u"heic-as.png"_s, QSize(48, 64)}};
    for (const Outcome &outcome : {serial, pipelined}) {
        for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
            const QString written = folder + (backup ? u"压缩_"_s : QString()) + it.key();
            QImage jpeg;
            QVERIFY2(jpeg.loadFromData(outcome.files.value(written), "JPEG"), qPrintable(written));
            QCOMPARE(jpeg.size(), it.value());
            QCOMPARE(
                outcome.log.filter(u"压缩：{root}/"_s + folder + it.key() + u" 成功！"_s).size(),
                1);
        }
        for (const QString &broken : {u"cut.avif"_s, u"text.webp"_s})
            QVERIFY(outcome.log.contains(u"压缩：{root}/"_s + folder + broken + u" 失败！"_s));
    }
    // Every picture decoded is shown, the one under a "png" name too: the
    // standard loader that leaves a PNG unshown fails on it either way.
    QCOMPARE(serial.shown.size(), 6);
}

void TestCollectionRun::downloadsRunSideBySide()
{
    // Twelve pictures from one host, then twelve from another, each answered
    // 150 ms late: six at once from a host, eight in all, on kept connections.
    QStringList entries;
    for (int i = 0; i < 12; ++i)
        entries.append(m_server.url(u"/slow/a%1.jpg"_s.arg(i)));
    for (int i = 0; i < 12; ++i)
        entries.append(m_other.url(u"/slow/b%1.jpg"_s.arg(i)));
    m_list.fillFromPage(entries, -1, QString());
    const int connectionsBefore = m_server.connectionCount();
    for (Concurrency *busy : {&m_busy[0], &m_busy[1], &m_busyBoth})
        busy->most = 0;
    CurlDownloader download;
    QCOMPARE(makeRun(nullptr, &download).run(), CollectionRun::Ending::Finished);
    QCOMPARE(entriesOf(store()).size(), 24);
    QCOMPARE(m_busy[0].most.load(), 6);
    QCOMPARE(m_busy[1].most.load(), 6);
    QCOMPARE(m_busyBoth.most.load(), 8);
    QCOMPARE(m_server.connectionCount() - connectionsBefore, 6);
}

void TestCollectionRun::stalledPictureHoldsNoOther()
{
    // The second picture's server sends its headers, then nothing: while
    // that download runs to its limit, the pictures after it are fetched.
    const QStringList paths{u"/p/a.jpg"_s, u"/stall/s.jpg"_s, u"/p/b.png"_s, u"/p/c.gif"_s,
                            u"/a/same.jpg"_s};
    QStringList entries;
    for (const QString &path : paths)
        entries.append(m_server.url(path));
    m_list.fillFromPage(entries, -1, QString());
    m_server.clearRequests();
    QStringList requestedBeforeTurn3;
    m_window.onProgress = [&](int turn) {
        if (turn == 3)
            for (const HttpRequest &request : m_server.requests())
                requestedBeforeTurn3.append(QString::fromUtf8(request.path));
    };
    CurlDownloader download;
    makeRun(nullptr, &download).run();
    for (const QString &path : paths)
        QVERIFY2(requestedBeforeTurn3.contains(path), qPrintable(path));
    const QStringList log = logLines(logPath());
    QVERIFY(log.contains(u"采集："_s + entries[1] + u" 下载失败！"_s));
    QCOMPARE(log.filter(u" 下载成功！"_s).size(), 4);
    QCOMPARE(entriesOf(store()), (QStringList{u"a.jpg"_s, u"b.png"_s, u"c.gif"_s, u"same.jpg"_s}));
}

void TestCollectionRun::endsWithDownloadsInFlight_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("Esc answered Yes") << false;
    QTest::newRow("window closed") << true;
}

void TestCollectionRun::endsWithDownloadsInFlight()
{
    // The first picture comes at once; the next ones, from two hosts, are
    // held by their servers. With eight of them under way the run is
    // stopped: it ends at once, with no file of theirs left behind.
    QFETCH(bool, close);
    m_gate.reset();
    QStringList entries{m_server.url(u"/p/a.jpg"_s)};
    for (int i = 1; i < 10; ++i)
        entries.append((i % 2 ? m_server : m_other).url(u"/gate/%1.jpg"_s.arg(i)));
    m_list.fillFromPage(entries, -1, QString());
    const CollectionRun::Ending ending =
        runAndStopOnce(close, [this] { return m_gate.arrived() >= 8; });
    // Nothing was waited for: the servers still hold their answers.
    QVERIFY(!m_gate.timedOut());
    QCOMPARE(m_gate.arrived(), 8);
    m_gate.open();

    QCOMPARE(ending, close ? CollectionRun::Ending::WindowClosed : CollectionRun::Ending::Finished);
    QCOMPARE(QDir(store()).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.jpg"_s});
    QCOMPARE(logLines(logPath()),
             (QStringList{u"[采集图片开始]-DATE"_s,
                          u"采集："_s + entries[0] + u" 保存："_s + store() + u"a.jpg 下载成功！"_s,
                          u"[采集图片结束]-DATE"_s, QString()}));
    // The caption shows the last picture handled.
    QCOMPARE(m_window.progress.last(), u"[进度：1/10]"_s);
    QCOMPARE(m_window.enabledStates, (QList<bool>{false, true}));
    QCOMPARE(m_window.questions.size(), close ? 0 : 1);
}

void TestCollectionRun::endsWithLookupsThatNeverAnswer_data()
{
    endsWithDownloadsInFlight_data();
}

void TestCollectionRun::endsWithLookupsThatNeverAnswer()
{
    // The pictures after the first are on hosts whose name server never
    // answers. Stopping the run, and then the close that takes its queue
    // down, leave the lookups to end on their own: none is waited for.
    QFETCH(bool, close);
    StalledLookup::rearm(20s);
    const int ranOut = StalledLookup::ranOut();
    const int begun = StalledLookup::begun();
    QStringList entries{m_server.url(u"/p/a.jpg"_s)};
    for (int i = 1; i < 10; ++i)
        entries.append(
            u"http://%1/p/%2.jpg"_s.arg(QString::fromLatin1(StalledLookup::host(i))).arg(i));
    m_list.fillFromPage(entries, -1, QString());
    const CollectionRun::Ending ending =
        runAndStopOnce(close, [begun] { return StalledLookup::begun() - begun >= 7; });
    m_run.reset();
    QCOMPARE(StalledLookup::ranOut(), ranOut);
    StalledLookup::release();

    QCOMPARE(ending, close ? CollectionRun::Ending::WindowClosed : CollectionRun::Ending::Finished);
    QCOMPARE(QDir(store()).entryList(QDir::Files | QDir::Hidden), QStringList{u"a.jpg"_s});
}

void TestCollectionRun::identityChangedMidRun()
{
    // The user logs in while the first picture is handled: the pictures
    // fetched ahead as a visitor are fetched again, as the user.
    QStringList entries{m_server.url(u"/slow/first.jpg"_s)};
    for (int i = 0; i < 3; ++i)
        entries.append(m_server.url(u"/who?n=%1"_s.arg(i)));
    m_list.fillFromPage(entries, -1, m_server.url(u"/page.html"_s));
    Identity identity;
    m_window.onProgress = [&](int turn) {
        if (turn == 2)
            identity.cookies = {"127.0.0.1\tFALSE\t/\tFALSE\t0\ts\tin"};
    };
    CurlDownloader download;
    makeRun(&identity, &download).run();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(TestFiles::read(store() + u"who?n=%1"_s.arg(i)), m_variants.at(1));
}

void TestCollectionRun::picturesAheadWithinBound()
{
    // Each picture takes about 1.9 MB decoded, and 2.5 MB may wait ahead of
    // the turn: with four workers, still only one picture is made ahead. A
    // picture made ahead shows as its JPEG waiting beside the file.
    const QString tree = m_dir->path() + u"/tree/"_s;
    QVERIFY(QDir().mkpath(tree));
    const QByteArray photo = TestFiles::picture(800, 600, "JPEG");
    for (int i = 0; i < 8; ++i) {
        QVERIFY(TestFiles::write(tree + u"%1.jpg"_s.arg(i), photo));
        m_list.addFile(tree + u"%1.jpg"_s.arg(i));
    }
    CollectionRun::Pipeline bounded = pipeline();
    bounded.workers = 4;
    bounded.bytes = 2500 * 1000;
    qsizetype most = 0;
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        most =
            std::max(most, QDir(tree).entryList({u"*.part"_s}, QDir::Files | QDir::Hidden).size());
    });
    look.start(1);
    CollectionRun &run = makeRun();
    run.setPipeline(bounded);
    run.run();
    look.stop();
    // The turn's own and one ahead.
    QVERIFY2(most <= 2, qPrintable(QString::number(most)));
    QCOMPARE(logLines(logPath()).filter(u" 成功！[原大小："_s).size(), 8);
}

void TestCollectionRun::endsWithoutWaitingForWorkers()
{
    // The second picture is a pipe nobody writes to yet, so the worker that
    // decodes it ahead is held. Stopping the run at that picture's turn does
    // not wait for the worker; once the pipe delivers, the worker finds its
    // picture dropped and leaves nothing behind.
    const QString tree = m_dir->path() + u"/tree/"_s;
    QVERIFY(QDir().mkpath(tree));
    QVERIFY(TestFiles::write(tree + u"a.jpg"_s, m_jpeg));
    const QString pipe = tree + u"b.jpg"_s;
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    m_list.addFile(tree + u"a.jpg"_s);
    m_list.addFile(pipe);
    // Whoever reads the pipe gets the picture; with nobody reading, there is
    // nothing to let go.
    const auto feed = [&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return;
        [[maybe_unused]] const ssize_t written = ::write(fd, m_jpeg.constData(), m_jpeg.size());
        ::close(fd);
    };
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        // Only if the run waits after all: the pipe is fed, the test fails.
        for (int i = 0; i < 200 && !fed; ++i)
            std::this_thread::sleep_for(100ms);
        if (!fed.exchange(true))
            feed();
    });
    m_window.onProgress = [&](int turn) {
        if (turn == 2)
            m_run->requestStop();
    };
    m_window.current.compress = true;
    makeRun().run();
    const bool waited = fed.exchange(true);
    if (!waited)
        feed();
    feeder.join();
    m_run.reset();
    QVERIFY(!waited);
    QCOMPARE(QDir(tree).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{u"a.jpg"_s, u"b.jpg"_s}));
}

void TestCollectionRun::sharedNamesKeepEveryPicture()
{
    // Twelve albums whose pictures are all named large.jpg, and a large.jpg
    // stored before the run: the first replaces the old file, the others
    // take numbered names, each with its copy; the log names every path. The
    // same run again refreshes the same twelve files.
    QVERIFY(TestFiles::write(store() + u"large.jpg"_s, "from before"));
    QStringList entries;
    QStringList expected;
    for (int i = 0; i < 12; ++i) {
        entries.append(m_server.url(u"/album/%1/large.jpg"_s.arg(i)));
        const QString name = i == 0 ? u"large.jpg"_s : u"large (%1).jpg"_s.arg(i + 1);
        expected << name << u"压缩_"_s + name;
    }
    m_list.fillFromPage(entries, -1, QString());
    m_window.current.compress = true;
    m_window.current.backup = true;
    for (int round = 0; round < 2; ++round) {
        QFile::remove(logPath());
        CurlDownloader download;
        makeRun(nullptr, &download).run();
        QCOMPARE(QDir(store()).entryList(QDir::Files | QDir::Hidden, QDir::Name), [&] {
            QStringList sorted = expected;
            sorted.sort();
            return sorted;
        }());
        const QStringList log = logLines(logPath());
        for (int i = 0; i < 12; ++i) {
            const QString path = store() + expected[2 * i];
            QVERIFY2(
                log.contains(u"采集："_s + entries[i] + u" 保存："_s + path + u" 下载成功！"_s),
                qPrintable(path));
            const QByteArray served = m_variants.at(
                int(qHash(QByteArray("/album/") + QByteArray::number(i) + "/large.jpg") %
                    uint(m_variants.size())));
            QCOMPARE(TestFiles::read(path), served);
        }
    }
}

QTEST_GUILESS_MAIN(TestCollectionRun)
void TestCollectionRun::cacheFeedsTheRun_data()
{
    QTest::addColumn<bool>("batch");
    QTest::addColumn<bool>("samePage"); // else fetched for another page: no match
    QTest::addColumn<bool>("fetched");  // else the run starts while the fetches are under way
    QTest::newRow("batch") << true << true << true;
    QTest::newRow("single") << false << true << true;
    QTest::newRow("batch, fetched for another page") << true << false << true;
    QTest::newRow("batch, while fetching") << true << true << false;
    QTest::newRow("single, while fetching") << false << true << false;
}

void TestCollectionRun::cacheFeedsTheRun()
{
    QFETCH(bool, batch);
    QFETCH(bool, samePage);
    QFETCH(bool, fetched);
    QStringList entries;
    for (const char *path : {"/p/a.jpg", "/p/b.png", "/p/c.gif", "/p/bad.jpg"})
        entries.append(m_server.url(QString::fromLatin1(path)));
    const QString page = m_server.url(u"/page.html"_s);
    m_list.fillFromPage(entries, -1, page);
    m_window.current.compress = true;
    m_window.current.batchAll = batch;
    m_window.current.selectedPicture = entries[0];
    CurlDownloader download;
    const auto runOnce = [&](PictureCache *cache, const std::function<void()> &beforeRun = {}) {
        QFile::remove(logPath());
        QDir(store()).removeRecursively();
        QDir().mkpath(store());
        makeRun(nullptr, &download).setCache(cache);
        m_server.clearRequests();
        if (beforeRun)
            beforeRun();
        m_run->run();
        QStringList log = logLines(logPath());
        log.replaceInStrings(QRegularExpression(u"\\d+/\\d+/\\d+ \\d+:\\d+:\\d+"_s), u"T"_s);
        return std::pair(filesUnder(store()), log);
    };
    const auto [files, log] = runOnce(nullptr);
    QCOMPARE(files.size(), batch ? 4 : 1);

    QTemporaryDir cacheFolder;
    PictureCache cache(cacheFolder.path() + u"/Gleanfold/"_s);
    const auto detach = qScopeGuard([this] {
        if (m_run)
            m_run->setCache(nullptr);
    });
    makeRun(nullptr, &download).setCache(&cache);
    const QString fetchedFor = samePage ? page : m_server.url(u"/other.html"_s);
    const auto want = [&] {
        for (const QString &entry : entries)
            cache.want({entry, fetchedFor, MakeDownloadContext(nullptr, fetchedFor)}, false);
    };
    if (fetched) {
        want();
        for (const QString &entry : entries)
            QTRY_VERIFY(cache.find({entry, fetchedFor, MakeDownloadContext(nullptr, fetchedFor)}));
    }

    // A run that starts while the fetches are under way waits for them: the
    // server sees each picture asked for once in all.
    const auto [cachedFiles, cachedLog] = runOnce(&cache, fetched ? std::function<void()>() : want);
    QCOMPARE(cachedFiles, files);
    QCOMPARE(cachedLog, log);
    // The cache keeps its pictures for the next run; once it holds them all,
    // every request it and the run made has reached the server.
    for (const QString &entry : entries)
        QTRY_VERIFY(cache.find({entry, fetchedFor, MakeDownloadContext(nullptr, fetchedFor)}));
    const qsizetype byTheRun = samePage ? 0 : (batch ? entries.size() : 1);
    QCOMPARE(m_server.requests().size(), fetched ? byTheRun : entries.size());
}

void TestCollectionRun::cacheEmptiedAndBounded()
{
    QTemporaryDir home;
    const QString folder = home.path() + u"/Gleanfold/"_s;
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TestFiles::write(folder + u"left.over"_s, "from an earlier session"));
    CurlDownloader download;
    makeRun(nullptr, &download);
    QStringList entries;
    for (const char *path : {"/p/a.jpg", "/p/c.gif", "/a/same.jpg"})
        entries.append(m_server.url(QString::fromLatin1(path)));
    const auto key = [](const QString &entry) {
        return PictureCache::Key{entry, {}, {}};
    };
    {
        // Room for the first picture alone, or for the small ones.
        const qint64 first = TestFiles::picture(320, 240, "JPEG", 92).size();
        PictureCache cache(folder, first);
        QVERIFY(!QFile::exists(folder + u"left.over"_s));
        m_run->setCache(&cache);
        const auto detach = qScopeGuard([this] { m_run->setCache(nullptr); });
        for (const QString &entry : entries) {
            cache.want(key(entry), false);
            QTRY_VERIFY(cache.find(key(entry)));
        }
        QVERIFY(!cache.find(key(entries[0])));
        QVERIFY(cache.find(key(entries[2])));
        QCOMPARE_LE(cache.bytes(), first);
        // A picture a run still holds stays on disk until it lets it go.
        std::shared_ptr<const CachedFile> held = cache.find(key(entries[1]));
        const QString heldPath = held->path();
        cache.want(key(m_server.url(u"/p/noise.png"_s)), false);
        QTRY_VERIFY(!cache.find(key(entries[1])));
        QVERIFY(QFile::exists(heldPath));
        held.reset();
        QVERIFY(!QFile::exists(heldPath));
    }
    QVERIFY(!QFileInfo::exists(folder));

    // Each process has its own folder below; one left by a process that has
    // ended goes, a living one's stays.
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_CACHE_HOME", cacheHome); });
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.path()));
    const QString ended = folder + u"99999999/"_s; // above any pid the kernel gives
    const QString living = folder + QString::number(getppid()) + u'/';
    for (const QString &other : {ended, living})
        QVERIFY(QDir().mkpath(other) && TestFiles::write(other + u"picture"_s, "fetched"));
    QCOMPARE(PictureCache::sessionFolder(),
             folder + QString::number(QCoreApplication::applicationPid()) + u'/');
    QVERIFY(!QFileInfo::exists(ended));
    QVERIFY(QFile::exists(living + u"picture"_s));
}

#include "tst_collectionrun.moc"
