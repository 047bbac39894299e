// Decode plus re-encode at quality 80 of a 12-megapixel photo, as the
// compression run does it, against the libjpeg-turbo command-line tools and
// ImageMagick on the same files. CPU time counts, taken from getrusage of
// this process for our codec and of the waited-for children for the tools.
// Then the memory a picture at the pixel limit costs: peak resident memory of
// a load and of a save, each in a child process of its own, against the
// picture's size. HEIC and AVIF photos of the same size are compared with
// libheif's own converter.

#include "core/imaging/codec.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// Runs prepare and then work in a child; hands back how far work raised the
// child's peak resident memory, in MiB, or -1 when either failed.
double inChild(const std::function<bool()> &prepare, const std::function<bool()> &work)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        double grown = -1;
        if (prepare()) {
            const double before = peakMiB();
            if (work())
                grown = peakMiB() - before;
        }
        if (write(pipeEnds[1], &grown, sizeof grown) != ssize_t(sizeof grown))
            _exit(1);
        _exit(0);
    }
    close(pipeEnds[1]);
    double grown = -1;
    if (child < 0 || read(pipeEnds[0], &grown, sizeof grown) != ssize_t(sizeof grown))
        grown = -1;
    close(pipeEnds[0]);
    if (child > 0)
        waitpid(child, nullptr, 0);
    return grown;
}

// This program run again to load (and, for --peak-compress, re-encode) one
// file: how far that raised its peak resident memory, in MiB, or -1.
double peakInNewProcess(const QString &mode, const QString &file)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {mode, file});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    bool ok = false;
    const double grown = child.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? grown : -1;
}

// This process's own high-water mark in MiB (VmHWM). Unlike getrusage's,
// it starts afresh at exec rather than carrying the parent's.
double ownPeakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    }
    return 0;
}

// The child's side of peakInNewProcess.
int measurePeak(const QString &mode, const QString &file)
{
    const double before = ownPeakMiB();
    const Picture picture = LoadPictureOnWhite(file);
    if (picture.isNull())
        return 1;
    if (mode == QLatin1String("--peak-compress") &&
        !SaveAsJpeg(picture, file + QStringLiteral(".jpg"), 80))
        return 1;
    std::printf("%.1f\n", ownPeakMiB() - before);
    return 0;
}

// Smooth colour and alpha: a large picture that compresses well, so the file
// itself weighs little next to its pixels.
QImage translucentGradient(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return image;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] =
                qRgba(x * 255 / width, y * 255 / height, 128, (x + y) * 255 / (width + height));
    }
    return image;
}

// The largest picture within the pixel limit, as a PNG to load and as an
// ARGB32 picture to save.
void memoryAtTheLimit(const QTemporaryDir &dir)
{
    constexpr int kWidth = 16384;
    constexpr int kHeight = 16383;
    const double pictureMiB = double(kWidth) * kHeight * 4 / (1 << 20);
    const QString png = dir.filePath(QStringLiteral("limit.png"));
    const QString jpg = dir.filePath(QStringLiteral("limit.jpg"));
    std::printf("\nmemory for a %d x %d RGBA picture (%.0f MiB of pixels)\n", kWidth, kHeight,
                pictureMiB);
    const auto nothing = [] {
        return true;
    };
    if (inChild(nothing, [&] {
            QImageWriter writer(png, "png");
            writer.setQuality(85); // zlib level 1: quick to write
            return writer.write(translucentGradient(kWidth, kHeight));
        }) < 0) {
        std::printf("  could not write the PNG\n");
        return;
    }
    const double load = inChild(nothing, [&] { return !LoadPictureOnWhite(png).isNull(); });
    std::printf("  LoadPictureOnWhite of the PNG (%lld bytes): peak +%.0f MiB = %.2f x the "
                "picture\n",
                static_cast<long long>(size(png)), load, load / pictureMiB);
    // The picture is made before the peak is taken: the figure is what the
    // save adds to it.
    Picture picture;
    const double save = inChild(
        [&] {
            picture = Picture(translucentGradient(kWidth, kHeight));
            return !picture.isNull();
        },
        [&] { return SaveAsJpeg(picture, jpg, 80); });
    std::printf("  SaveAsJpeg of the ARGB32 picture: peak +%.0f MiB = %.2f x the picture\n", save,
                save / pictureMiB);
    std::printf("goals: load <= 1.10 x, save < 1.00 x (no second canvas; libjpeg's optimised "
                "Huffman pass keeps 0.75 x of coefficients at 4:2:0)\n");
}

