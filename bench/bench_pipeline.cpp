// The collection run where handling one picture after the other cost the
// most, against the tools a user would pick instead:
// - a far server (every answer comes 250 ms late), 48 photos of 1600x1200
//   with compressed copies, against aria2c -j 8 for the list followed by a
//   djpeg | cjpeg loop, and against aria2c's download alone;
// - a local batch of 12-megapixel photos with compressed copies, against the
//   same djpeg | cjpeg loop, one photo after the other.
// Both run through the real window. The rounds take every side in turn, and
// each ratio is the median of the rounds' own, so a drift of the machine's
// speed hits every side alike.

#include "benchsupport.h"
#include "httpserver.h"
#include "scriptedbrowser.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace Bench;

constexpr int Rounds = 5;

// A batch run as the user starts it in an open window: whole list,
// compress, keep the originals; the time from the click to the end of the
// run. Local mode takes the entries as files, remote mode as addresses.
double runWindow(bool remote, const QStringList &entries, const QString &store)
{
    WindowFixture window(new ScriptedBrowser);
    window.w->Text1[0]->setText(store);
    window.w->Op1[remote ? 0 : 1]->setChecked(true);
    for (int i = 1; i <= 3; ++i)
        window.w->Ck1[i]->setChecked(true);
    if (remote) {
        window.fill(entries);
    } else {
        for (const QString &entry : entries)
            window.list().addFile(entry);
    }
    window.main->show();
    QElapsedTimer timer;
    timer.start();
    window.w->Command2->click();
    return seconds(timer);
}

void far(const QString &root)
{
    HttpServer server;
    Bench::FarPage page;
    if (!server.start() || !Bench::serveFarPage(server, root, &page))
        return;
    const QStringList &entries = page.entries;
    const QString &listFile = page.listFile;
    std::printf("far server: %d photos of 1600x1200 (%.1f MB), each answer %lld ms late\n",
                FarPictures, page.bytes / 1048576.0, static_cast<long long>(FarDelay.count()));

    const FarFigures figures = farRounds(root, listFile, Rounds, [&](const QString &store) {
        return runWindow(true, entries, store);
    });
    std::printf("  collection run (download, JPEG q80 copies): %.2f s median\n", figures.ours);
    std::printf("  aria2c -j 8 -i: %.2f s, then djpeg | cjpeg loop: %.2f s; together %.2f s\n",
                figures.aria, figures.loop, figures.tools);
    std::printf("  ratio run / (aria2c + loop): %.2fx (goal: at most 1.0)\n", figures.toTools);
    std::printf("  ratio run / aria2c download alone: %.2fx (goal: at most 1.5)%s\n",
                figures.toAria, figures.ok ? "" : "  (A RUN FAILED)");
}

void local(const QString &root)
{
    const LocalFigures figures =
        localRounds(root, LocalPhotos, Rounds,
                    [&root](const QStringList &files) { return runWindow(false, files, root); });
    std::printf("  collection run: %.2f s median; djpeg | cjpeg loop: %.2f s median\n",
                figures.ours, figures.loop);
    std::printf("  ratio run / loop: %.2fx (goal: at most 0.65 on 2 cores; %d here)%s\n",
                figures.ratio, QThread::idealThreadCount(), figures.ok ? "" : "  (A RUN FAILED)");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!toolsInstalled(
            {QStringLiteral("aria2c"), QStringLiteral("djpeg"), QStringLiteral("cjpeg")}))
        return 0;
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QStringList arguments = QCoreApplication::arguments();
    if (!arguments.contains(QStringLiteral("--local-only")))
        far(root);
    if (!arguments.contains(QStringLiteral("--far-only")))
        local(root);
    return 0;
}
