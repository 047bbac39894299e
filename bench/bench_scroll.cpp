// How long the scrolling harvest takes over a feed of three pages of twelve
// lazy pictures when every answer of the server (pages, scripts, pictures)
// comes 250 ms late: from the page's completion until the scroll has ended
// with all 36 pictures listed.
#include "feedpages.h"
#include "httpserver.h"
#include "testfiles.h"
#include "window/address/browserpane.h"
#include "window/mainwindow.h"
#include "window/pictures/scrollharvest.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int DelayMs = 250;
constexpr double GoalMs = 5000;

} // namespace

int main(int argc, char **argv)
{
    UseTestEngineEnvironment();
    QApplication app(argc, argv);
    HttpServer server;
    if (!server.start())
        return 1;
    FeedPages::serve(server, DelayMs);
    const QStringList feed = FeedPages::threePageFeed(server);

    auto *pane = new BrowserPane;
    WindowFixture window(pane);
    TestFiles::write(window.folder() + QStringLiteral("info.ini"),
                     "[SETUP]\r\nweb_home=1\r\nscroll=1\r\n");
    window.load();
    pane->setVisible(true);
    auto *scroll = window.main->findChild<ScrollHarvest *>();
    const PictureList &list = window.main->pictureList();

    QElapsedTimer clock;
    double completed = -1;
    double ended = -1;
    QObject::connect(pane, &WebBrowser::DocumentComplete, &app,
                     [&] { completed = clock.nsecsElapsed() / 1e6; });
    QObject::connect(scroll, &ScrollHarvest::finished, &app, [&] {
        if (completed >= 0)
            ended = clock.nsecsElapsed() / 1e6;
    });
    const auto until = [](const std::function<bool()> &done) {
        while (!done())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    };
    until([&] { return !scroll->isActive() && !list.page().isEmpty(); }); // the blank page

    QList<double> totals;
    const int runs = 3;
    for (int run = 0; run < runs; ++run) {
        completed = ended = -1;
        clock.start();
        pane->Navigate(server.url(QStringLiteral("/feed/1?run=%1").arg(run)));
        until([&] { return ended >= 0; });
        int listed = 0;
        for (const QString &picture : feed)
            listed += list.entries().contains(picture) ? 1 : 0;
        std::printf("run %d: completion at %.0f ms, scroll ended %.0f ms later, %d of %d "
                    "pictures listed\n",
                    run + 1, completed, ended - completed, listed, int(feed.size()));
        if (listed != feed.size())
            return 1;
        totals.append(ended - completed);
    }
    // The slowest run is what a user may meet.
    const double slowest = *std::max_element(totals.begin(), totals.end());
    std::printf("\nthree-page feed, answers %d ms late: scroll ends %.0f ms after the completion "
                "(slowest of %d; goal < %.0f ms, %.2f x the goal)\n",
                DelayMs, slowest, runs, GoalMs, slowest / GoalMs);
    return 0;
}
