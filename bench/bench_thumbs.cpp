// The thumbnail view against the tools a user would pick instead:
// - 200 local 12-megapixel photos: every thumbnail shown, against a
//   one-thread djpeg loop decoding them at full size;
// - 48 photos of 1600x1200 from a far server (every answer 250 ms late):
//   every thumbnail shown, against aria2c -j 8 fetching the same list; then
//   a batch run with copies in the same window, against the same run in a
//   window whose cache is empty;
// - 10,000 entries scrolled through in the grid: the longest gap of a 5 ms
//   timer on the window's thread.
// "Every thumbnail shown" is a user paging down the grid as soon as every
// cell in view is drawn, until the last one is. Everything goes through the
// real window; each ratio is the median of the rounds' own.

#include "benchsupport.h"
#include "core/collect/thumbnailstore.h"
#include "httpserver.h"
#include "scriptedbrowser.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using Bench::FarDelay;
using Bench::FarPictures;
using Bench::median;
using Bench::photo;
using Bench::run;
using Bench::seconds;

constexpr int Rounds = 3;
constexpr int LocalPhotos = 200;
constexpr int ScrolledEntries = 10000;

// A window in the thumbnail view, on a scripted pane.
std::unique_ptr<WindowFixture> thumbnailWindow(bool thumbs)
{
    auto window = std::make_unique<WindowFixture>(new ScriptedBrowser);
    TestFiles::write(window->folder() + QStringLiteral("info.ini"),
                     QByteArray("[SETUP]\r\nweb_home=1\r\nthumbs=") + (thumbs ? "1" : "0") +
                         "\r\n");
    window->load();
    return window;
}

void fill(WindowFixture &window, bool remote, const QStringList &entries)
{
    window.w->Op1[remote ? 0 : 1]->setChecked(true);
    window.fill(entries);
}

// Pages down the grid each time every cell in view is drawn; true once the
// last one is, false past the deadline.
bool showEveryThumbnail(WindowFixture &window, double deadline)
{
    QListView *view = window.w->lstLinks;
    auto *store = window.main->findChild<ThumbnailStore *>();
    const QStringList entries = window.entries();
    QElapsedTimer clock;
    clock.start();
    // Waits for the window's own events as a user's event loop would, rather
    // than spin on the thread the thumbnails' workers share the cores with;
    // the timer only bounds the wait.
    QTimer tick;
    tick.start(50);
    while (seconds(clock) < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        bool pageDrawn = true;
        for (int row = 0; row < entries.size() && pageDrawn; ++row) {
            const QRect cell = view->visualRect(window.list().index(row));
            if (!cell.intersects(view->viewport()->rect()))
                continue;
            QImage image;
            pageDrawn = store->lookup(entries[row], &image) != ThumbnailStore::State::Waiting;
        }
        if (!pageDrawn)
            continue;
        QScrollBar *bar = view->verticalScrollBar();
        if (bar->value() == bar->maximum())
            return true;
        bar->setValue(bar->value() + view->viewport()->height());
    }
    return false;
}

// A batch run compressing every picture in store; the time
// from the click to the end of the run.
double batchRun(WindowFixture &window, const QString &store)
{
    window.w->Text1[0]->setText(store);
    for (int i = 1; i <= 2; ++i)
        window.w->Ck1[i]->setChecked(true);
    QElapsedTimer timer;
    timer.start();
    window.w->Command2->click();
    return seconds(timer);
}

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int filesIn(const QString &folder, const QString &pattern)
{
    return int(QDir(folder).entryList({pattern}, QDir::Files).size());
}

void local(const QString &root)
{
    const QString photos = root + QStringLiteral("photos/");
    QDir().mkpath(photos);
    QList<QByteArray> bodies;
    for (quint32 i = 0; i < 4; ++i)
        bodies.append(photo(4000, 3000, 21 + i));
    QStringList entries;
    for (int i = 0; i < LocalPhotos; ++i) {
        entries.append(photos + QStringLiteral("p%1.jpg").arg(100 + i));
        // Links share the bodies: 200 copies would fill the disk for nothing.
        if (i < bodies.size()) {
            if (!TestFiles::write(entries.last(), bodies[i]))
                return;
        } else if (::link(QFile::encodeName(entries[i % bodies.size()]).constData(),
                          QFile::encodeName(entries.last()).constData()) != 0) {
            return;
        }
    }
    std::printf("local: %d photos of 4000x3000 (%.1f MB each)\n", LocalPhotos,
                bodies.first().size() / 1048576.0);

    QList<double> ours, busy, loop, scaledLoop, ratio;
    bool ok = true;
    for (int round = 0; round < Rounds; ++round) {
        auto window = thumbnailWindow(true);
        QElapsedTimer timer;
        const double cpuBefore = processCpuSeconds();
        timer.start();
        fill(*window, false, entries);
        ok = showEveryThumbnail(*window, 600) && ok;
        ours.append(seconds(timer));
        busy.append((processCpuSeconds() - cpuBefore) / ours.last());
        window.reset();
        // One djpeg after another over the photos, with the options given.
        const auto djpegLoop = [&](const QString &options) {
            QElapsedTimer loopTimer;
            loopTimer.start();
            ok = run(QStringLiteral("sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("cd \"$1\" && for f in p*.jpg; do djpeg %1 \"$f\" "
                                     ">/dev/null || exit 1; done")
                          .arg(options),
                      QStringLiteral("sh"), photos}) &&
                 ok;
            return seconds(loopTimer);
        };
        loop.append(djpegLoop(QString()));
        ratio.append(ours.last() / loop.last());
        // The floor of any scaled decoding: every coefficient of a baseline
        // JPEG is still Huffman-decoded, whatever the scale.
        scaledLoop.append(djpegLoop(QStringLiteral("-scale 1/8")));
    }
    std::printf("  every thumbnail shown: %.2f s median (%.1f cores busy); djpeg loop at full "
                "size: %.2f s; djpeg -scale 1/8 loop: %.2f s\n",
                median(ours), median(busy), median(loop), median(scaledLoop));
    std::printf("  ratio thumbnails / djpeg loop: %.2fx (goal: at most 0.25; %d cores)%s\n",
                median(ratio), QThread::idealThreadCount(), ok ? "" : "  (A RUN FAILED)");
}

