// The folder scan over a tree of 100,000 files in 1,000 folders, collecting
// into a list as the window does, against find(1) walking the same tree.

#include "core/imaging/folderscan.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr int kRuns = 5;

struct Cost
{
    double wall = 1e30;
    double cpu = 1e30;
};

double cpu(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval &t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Best of a few runs with a warm cache: the walk itself, not the disk.
Cost best(int who, const std::function<void()> &work)
{
    Cost cost;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        const double before = cpu(who);
        timer.start();
        work();
        cost.wall = std::min(cost.wall, double(timer.nsecsElapsed()) / 1e9);
        cost.cpu = std::min(cost.cpu, cpu(who) - before);
    }
    return cost;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("making 100,000 files in 1,000 folders...\n");
    // Ten top folders of a hundred each, so the scan also goes deep.
    for (int f = 0; f < 1000; ++f) {
        const QString folder = dir.path() + QStringLiteral("/top%1/folder%2/").arg(f / 100).arg(f);
        QDir().mkpath(folder);
        for (int i = 0; i < 100; ++i) {
            static const char *const endings[] = {".jpg", ".png", ".JPEG", ".gif", ".txt"};
            QFile file(folder + QStringLiteral("picture_%1").arg(i) +
                       QLatin1String(endings[i % 5]));
            if (!file.open(QIODevice::WriteOnly))
                return 1;
        }
    }

    const QByteArray findCommand =
        "find '" + QFile::encodeName(dir.path()) + "' -type f > /dev/null";
    qsizetype listed = 0;
    const Cost ours = best(RUSAGE_SELF, [&] {
        QStringList list;
        QString folder = dir.path();
        ScanPictureFolder(folder, [&](const QStringList &batch) { list += batch; });
        listed = list.size();
    });
    const Cost find = best(RUSAGE_CHILDREN, [&] {
        if (std::system(findCommand.constData()) != 0)
            std::exit(1);
    });

    std::printf("ScanPictureFolder: %lld pictures listed, %.3f s wall, %.3f s CPU\n",
                static_cast<long long>(listed), ours.wall, ours.cpu);
    std::printf("find -type f:      %.3f s wall, %.3f s CPU\n", find.wall, find.cpu);
    std::printf("ratio ours/find:   %.2f wall, %.2f CPU (goal <= 1.5)\n", ours.wall / find.wall,
                ours.cpu / find.cpu);
    return 0;
}