// A phone's HEIC and a site's AVIF of the photo, each decoded and written as
// JPEG at quality 80 by the codec and by heif-convert, libheif's own tool, in
// the same run; then the memory one such photo takes to load.
void newFormats(const QTemporaryDir &dir, const QString &png, const QSize &photoSize)
{
    const double decodedMiB = double(photoSize.width()) * photoSize.height() * 4 / (1 << 20);
    const QString ours = dir.filePath(QStringLiteral("ours-new.jpg"));
    const QString theirs = dir.filePath(QStringLiteral("heif-convert.jpg"));
    for (const char *kind : {"heic", "avif"}) {
        const QString source = dir.filePath(QStringLiteral("photo.") + QLatin1String(kind));
        if (!shell(QStringLiteral("heif-enc -q 60 -o ") + quoted(source) + QLatin1Char(' ') +
                   quoted(png) + QStringLiteral(" >/dev/null"))) {
            std::printf("\n%s: heif-enc failed (scripts/deps.sh --bench installs it)\n", kind);
            return;
        }
        std::printf("\n%s source (%lld bytes): decode + encode at quality 80\n", kind,
                    static_cast<long long>(size(source)));
        const double oursCpu =
            bestCpu(RUSAGE_SELF, [&] { return SaveAsJpeg(LoadPictureOnWhite(source), ours, 80); });
        const double theirCpu = bestCpu(RUSAGE_CHILDREN, [&] {
            return shell(QStringLiteral("heif-convert -q 80 ") + quoted(source) + QLatin1Char(' ') +
                         quoted(theirs) + QStringLiteral(" >/dev/null"));
        });
        report(oursCpu, size(ours), "heif-convert -q 80", theirCpu, size(theirs));
        std::printf("  bytes: ours/heif-convert = %.2f\n", double(size(ours)) / size(theirs));
        // In a process of its own: a forked child would start from this
        // one's high-water mark and hide what the load adds.
        const double load = peakInNewProcess(QStringLiteral("--peak-load"), source);
        const double both = peakInNewProcess(QStringLiteral("--peak-compress"), source);
        std::printf("  LoadPictureOnWhite: peak +%.1f MiB = %.2f x the decoded picture "
                    "(%.1f MiB); with SaveAsJpeg after it +%.1f MiB = %.2f x\n",
                    load, load / decodedMiB, decodedMiB, both, both / decodedMiB);
        // The whole of heif-convert's peak, its program and libraries included,
        // next to the part of ours the load and save add.
        const QString peakFile = dir.filePath(QStringLiteral("peak.txt"));
        if (shell(QStringLiteral("/usr/bin/time -f %M -o ") + quoted(peakFile) +
                  QStringLiteral(" heif-convert -q 80 ") + quoted(source) + QLatin1Char(' ') +
                  quoted(theirs) + QStringLiteral(" >/dev/null"))) {
            QFile peak(peakFile);
            const double theirPeak =
                peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().toDouble() / 1024 : -1;
            std::printf("  heif-convert: peak %.1f MiB in all = %.2f x the decoded picture; "
                        "ours/heif-convert = %.2f\n",
                        theirPeak, theirPeak / decodedMiB, both / theirPeak);
        }
    }
    std::printf("goals: ours/heif-convert <= 1.00 in time and in bytes, load <= 1.20 x\n");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3)
        return measurePeak(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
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
    newFormats(dir, png, photo.size());

    // One source: our load + save, the libjpeg-turbo command and ImageMagick.
    auto compare = [&](const char *title, const QString &source, const QString &turboCommand,
                       const char *turboLabel) {
        std::printf("\n%s source (%lld bytes): decode + encode at quality 80\n", title,
                    static_cast<long long>(size(source)));
        const double oursCpu = bestCpu(RUSAGE_SELF, [&] {
            int width = -1;
            int height = -1;
            const Picture picture = LoadPictureEx(source, width, height, 0xFFFFFF, false);
            return SaveAsJpeg(picture, ours, 80);
        });
        const double turboCpu = bestCpu(RUSAGE_CHILDREN, [&] { return shell(turboCommand); });
        const double magickCpu = bestCpu(RUSAGE_CHILDREN, [&] {
            return shell(QStringLiteral("convert ") + quoted(source) +
                         QStringLiteral(" -quality 80 ") + quoted(magick));
        });
        report(oursCpu, size(ours), turboLabel, turboCpu, size(turbo));
        report(oursCpu, size(ours), "convert -quality 80", magickCpu, size(magick));
    };
    compare("JPEG", jpg,
            QStringLiteral("djpeg ") + quoted(jpg) +
                QStringLiteral(" | cjpeg -quality 80 -optimize > ") + quoted(turbo),
            "djpeg|cjpeg -optimize");
    // cjpeg cannot read PNG here; it encodes a PPM made beforehand, so this
    // line compares our decode + encode with its encode alone.
    compare("PNG", png,
            QStringLiteral("cjpeg -quality 80 -optimize ") + quoted(ppm) + QStringLiteral(" > ") +
                quoted(turbo),
            "cjpeg (PPM, encode only)");
    std::printf("\ngoals: ours/djpeg|cjpeg <= 1.10, ours/convert <= 0.67, size <= convert's\n");
    memoryAtTheLimit(dir);
    return 0;
}
