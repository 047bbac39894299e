// A collection run fetches many small pictures from one site, so what counts
// is the cost per file on a kept-alive connection. Compared: our service (one
// CurlDownloader, one call per file), wget reading the whole list in one
// process, and one curl process per file.
#include "core/platform/downloader.h"
#include "httpserver.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Files = 1000;
constexpr int Rounds = 3;

QString nameOf(int i)
{
    return QStringLiteral("pic%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
}

// About 20 KB of real JPEG, each file a little different.
QList<QByteArray> makePictures()
{
    QByteArray base = TestFiles::picture(240, 180, "JPEG", 95);
    // The side grows by 20 pixels at 4:3 until the JPEG reaches 19 KiB; the starting 240 x 180 is
    // kept if it is already that large.
    for (int side = 240; base.size() < 19 * 1024; side += 20)
        base = TestFiles::picture(side, side * 3 / 4, "JPEG", 95);
    QList<QByteArray> pictures;
    pictures.reserve(Files);
    for (int i = 0; i < Files; ++i)
        pictures.append(base + QByteArray::number(i)); // bytes after the end marker are ignored
    return pictures;
}

bool sameFiles(const QString &folder, const QList<QByteArray> &pictures)
{
    for (int i = 0; i < Files; ++i) {
        if (TestFiles::read(folder + QLatin1Char('/') + nameOf(i)) != pictures[i])
            return false;
    }
    // Each expected file must hold its own bytes, and the folder must hold exactly Files entries,
    // hidden ones included, so a stray extra or partial file also fails the round.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden).size() == Files;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    // Only a normal exit with code 0 counts; a crash or a signal is a failure, and the wait has no
    // time limit.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Each tool gets a fresh folder per round; the best round counts, which
// keeps a busy machine's noise out of the ratio.
template <typename Download>
double bestSeconds(const QTemporaryDir &work, const QString &label,
                   const QList<QByteArray> &pictures, int rounds, Download download)
{
    double best = 1e9;
    for (int round = 0; round < rounds; ++round) {
        const QString folder = work.filePath(QStringLiteral("%1-%2").arg(label).arg(round));
        QDir().mkpath(folder);
        QElapsedTimer timer;
        timer.start();
        if (!download(folder)) {
            std::fprintf(stderr, "%s: a download failed\n", qPrintable(label));
            return -1;
        }
        // The time is taken before the check, so reading the files back is not counted.
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!sameFiles(folder, pictures)) {
            std::fprintf(stderr, "%s: the files differ from the served ones\n", qPrintable(label));
            return -1;
        }
        // The folder is removed once checked, so rounds do not pile up on disk.
        QDir(folder).removeRecursively();
        best = std::min(best, seconds);
    }
    return best;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (wget.isEmpty() || curl.isEmpty()) {
        std::fprintf(stderr, "wget and curl are needed: scripts/deps.sh --bench\n");
        return 1;
    }

    QTemporaryDir work;
    if (!work.isValid())
        return 1;
    const QList<QByteArray> pictures = makePictures();
    HttpServer server;
    // Routes are registered before start, so every address answers from the first request.
    for (int i = 0; i < Files; ++i)
        server.serve("/img/" + nameOf(i).toUtf8(), pictures[i], "image/jpeg");
    if (!server.start())
        return 1;

    QStringList urls;
    for (int i = 0; i < Files; ++i)
        urls.append(server.url(QStringLiteral("/img/") + nameOf(i)));
    const QString list = work.filePath(QStringLiteral("list.txt"));
    TestFiles::write(list, urls.join(QLatin1Char('\n')).toUtf8() + '\n');

    std::printf("%d pictures of %lld bytes from 127.0.0.1, best of %d rounds\n", Files,
                qint64(pictures.first().size()), Rounds);

    // One downloader serves every file of every round, so any state it keeps between calls, such
    // as a connection, carries over.
    CurlDownloader downloader;
    const double ours =
        bestSeconds(work, QStringLiteral("ours"), pictures, Rounds, [&](const QString &folder) {
            for (int i = 0; i < Files; ++i) {
                // A nonzero result counts as failure and stops the round.
                if (downloader.URLDownloadToFile(urls[i], folder + QLatin1Char('/') + nameOf(i)))
                    return false;
            }
            return true;
        });
    const double wgetList =
        bestSeconds(work, QStringLiteral("wget"), pictures, Rounds, [&](const QString &folder) {
            // --no-config keeps a user's wgetrc from changing the run; -P saves each file under
            // the last part of its address, which is the name sameFiles expects.
            return run(wget, {QStringLiteral("--no-config"), QStringLiteral("-q"),
                              QStringLiteral("-i"), list, QStringLiteral("-P"), folder});
        });
    // A thousand processes take long enough that one round says enough.
    const double curlEach =
        bestSeconds(work, QStringLiteral("curl"), pictures, 1, [&](const QString &folder) {
            for (int i = 0; i < Files; ++i) {
                // -f makes curl exit nonzero on an HTTP error status, so run reports the failure.
                if (!run(curl,
                         {QStringLiteral("-q"), QStringLiteral("-s"), QStringLiteral("-f"),
                          QStringLiteral("-o"), folder + QLatin1Char('/') + nameOf(i), urls[i]}))
                    return false;
            }
            return true;
        });
    server.stop();
    // A tool that failed returns -1, and any such result ends the program with 1 before the
    // report.
    if (ours < 0 || wgetList < 0 || curlEach < 0)
        return 1;

    std::printf("ours (one CurlDownloader)   %8.3f s\n", ours);
    std::printf("wget -q -i list -P dir      %8.3f s\n", wgetList);
    std::printf("curl -s -o, one per file    %8.3f s\n", curlEach);
    // Ours 2.0 s against wget's 3.0 s prints 0.667 and 1.5x as fast.
    std::printf("ours / wget -i              %8.3f  (%.1fx as fast)\n", ours / wgetList,
                wgetList / ours);
    std::printf("ours / curl per file        %8.3f  (%.1fx as fast)\n", ours / curlEach,
                curlEach / ours);
    return 0;
}