void far(const QString &root)
{
    HttpServer server;
    Bench::FarPage page;
    if (!server.start() || !Bench::serveFarPage(server, root, &page))
        return;
    const QStringList &entries = page.entries;
    const QString &listFile = page.listFile;
    std::printf("far server: %d photos of 1600x1200, each answer %lld ms late\n", FarPictures,
                static_cast<long long>(FarDelay.count()));

    QList<double> shown, aria, cached, empty, shownRatio, runRatio;
    bool ok = true;
    for (int round = 0; round < Rounds; ++round) {
        const QString base = root + QStringLiteral("far%1/").arg(round);
        const QString fetched = base + QStringLiteral("aria2/");
        const QString afterThumbs = base + QStringLiteral("cached/");
        const QString fresh = base + QStringLiteral("fresh/");
        for (const QString &folder : {fetched, afterThumbs, fresh})
            QDir().mkpath(folder);
        const qsizetype asked = server.requests().size();
        {
            auto window = thumbnailWindow(true);
            QElapsedTimer timer;
            timer.start();
            fill(*window, true, entries);
            ok = showEveryThumbnail(*window, 120) && ok;
            shown.append(seconds(timer));
            cached.append(batchRun(*window, afterThumbs));
        }
        if (server.requests().size() - asked != FarPictures)
            std::printf("  round %d: %lld requests for %d pictures\n", round + 1,
                        static_cast<long long>(server.requests().size() - asked), FarPictures);
        ok = ok && filesIn(afterThumbs, QStringLiteral("p*.jpg")) == FarPictures;
        {
            auto window = thumbnailWindow(false);
            fill(*window, true, entries);
            empty.append(batchRun(*window, fresh));
        }
        ok = ok && filesIn(fresh, QStringLiteral("p*.jpg")) == FarPictures;
        aria.append(Bench::timed([&] { return Bench::aria2(listFile, fetched); }, &ok));
        shownRatio.append(shown.last() / aria.last());
        runRatio.append(cached.last() / empty.last());
    }
    std::printf("  every thumbnail shown: %.2f s median; aria2c -j 8 -i: %.2f s\n", median(shown),
                median(aria));
    std::printf("  ratio thumbnails / aria2c: %.2fx (goal: at most 1.2)\n", median(shownRatio));
    std::printf("  batch run with copies after the thumbnails: %.2f s; with an empty cache: "
                "%.2f s\n",
                median(cached), median(empty));
    std::printf("  ratio after thumbnails / empty cache: %.2fx (goal: at most 0.5)%s\n",
                median(runRatio), ok ? "" : "  (A RUN FAILED)");
}

void scrolled(const QString &root)
{
    const QString photos = root + QStringLiteral("many/");
    QDir().mkpath(photos);
    const QString first = photos + QStringLiteral("p0.jpg");
    if (!TestFiles::write(first, photo(1600, 1200, 31)))
        return;
    QStringList entries{first};
    for (int i = 1; i < ScrolledEntries; ++i) {
        entries.append(photos + QStringLiteral("p%1.jpg").arg(i));
        if (::link(QFile::encodeName(first).constData(),
                   QFile::encodeName(entries.last()).constData()) != 0)
            return;
    }
    auto window = thumbnailWindow(true);
    fill(*window, false, entries);
    QListView *view = window->w->lstLinks;
    QScrollBar *bar = view->verticalScrollBar();
    QCoreApplication::processEvents();

    // The scroll moves a third of the view every 10 ms, faster than a user
    // drags; the beat counts how late the window's thread answers.
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    double longest = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, now - last);
        last = now;
    });
    QTimer scroll;
    scroll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&scroll, &QTimer::timeout,
                     [&] { bar->setValue(bar->value() + view->viewport()->height() / 3); });
    beat.start(5);
    scroll.start(10);
    while (bar->value() < bar->maximum())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double took = clock.nsecsElapsed() / 1e9;
    beat.stop();
    scroll.stop();
    std::printf("scrolled: %d entries through the grid in %.1f s, %d thumbnails held\n",
                ScrolledEntries, took, window->main->findChild<ThumbnailStore *>()->held());
    std::printf("  longest gap of a 5 ms timer: %.1f ms; ratio to 50 ms: %.2fx (goal: at most "
                "1.0)\n",
                longest, longest / 50);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (const char *tool : {"aria2c", "djpeg"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::printf("skipped: %s missing (scripts/deps.sh --bench)\n", tool);
            return 0;
        }
    }
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QStringList arguments = QCoreApplication::arguments();
    const auto wanted = [&](const char *part) {
        return arguments.size() < 2 || arguments.contains(QString::fromLatin1(part));
    };
    if (wanted("--local"))
        local(root);
    if (wanted("--far"))
        far(root);
    if (wanted("--scroll"))
        scrolled(root);
    return 0;
}
