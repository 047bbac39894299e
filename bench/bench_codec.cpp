// Decode plus re-encode at quality 80 of a 12-megapixel photo, as the
// compression run does it, against the libjpeg-turbo command-line tools and
// ImageMagick on the same files. CPU time counts, taken from getrusage of
// this process for our codec and of the waited-for children for the tools.

#include "imaging/codec.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

namespace {

constexpr int kRuns = 3;

double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpu(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Best of a few runs: the least disturbed by whatever else the machine does.
double bestCpu(int who, const std::function<bool()> &work)
{
    double best = 1e30;
    for (int i = 0; i < kRuns; ++i) {
        const double before = cpu(who);
        if (!work()) {
            std::fprintf(stderr, "run failed\n");
            std::exit(1);
        }
        best = std::min(best, cpu(who) - before);
    }
    return best;
}

bool shell(const QString &command)
{
    return std::system(command.toLocal8Bit().constData()) == 0;
}

QString quoted(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

// Smooth light and shade with sensor-like noise: close enough to a photo for
// the encoders to do realistic work.
QImage photoLike(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = int(random->bounded(13)) - 6;
            const int r = 40 + 160 * x / width + noise;
            const int g = 60 + 120 * y / height + (x / 300 % 2) * 20 + noise;
            const int b = 200 - 150 * (x + y) / (width + height) + noise;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

qint64 size(const QString &path)
{
    return QFileInfo(path).size();
}

void report(double ours, qint64 ourSize, const char *otherName, double other, qint64 otherSize)
{
    std::printf("  %-34s %7.3f s CPU  %9lld bytes   (ours %.3f s, %lld bytes; ours/%s = %.2f)\n",
                otherName, other, static_cast<long long>(otherSize), ours,
                static_cast<long long>(ourSize), otherName, ours / other);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString jpg = dir.filePath(QStringLiteral("photo.jpg"));
    const QString png = dir.filePath(QStringLiteral("photo.png"));
    const QString ppm = dir.filePath(QStringLiteral("photo.ppm"));
    const QString ours = dir.filePath(QStringLiteral("ours.jpg"));
    const QString turbo = dir.filePath(QStringLiteral("turbo.jpg"));
    const QString magick = dir.filePath(QStringLiteral("magick.jpg"));

    std::printf("making a 4000 x 3000 photo-like picture...\n");
    const QImage photo = photoLike(4000, 3000);
    if (!photo.save(jpg, "JPEG", 92) || !photo.save(png, "PNG") || !photo.save(ppm, "PPM"))
        return 1;

    auto ourRun = [&](const QString &source) {
        return [&, source] {
            int width = -1;
            int height = -1;
            const Picture picture = LoadPictureEx(source, width, height, 0xFFFFFF, false);
            return SaveAsJpeg(picture, ours, 80);
        };
    };

    std::printf("\nJPEG source (%lld bytes): decode + encode at quality 80\n",
                static_cast<long long>(size(jpg)));
    const double oursJpg = bestCpu(RUSAGE_SELF, ourRun(jpg));
    const qint64 oursJpgSize = size(ours);
    const double turboJpg = bestCpu(RUSAGE_CHILDREN, [&] {
        return shell(QStringLiteral("djpeg ") + quoted(jpg) +
                     QStringLiteral(" | cjpeg -quality 80 -optimize > ") + quoted(turbo));
    });
    const double magickJpg = bestCpu(RUSAGE_CHILDREN, [&] {
        return shell(QStringLiteral("convert ") + quoted(jpg) + QStringLiteral(" -quality 80 ") +
                     quoted(magick));
    });
    report(oursJpg, oursJpgSize, "djpeg|cjpeg -optimize", turboJpg, size(turbo));
    const qint64 magickJpgSize = size(magick);
    report(oursJpg, oursJpgSize, "convert -quality 80", magickJpg, magickJpgSize);

    std::printf("\nPNG source (%lld bytes): decode + encode at quality 80\n",
                static_cast<long long>(size(png)));
    const double oursPng = bestCpu(RUSAGE_SELF, ourRun(png));
    const qint64 oursPngSize = size(ours);
    // cjpeg cannot read PNG here; it encodes a PPM made beforehand, so this
    // line compares our decode + encode with its encode alone.
    const double turboPpm = bestCpu(RUSAGE_CHILDREN, [&] {
        return shell(QStringLiteral("cjpeg -quality 80 -optimize ") + quoted(ppm) +
                     QStringLiteral(" > ") + quoted(turbo));
    });
    const double magickPng = bestCpu(RUSAGE_CHILDREN, [&] {
        return shell(QStringLiteral("convert ") + quoted(png) + QStringLiteral(" -quality 80 ") +
                     quoted(magick));
    });
    report(oursPng, oursPngSize, "cjpeg (PPM, encode only)", turboPpm, size(turbo));
    const qint64 magickPngSize = size(magick);
    report(oursPng, oursPngSize, "convert -quality 80", magickPng, magickPngSize);

    std::printf("\ngoals: ours/djpeg|cjpeg <= 1.10, ours/convert <= 0.67, size <= convert's\n");
    std::printf("JPEG source: %.2f and %.2f, size %lld vs %lld\n", oursJpg / turboJpg,
                oursJpg / magickJpg, static_cast<long long>(oursJpgSize),
                static_cast<long long>(magickJpgSize));
    std::printf("PNG source:  ours/convert %.2f, size %lld vs %lld\n", oursPng / magickPng,
                static_cast<long long>(oursPngSize), static_cast<long long>(magickPngSize));
    return 0;
}
