// How long the sizes of 200 linked pictures take to be known when each
// answer takes 250 ms, probed in the background against one after the other;
// and how long 200 links whose address names no picture file take to be
// listed when their server answers each with a picture after 250 ms.

#include "core/collect/linkcandidates.h"
#include "core/collect/picturelist.h"
#include "core/imaging/sizeprobe.h"
#include "core/platform/downloader.h"
#include "httpserver.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

namespace {

constexpr int Pictures = 200;
constexpr int Sequential = 20; // timed one after the other, then scaled up

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpServer server;
    if (!server.start())
        return 1;
    const QByteArray picture = TestFiles::picture(1600, 1200, "JPEG", 70);
    server.setFallback([&](const HttpRequest &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return HttpResponse::ok(picture, "image/jpeg");
    });

    QList<SizeProbe::Request> requests;
    for (int i = 0; i < Pictures; ++i)
        requests.append({server.url(QStringLiteral("/p/%1.jpg").arg(i)), false, {}});

    SizeProbe probe;
    QSignalSpy found(&probe, &SizeProbe::sizeFound);
    QElapsedTimer timer;
    timer.start();
    probe.probe(requests);
    while (found.size() < Pictures && found.wait(30000)) {
    }
    const double parallel = timer.nsecsElapsed() / 1e9;

    // One after the other: whole downloads of the same pictures, as a tool
    // without a probe would have to.
    QTemporaryDir dir;
    CurlDownloader download;
    timer.restart();
    for (int i = 0; i < Sequential; ++i)
        download.URLDownloadToFile(requests[i].entry, dir.filePath(QStringLiteral("p.jpg")));
    const double sequential = timer.nsecsElapsed() / 1e9 * Pictures / Sequential;

    std::printf("sizes of %d pictures, 250 ms an answer: %lld known\n", Pictures,
                static_cast<long long>(found.size()));
    std::printf("  background probe (8 at once, 4 a host): %6.2f s (goal <= 3)\n", parallel);
    std::printf("  one after the other (%d timed, scaled): %6.2f s, ratio %.3f\n", Sequential,
                sequential, parallel / sequential);
    std::printf("  bound of 4 answers at once on one host: %6.2f s; of 8 at once: %6.2f s\n",
                Pictures / 4 * 0.25, Pictures / 8 * 0.25);

    // The links of a lightbox gallery, each before its thumbnail, checked
    // and listed as the window does.
    QStringList thumbnails;
    QList<DeepCandidate> candidates;
    for (int i = 0; i < Pictures; ++i) {
        candidates.append({server.url(QStringLiteral("/photo/%1").arg(i)), i});
        thumbnails.append(server.url(QStringLiteral("/thumb/%1.jpg").arg(i)));
    }
    PictureList list;
    list.fillFromPage(thumbnails, Pictures, server.url(QStringLiteral("/gallery.html")));
    LinkCandidates links;
    links.reset(thumbnails, candidates);
    SizeProbe checker;
    QObject::connect(&checker, &SizeProbe::linkChecked, &app,
                     [&](const QString &link, QSize size) { links.answer(list, link, size); });
    QList<SizeProbe::Request> checks;
    for (const QString &link : links.pending())
        checks.append({link, false, {}, true});
    QSignalSpy checked(&checker, &SizeProbe::linkChecked);
    timer.restart();
    checker.probe(checks);
    while (checked.size() < Pictures && checked.wait(30000)) {
    }
    const double listed = timer.nsecsElapsed() / 1e9;
    const double bound = Pictures / SizeProbe::kMaxPerHost * 0.25;
    const bool inPlace =
        list.count() == 2 * Pictures && list.entries()[0] == candidates[0].address &&
        list.entries()[1] == thumbnails[0] && list.entries().last() == thumbnails.last();
    std::printf("\n%d links without a picture name, 250 ms an answer: %d listed%s\n", Pictures,
                int(list.count() - Pictures), inPlace ? ", each before its thumbnail" : "");
    std::printf("  checked and listed (4 at once on one host): %6.2f s, %.3f x the bound of "
                "%.2f s (goal <= 1.1)\n",
                listed, listed / bound, bound);
    return found.size() == Pictures && inPlace ? 0 : 1;
}
