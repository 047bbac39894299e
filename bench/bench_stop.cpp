// How quickly the tool lets go, and how much it holds ahead, when what it
// waits for never comes or is huge:
// - Esc (answered Yes) during a run whose pictures are on hosts whose name
//   server never answers, until the closing question; and closing the
//   window mid-run, until the process has ended;
// - the window's responsiveness (page completions, typing an address, the
//   longest gap in its event loop) while the sizes of such pictures are
//   being probed;
// - stopping and closing a local run while 144-megapixel pictures decode;
// - the peak resident memory of a run over ten 8192 x 8192 JPEGs against a
//   run over one, with 2 and with 8 workers.
// The goals are printed beside the figures.
#include "core/collect/collectionrun.h"
#include "core/collect/picturelist.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "httpserver.h"
#include "peakmemory.h"
#include "scriptedbrowser.h"
#include "stalledlookup.h"
#include "testfiles.h"
#include "window/mainwindow.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

using namespace std::chrono_literals;

// Lookups held far longer than any figure below.
constexpr auto kHold = 120s;
// Stalled pictures started before the stop: the run's whole look ahead.
constexpr int kStalled = 7;

double sinceMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

QString stalledPicture(int host, int n)
{
    return QStringLiteral("http://%1/p%2.jpg")
        .arg(QString::fromLatin1(StalledLookup::host(host)))
        .arg(n);
}

// A batch run whose first picture comes from server and whose others wait
// for lookups that never answer; once the run has started them all, act()
// runs inside it.
void runIntoStalledLookups(WindowFixture &window, const HttpServer &server,
                           const std::function<void()> &act)
{
    QDir().mkpath(window.folder() + QStringLiteral("store"));
    window.w->Text1[0]->setText(window.folder() + QStringLiteral("store/"));
    window.w->Ck1[1]->setChecked(true);
    QStringList entries{server.url(QStringLiteral("/a.jpg"))};
    for (int i = 1; i < 20; ++i)
        entries.append(stalledPicture(i, i));
    window.fill(entries);
    window.main->show();
    const int begun = StalledLookup::begun();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (StalledLookup::begun() - begun < kStalled)
            return;
        poll.stop();
        act();
    });
    poll.start(5);
    window.w->Command2->click();
}

// Esc, Yes, and the closing question: how long from Esc to the question.
double escToClosingQuestion(const HttpServer &server)
{
    WindowFixture window(new ScriptedBrowser);
    QElapsedTimer timer;
    double closing = -1;
    window.messages.duringQuestion = [&] {
        if (window.messages.questions.last().startsWith(QStringLiteral("下载（压缩）完毕")))
            closing = sinceMs(timer);
    };
    runIntoStalledLookups(window, server, [&] {
        window.messages.answerNext(true); // 是否停止本次采集？
        timer.start();
        emit window.main->findChild<QShortcut *>()->activated();
    });
    return closing;
}

// Child: closes the window mid-run and prints when it asked to.
int closeChild()
{
    StalledLookup::rearm(kHold);
    HttpServer server;
    if (!server.start())
        return 1;
    server.serve("/a.jpg", TestFiles::picture(64, 48, "JPEG"), "image/jpeg");
    {
        WindowFixture window(new ScriptedBrowser);
        runIntoStalledLookups(window, server, [&] {
            std::printf("%lld\n", monotonicNs());
            std::fflush(stdout);
            window.main->close();
        });
    }
    return 0;
}

double closeToProcessEnd()
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--close-child")});
    if (!child.waitForFinished(int(std::chrono::milliseconds(kHold).count())))
        return -1;
    const qint64 ended = monotonicNs();
    const qint64 asked = child.readAllStandardOutput().trimmed().toLongLong();
    return child.exitCode() == 0 && asked > 0 ? (ended - asked) / 1e6 : -1;
}

