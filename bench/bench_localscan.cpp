// The batch compression's folder scan on a large tree: the core scan and the
// window's scan into the real picture list, against `find DIR -type f`.

#include "core/base/utils.h"
#include "core/imaging/folderscan.h"
#include "scriptedbrowser.h"
#include "windowfixture.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The tree holds kFolders * kFilesPerFolder = 1000 * 100 = 100,000 files, the count that main's
// exit status requires the scan to find.
constexpr int kFolders = 1000;
constexpr int kFilesPerFolder = 100;
constexpr int kRuns = 5;

// Builds root/album0000 to root/album0999, each with empty files IMG_00000 to IMG_00099 whose
// endings cycle by i % 5 (IMG_00007 gets ".jpeg"); returns false at the first folder or file it
// cannot create.
bool makeTree(const QString &root)
{
    static const char *const endings[] = {".jpg", ".png", ".jpeg", ".gif", ".bmp"};
    for (int d = 0; d < kFolders; ++d) {
        const QString folder = root + QStringLiteral("/album%1/").arg(d, 4, 10, QLatin1Char('0'));
        if (!QDir().mkpath(folder))
            return false;
        for (int i = 0; i < kFilesPerFolder; ++i) {
            QFile file(folder + QStringLiteral("IMG_%1").arg(i, 5, 10, QLatin1Char('0')) +
                       QLatin1String(endings[i % 5]));
            if (!file.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

// Takes the values by copy, so sorting leaves the caller's vector in run order; with kRuns = 5 it
// returns the third smallest, and with an even count the upper of the two middle values.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times the whole external find, process start included, with its output sent to the null device
// so printing costs nothing; returns -1 when it does not finish or exits nonzero, which main
// treats as a failed run.
double timeFind(const QString &root)
{
    QProcess find;
    find.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    find.start(QStringLiteral("find"), {root, QStringLiteral("-type"), QStringLiteral("f")});
    if (!find.waitForFinished(-1) || find.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString root = dir.path() + QStringLiteral("/tree");
    std::printf("generating %d files in %d folders...\n", kFolders * kFilesPerFolder, kFolders);
    if (!dir.isValid() || !makeTree(root)) {
        std::fprintf(stderr, "could not build the tree\n");
        return 1;
    }
    WindowFixture window(new ScriptedBrowser);
    window.main->show();
    PictureList &list = window.list();

    std::vector<double> find, scan, windowScan, fill;
    qsizetype scanned = 0;
    int listed = 0;
    timeFind(root); // warm the directory cache for everyone alike
    for (int run = 0; run < kRuns; ++run) {
        const double findMs = timeFind(root);
        if (findMs < 0) {
            std::fprintf(stderr, "find failed\n");
            return 1;
        }
        find.push_back(findMs);

        QElapsedTimer timer;
        // Passed as a non-const QString, so it is set back to root before the window's scan as
        // well.
        QString folder = root;
        QStringList all;
        timer.start();
        // Each batch is appended to all, so it ends holding every path found; the timer covers the
        // core scan alone.
        ScanPictureFolder(folder, [&](const QStringList &batch) { all += batch; });
        scan.push_back(timer.nsecsElapsed() / 1e6);
        scanned = all.size();

        // The list fill on its own: the same entries in one go.
        list.clear();
        // Processing events after the clear lets the emptied list settle before the timer starts,
        // so that work is not charged to the fill.
        QCoreApplication::processEvents();
        timer.restart();
        list.fillFromPage(all, -1, QString());
        QCoreApplication::processEvents(); // the first paint of the full list
        fill.push_back(timer.nsecsElapsed() / 1e6);

        list.clear();
        QCoreApplication::processEvents();
        folder = root;
        timer.restart();
        // The window's own path, timed with the following paint, which the report compares to find
        // as scan plus fill plus paint.
        list.fillFromFolder(folder);
        QCoreApplication::processEvents();
        windowScan.push_back(timer.nsecsElapsed() / 1e6);
        // Overwritten each run, so only the last run's count is printed and checked.
        listed = list.count();
    }
    list.clear();

    const double findMs = median(find);
    const double scanMs = median(scan);
    std::printf("tree: %d files, %d folders; scanned %lld pictures, listed %d\n",
                kFolders * kFilesPerFolder, kFolders, static_cast<long long>(scanned), listed);
    std::printf("median of %d runs (warm cache):\n", kRuns);
    std::printf("  find DIR -type f          %8.1f ms\n", findMs);
    std::printf("  core scan                 %8.1f ms   ratio %.2f x find (goal <= 1.5)\n", scanMs,
                scanMs / findMs);
    std::printf("  list fill alone           %8.1f ms\n", median(fill));
    std::printf("  list filled from folder   %8.1f ms   ratio %.2f x find (scan + fill + paint)\n",
                median(windowScan), median(windowScan) / findMs);
    // The exit status depends only on the counts: every one of the 100,000 files must be scanned
    // and listed; the timing ratios never fail the run.
    return scanned == kFolders * kFilesPerFolder && listed == scanned ? 0 : 1;
}
