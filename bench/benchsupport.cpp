/*
 * Builds the shared pieces of the benchmarks: seeded synthetic JPEG photos, a median, wall-clock
 * timing, and runs of outside tools (a djpeg|cjpeg shell loop and aria2c) with their success
 * folded into one flag. localRounds and farRounds drive the comparisons: each round calls the
 * caller's own measurement, then the tool pipeline on the same pictures, checks the copies by
 * counting files, and keeps per-round ratios. Only medians of each list are returned. serveFarPage
 * registers one delayed route per picture on the test server and writes the URL list that aria2c
 * reads.
 */
#include "benchsupport.h"

#include "httpserver.h"
#include "testfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace Bench {

// Coloured light, a few shapes and sensor grain: the codecs work on it as
// on a photo, where a plain gradient would flatter them.
QByteArray photo(int width, int height, quint32 seed)
{
    // RGB32 lets the grain loop treat each scanline as a plain QRgb array.
    QImage image(width, height, QImage::Format_RGB32);
    // A fixed seed gives the same shapes and grain on every call.
    QRandomGenerator random(seed);
    {
        // The painter lives in its own scope so it has finished before the grain loop writes the
        // pixels directly.
        QPainter painter(&image);
        QLinearGradient light(0, 0, width, height);
        // The hue comes from the seed: seed 11 gives 11*47 % 360 = 157 here and (517 + 140) % 360
        // = 297 at the far corner.
        light.setColorAt(0, QColor::fromHsv(int(seed * 47 % 360), 110, 235));
        light.setColorAt(1, QColor::fromHsv(int((seed * 47 + 140) % 360), 190, 70));
        painter.fillRect(image.rect(), light);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 30; ++i) {
            // OR-ing in the alpha byte keeps every shape fully opaque.
            painter.setBrush(QColor::fromRgb(random.generate() | 0xff000000u));
            painter.drawEllipse(QPointF(random.bounded(width), random.bounded(height)),
                                random.bounded(width / 5) + 8.0, random.bounded(height / 5) + 8.0);
        }
    }
    for (int y = 0; y < height; ++y) {
        auto *pixel = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x, ++pixel) {
            // bounded(11u) yields 0..10, so grain runs from -5 to +5; the clamps keep each channel
            // within 0..255.
            const int grain = int(random.bounded(11u)) - 5;
            *pixel = qRgb(std::clamp(qRed(*pixel) + grain, 0, 255),
                          std::clamp(qGreen(*pixel) + grain, 0, 255),
                          std::clamp(qBlue(*pixel) + grain, 0, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 92);
    return bytes;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper middle: {1, 2, 3, 4} gives 3. An empty list gives 0.
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

// The work runs even when *ok is already false, and a false is never cleared, so one failed step
// marks the whole run.
double timed(const std::function<bool()> &work, bool *ok)
{
    QElapsedTimer timer;
    timer.start();
    *ok = work() && *ok;
    return timer.nsecsElapsed() / 1e9;
}

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    // Errors stay visible while the decoded output is thrown away.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    // Waits with no timeout; a crash or any non-zero exit counts as failure.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

bool transcodeLoop(const QString &from, const QString &to)
{
    // The folders arrive as $1 and $2 after "sh" fills $0, so paths with spaces survive; the first
    // failing file ends the loop with status 1.
    const QString script = QStringLiteral(
        "cd \"$1\" && for f in p*.jpg; do djpeg \"$f\" | cjpeg -quality 80 -optimize > "
        "\"$2/压缩_$f\" || exit 1; done");
    return run(QStringLiteral("sh"),
               {QStringLiteral("-c"), script, QStringLiteral("sh"), from, to});
}

int copiesIn(const QString &folder)
{
    // Only files with the copy prefix are counted, not the source photos.
    return QDir(folder).entryList({QStringLiteral("压缩_*")}, QDir::Files).size();
}

bool aria2(const QString &listFile, const QString &folder)
{
    return run(QStringLiteral("aria2c"),
               {QStringLiteral("-j"), QStringLiteral("8"), QStringLiteral("-q"),
                QStringLiteral("-i"), listFile, QStringLiteral("-d"), folder});
}

LocalFigures localRounds(const QString &root, int photos, int rounds,
                         const std::function<double(const QStringList &files)> &ours)
{
    LocalFigures figures;
    QList<QByteArray> bodies;
    for (quint32 i = 0; i < 3; ++i)
        bodies.append(photo(4000, 3000, 11 + i));
    const QString folder = root + QStringLiteral("photos/");
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < photos; ++i) {
        files.append(folder + QStringLiteral("p%1.jpg").arg(100 + i));
        // Three bodies are cycled, so photo i holds body i % 3.
        if (!TestFiles::write(files.last(), bodies[i % 3]))
            return figures;
    }
    std::printf("local batch: %d photos of 4000x3000 (%.1f MB each), compressed copies\n", photos,
                bodies.first().size() / 1048576.0);

    QList<double> ourTimes, loopTimes, ratios;
    figures.ok = true;
    for (int round = 0; round < rounds; ++round) {
        // Copies left in the source folder by earlier rounds are removed, so the count after ours
        // reflects this round alone.
        for (const QString &copy : QDir(folder).entryList({QStringLiteral("压缩_*")}))
            QFile::remove(folder + copy);
        const QString copies = root + QStringLiteral("local%1/").arg(round);
        // Each round gets its own folder for the tool loop's copies.
        QDir().mkpath(copies);
        ourTimes.append(ours(files));
        figures.ok = figures.ok && copiesIn(folder) == photos;
        loopTimes.append(timed([&] { return transcodeLoop(folder, copies); }, &figures.ok));
        figures.ok = figures.ok && copiesIn(copies) == photos;
        // The ratio is taken per round; its median can differ from the ratio of the two medians.
        ratios.append(ourTimes.last() / loopTimes.last());
    }
    figures.ours = median(ourTimes);
    figures.loop = median(loopTimes);
    figures.ratio = median(ratios);
    return figures;
}

FarFigures farRounds(const QString &root, const QString &listFile, int rounds,
                     const std::function<double(const QString &store)> &ours)
{
    FarFigures figures;
    figures.ok = true;
    QList<double> ourTimes, aria, loop, tools, toTools, toAria;
    for (int round = 0; round < rounds; ++round) {
        const QString base = root + QStringLiteral("far%1/").arg(round);
        const QString store = base + QStringLiteral("ours/");
        const QString fetched = base + QStringLiteral("aria2/");
        const QString copies = base + QStringLiteral("copies/");
        for (const QString &folder : {store, fetched, copies})
            QDir().mkpath(folder);
        ourTimes.append(ours(store));
        figures.ok = figures.ok && copiesIn(store) == FarPictures;
        aria.append(timed([&] { return aria2(listFile, fetched); }, &figures.ok));
        loop.append(timed([&] { return transcodeLoop(fetched, copies); }, &figures.ok));
        figures.ok = figures.ok && copiesIn(copies) == FarPictures;
        // The tools' time is the fetch followed by the transcode, so toTools compares against the
        // whole pipeline and toAria against the download alone.
        tools.append(aria.last() + loop.last());
        toTools.append(ourTimes.last() / tools.last());
        toAria.append(ourTimes.last() / aria.last());
    }
    figures.ours = median(ourTimes);
    figures.aria = median(aria);
    figures.loop = median(loop);
    figures.tools = median(tools);
    figures.toTools = median(toTools);
    figures.toAria = median(toAria);
    return figures;
}

bool toolsInstalled(const QStringList &tools)
{
    for (const QString &tool : tools) {
        // Stops at the first missing tool.
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            std::printf("skipped: %s missing (scripts/deps.sh --bench)\n", qPrintable(tool));
            return false;
        }
    }
    return true;
}

bool serveFarPage(HttpServer &server, const QString &root, FarPage *page)
{
    QList<QByteArray> bodies;
    for (quint32 i = 0; i < 6; ++i)
        bodies.append(photo(1600, 1200, i + 1));
    QByteArray list;
    for (int i = 0; i < FarPictures; ++i) {
        const QByteArray path = "/far/p" + QByteArray::number(100 + i) + ".jpg";
        const QByteArray body = bodies[i % bodies.size()];
        // Each route keeps its own copy of the body and sleeps FarDelay before every answer.
        server.route(path, [body](const HttpRequest &) {
            std::this_thread::sleep_for(FarDelay);
            return HttpResponse::ok(body, "image/jpeg");
        });
        page->entries.append(server.url(QString::fromUtf8(path)));
        page->bytes += body.size();
        // One URL per line, the form aria2c -i reads.
        list += page->entries.last().toUtf8() + '\n';
    }
    page->listFile = root + QStringLiteral("far.txt");
    // Reports only whether the list file was written.
    return TestFiles::write(page->listFile, list);
}

} // namespace Bench