// Page completions with 200 pictures each, on 40 hosts whose lookups never
// answer, in the deep harvest (which probes their sizes); typing an address
// and pressing 访问 in between. Prints the longest of each, and the longest
// gap in the event loop over it all.
void probeWhileLookupsStall()
{
    WindowFixture window(new ScriptedBrowser);
    TestFiles::write(window.folder() + QStringLiteral("info.ini"), "[SETUP]\r\ndeep=1\r\n");
    window.load();
    auto *browser = static_cast<ScriptedBrowser *>(window.w->WebBrowser1);
    const auto page = [](int round) {
        DocumentSnapshot snapshot;
        snapshot.hasDocument = true;
        snapshot.hasDeepLinks = true;
        snapshot.linksLength = 0;
        snapshot.url = QStringLiteral("http://site.stalled.test/%1.html").arg(round);
        for (int i = 0; i < 200; ++i)
            snapshot.deepLinks.append(stalledPicture(round * 40 + i % 40, i));
        return snapshot;
    };
    QElapsedTimer gap;
    double longestGap = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceMs(gap));
        gap.restart();
    });
    tick.start(5);
    gap.start();
    double longestCompletion = 0;
    double longestTyping = 0;
    double longestVisit = 0;
    const int begun = StalledLookup::begun();
    for (int round = 0; round < 10; ++round) {
        QElapsedTimer timer;
        timer.start();
        browser->complete(page(round));
        longestCompletion = std::max(longestCompletion, sinceMs(timer));
        // Let the probe start its lookups, as a user reading the list would.
        QTest::qWait(100);
        timer.restart();
        window.w->Combo1->lineEdit()->clear();
        QTest::keyClicks(window.w->Combo1->lineEdit(), QStringLiteral("http://127.0.0.1/b.html"));
        longestTyping = std::max(longestTyping, sinceMs(timer));
        timer.restart();
        window.w->CmdOpen->click();
        longestVisit = std::max(longestVisit, sinceMs(timer));
        QTest::qWait(100);
    }
    tick.stop();
    std::printf("probing with lookups that never answer (%d lookups held): longest page "
                "completion %.1f ms, typing an address %.1f ms, 访问 %.1f ms, longest event-loop "
                "gap %.1f ms (goal: all well under 100 ms)\n",
                StalledLookup::begun() - begun, longestCompletion, longestTyping, longestVisit,
                longestGap);
}

// The observer of a headless run: keeps the picture last shown, as the
// preview does.
class Quiet final : public CollectionObserver
{
public:
    CollectionOptions options() const override { return current; }
    void showProgress(const QString &) override
    {
        if (onTurn)
            onTurn(++turns);
    }
    void showPicture(const Picture &picture) override { shown = picture; }
    void showPlaceholder() override {}
    void setWorkingPicture(const Picture &picture) override { working = picture; }
    void setCommandsEnabled(bool) override {}
    void setBusy(bool) override {}
    void message(const QString &) override {}
    bool question(const QString &) override { return false; }
    void openFile(const QString &) override {}

    CollectionOptions current;
    std::function<void(int)> onTurn;
    int turns = 0;
    Picture shown;
    Picture working;
};

// A local run over 144-megapixel pictures, stopped (or closed) once the
// second picture's turn has come and its decode is under way: how long
// until the run has returned, and until the run itself is gone.
void stopDuringDecodes(const QString &root)
{
    const QString tree = root + QStringLiteral("huge/");
    QDir().mkpath(tree);
    QDir().mkpath(root + QStringLiteral("tool/"));
    const QByteArray huge = TestFiles::picture(12000, 12000, "JPEG", 85);
    PictureList list;
    list.setMode(PictureList::Mode::Local);
    for (int i = 0; i < 3; ++i) {
        TestFiles::write(tree + QStringLiteral("h%1.jpg").arg(i), huge);
        list.addFile(tree + QStringLiteral("h%1.jpg").arg(i));
    }
    for (const bool close : {false, true}) {
        PictureCodec codec;
        Quiet window;
        window.current.storageFolder = root;
        window.current.batchAll = true;
        window.current.backup = true;
        auto run = std::make_unique<CollectionRun>(
            list, nullptr, codec, nullptr, ToolFolder(root + QStringLiteral("tool/")), window);
        QElapsedTimer timer;
        window.onTurn = [&](int turn) {
            if (turn != 2)
                return;
            // The turn's picture is being decoded by now.
            QTimer::singleShot(150, [&] {
                timer.start();
                if (close)
                    run->requestClose();
                else
                    run->requestStop();
            });
        };
        run->run();
        const double returned = sinceMs(timer);
        run.reset();
        const double gone = sinceMs(timer);
        // After Esc the run is kept for the next one; only the close takes
        // it down, and waits for the step under way.
        if (close)
            std::printf("close during a 144-megapixel decode: the run returns in %.1f ms, is gone "
                        "in %.1f ms (goal: the process ends within 2 s)\n",
                        returned, gone);
        else
            std::printf("Esc during a 144-megapixel decode: the run returns in %.1f ms (goal: "
                        "at once)\n",
                        returned);
    }
}

