// A remote collection run with compression as a user starts it: 200 pictures
// (JPEG and PNG, mostly 1 to 3 megapixels, a few of 12) downloaded from a
// local server and re-encoded through the real window, against the shell
// pipeline a user would write instead (wget for the list, then djpeg or
// convert piped into cjpeg per file). Then the peak resident memory of a run
// of 200 pictures against one of 20, each measured in a child process.
// --run-only stops after the run, so that a whole-process timer can pair
// two builds of it; --memory-only measures the peaks alone.
#include "core/base/utils.h"
#include "core/platform/downloader.h"
#include "httpserver.h"
#include "peakmemory.h"
#include "scriptedbrowser.h"
#include "testfiles.h"
#include "window/mainwindow.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int Pictures = 200;
constexpr int SmallRun = 20;

// The 12-megapixel pictures; one of each format falls within the first 20,
// so the small run meets the largest picture too and the memory comparison
// shows growth over a run rather than the size of one picture.
bool isLarge(int i)
{
    return i == 5 || i == 10 || i == 100 || i == 151;
}

QString nameOf(int i)
{
    return QStringLiteral("p%1.%2").arg(i, 3, 10, QLatin1Char('0')).arg(i % 2 ? u"png" : u"jpg");
}

// A few distinct pictures, each served under many names: generating 200
// different 2-megapixel PNGs would take longer than the runs themselves.
QList<QByteArray> makeBodies()
{
    const QSize sizes[] = {{1152, 864}, {1600, 1200}, {2048, 1536}};
    QList<QByteArray> variants;
    for (const QSize size : sizes) {
        variants.append(TestFiles::picture(size.width(), size.height(), "JPEG", 92));
        variants.append(TestFiles::picture(size.width(), size.height(), "PNG"));
    }
    const QByteArray largeJpeg = TestFiles::picture(4000, 3000, "JPEG", 92);
    const QByteArray largePng = TestFiles::picture(4000, 3000, "PNG");
    QList<QByteArray> bodies;
    for (int i = 0; i < Pictures; ++i) {
        if (isLarge(i))
            bodies.append(i % 2 ? largePng : largeJpeg);
        else
            bodies.append(variants[(i / 2 % 3) * 2 + i % 2]);
    }
    return bodies;
}

// The run as the user starts it: batch, compress, keep the originals.
double runWindow(const QString &base, int count, const QString &store)
{
    // The closing question is answered No; a scripted pane, as the run only
    // asks it for its identity.
    WindowFixture window(new ScriptedBrowser);
    window.w->Text1[0]->setText(store);
    for (int i = 1; i <= 3; ++i)
        window.w->Ck1[i]->setChecked(true);
    QStringList entries;
    for (int i = 0; i < count; ++i)
        entries.append(base + nameOf(i));
    window.fill(entries);
    window.main->show();
    QElapsedTimer timer;
    timer.start();
    window.w->Command2->click();
    return timer.nsecsElapsed() / 1e9;
}

int copiesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("压缩_*")}, QDir::Files).size();
}

bool run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(output ? QProcess::SeparateChannels
                                         : QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    const bool ok = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0;
    if (output)
        *output = process.readAllStandardOutput();
    return ok;
}

// Child mode: one run of count pictures, then its peak resident memory.
int peakChild(int count, const QString &base)
{
    QTemporaryDir dir;
    const QString store = dir.path() + QStringLiteral("/store/");
    QDir().mkpath(store);
    runWindow(base, count, store);
    if (copiesIn(store) != count)
        return 1;
    std::printf("%lld\n", PeakResidentKiB());
    return 0;
}

double seconds(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 4 && arguments[1] == u"--peak")
        return peakChild(arguments[2].toInt(), arguments[3]);

    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');

    QElapsedTimer timer;
    timer.start();
    const QList<QByteArray> bodies = makeBodies();
    HttpServer server;
    if (!server.start())
        return 1;
    QByteArray list;
    for (int i = 0; i < Pictures; ++i) {
        server.serve("/pics/" + nameOf(i).toUtf8(), bodies[i], i % 2 ? "image/png" : "image/jpeg");
        list += server.url(QStringLiteral("/pics/") + nameOf(i)).toUtf8() + '\n';
    }
    qint64 totalBytes = 0;
    for (const QByteArray &body : bodies)
        totalBytes += body.size();
    const QString base = server.url(QStringLiteral("/pics/"));
    std::printf("fixtures: %d pictures (JPEG and PNG, 1-3 MP, 4 of 12 MP), %.1f MB, made in "
                "%.1f s\n",
                Pictures, totalBytes / 1048576.0, seconds(timer));

    const bool memoryOnly = arguments.contains(QStringLiteral("--memory-only"));
    const QString store = root + QStringLiteral("store/");
    QDir().mkpath(store);
    const double ours = memoryOnly ? 0 : runWindow(base, Pictures, store);
    const int ourCopies = copiesIn(store);
    if (!memoryOnly)
        std::printf("collection run (download, JPEG q80 copies): %.2f s, %d copies\n", ours,
                    ourCopies);
    // The run alone, for a whole-process timer to pair one build against another.
    if (arguments.contains(QStringLiteral("--run-only")))
        return ourCopies == Pictures ? 0 : 1;

    const QStringList tools{QStringLiteral("wget"), QStringLiteral("djpeg"),
                            QStringLiteral("cjpeg"), QStringLiteral("convert")};
    bool haveTools = true;
    for (const QString &tool : tools)
        haveTools = haveTools && !QStandardPaths::findExecutable(tool).isEmpty();
    if (memoryOnly) {
        // Only the peaks below.
    } else if (haveTools) {
        const QString piped = root + QStringLiteral("pipeline/");
        QDir().mkpath(piped);
        QFile listFile(root + QStringLiteral("list.txt"));
        if (!listFile.open(QIODevice::WriteOnly) || listFile.write(list) != list.size())
            return 1;
        listFile.close();
        const QString script = QStringLiteral(
            "cd \"$1\" && for f in p*; do case \"$f\" in "
            "*.png) convert \"$f\" ppm:- | cjpeg -quality 80 -optimize > \"压缩_$f\" ;; "
            "*) djpeg \"$f\" | cjpeg -quality 80 -optimize > \"压缩_$f\" ;; esac || exit 1; "
            "done");
        timer.restart();
        const bool ok =
            run(QStringLiteral("wget"), {QStringLiteral("-q"), QStringLiteral("-i"),
                                         listFile.fileName(), QStringLiteral("-P"), piped}) &&
            run(QStringLiteral("sh"), {QStringLiteral("-c"), script, QStringLiteral("sh"), piped});
        const double pipeline = seconds(timer);
        std::printf("wget + djpeg/convert | cjpeg pipeline: %.2f s, %d copies%s\n", pipeline,
                    copiesIn(piped), ok ? "" : " (FAILED)");
        std::printf("ratio pipeline / collection run: %.2fx (goal: above 1)\n", pipeline / ours);
    } else {
        std::printf("pipeline skipped: wget, djpeg, cjpeg or convert missing "
                    "(scripts/deps.sh --bench)\n");
    }

    qint64 peaks[2] = {};
    const int counts[2] = {SmallRun, Pictures};
    for (int i = 0; i < 2; ++i) {
        QByteArray output;
        if (!run(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--peak"), QString::number(counts[i]), base}, &output))
            return 1;
        peaks[i] = output.trimmed().toLongLong();
    }
    std::printf("peak resident memory: %d pictures %.1f MiB, %d pictures %.1f MiB, ratio %.3f "
                "(goal: within 1.10)\n",
                SmallRun, peaks[0] / 1024.0, Pictures, peaks[1] / 1024.0,
                double(peaks[1]) / double(peaks[0]));
    return memoryOnly || ourCopies == Pictures ? 0 : 1;
}