// Child: a remote run of count pictures of 8192 x 8192 without compression,
// then its peak resident memory.
int peakChild(int count, int workers, const QString &folder)
{
    HttpServer server;
    if (!server.start())
        return 1;
    QFile file(folder + QStringLiteral("big.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray big = file.readAll();
    PictureList list;
    QStringList entries;
    for (int i = 0; i < count; ++i) {
        const QByteArray path = "/b" + QByteArray::number(i) + ".jpg";
        server.serve(path, big, "image/jpeg");
        entries.append(server.url(QString::fromLatin1(path)));
    }
    list.fillFromPage(entries, -1, QString());
    QTemporaryDir dir;
    PictureCodec codec;
    CurlDownloader download;
    Quiet window;
    window.current.storageFolder = dir.path() + QLatin1Char('/');
    window.current.batchAll = true;
    CollectionRun run(list, &download, codec, nullptr, ToolFolder(dir.path()), window);
    CollectionRun::Pipeline pipeline;
    pipeline.workers = workers;
    run.setPipeline(pipeline);
    run.run();
    if (QDir(dir.path()).entryList({QStringLiteral("b*.jpg")}, QDir::Files).size() != count)
        return 1;
    std::printf("%lld\n", PeakResidentKiB());
    return 0;
}

qint64 peakOf(int count, int workers, const QString &folder)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--peak"), QString::number(count), QString::number(workers), folder});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLongLong();
}

} // namespace

int main(int argc, char **argv)
{
    // A window is shown, never looked at.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.value(1);
    if (mode == u"--close-child")
        return closeChild();
    if (mode == u"--peak")
        return peakChild(arguments.value(2).toInt(), arguments.value(3).toInt(),
                         arguments.value(4));

    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    StalledLookup::rearm(kHold);
    HttpServer server;
    if (!server.start())
        return 1;
    server.serve("/a.jpg", TestFiles::picture(64, 48, "JPEG"), "image/jpeg");

    std::printf("Esc and Yes with lookups that never answer: the closing question after %.1f ms "
                "(goal: within 1000 ms)\n",
                escToClosingQuestion(server));
    std::printf("closing the window mid-run with lookups that never answer: the process ends "
                "%.1f ms later (goal: within 2000 ms)\n",
                closeToProcessEnd());
    probeWhileLookupsStall();
    stopDuringDecodes(root);

    // About 1 MB on disk, 256 MiB decoded.
    TestFiles::write(root + QStringLiteral("big.jpg"), TestFiles::picture(8192, 8192, "JPEG", 75));
    for (const int workers : {2, 8}) {
        const qint64 one = peakOf(1, workers, root);
        const qint64 ten = peakOf(10, workers, root);
        std::printf("peak resident memory, %d workers: one 8192x8192 picture %.0f MiB, ten %.0f "
                    "MiB, difference %.0f MiB (goal: within 300 MiB)\n",
                    workers, one / 1024.0, ten / 1024.0, (ten - one) / 1024.0);
    }
    StalledLookup::release();
    return 0;
}
