// How long a page of 50,000 pictures takes from the end of its load to a
// filled picture list and caption, and where that time goes.
#include "core/base/utils.h"
#include "httpserver.h"
#include "window/address/browserpane.h"
#include "window/mainwindow.h"
#include "windowfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int Pictures = 50000;
constexpr int Distinct = 10000;
// Every hundredth picture also has a background from the style sheet, which
// only the deep harvest lists.
constexpr int Styled = Pictures / 100;
constexpr int Rules = 10;

QByteArray page()
{
    QByteArray body;
    body.reserve(Pictures * 48);
    for (int i = 0; i < Pictures; ++i) {
        const QByteArray n = QByteArray::number(i % Distinct);
        // Every fifth copy differs only in letter case.
        const bool variant = (i / Distinct) % 5 == 4;
        QByteArray style;
        if (i % 100 == 0)
            style = " class=\"b" + QByteArray::number(i / 100 % Rules) + "\"";
        body += "<img loading=\"lazy\" width=\"8\" height=\"8\"" + style + " src=\"" +
                (variant ? "IMG/P" + n + ".JPG" : "img/p" + n + ".jpg") + "\">";
    }
    QByteArray sheet = "<style>";
    for (int k = 0; k < Rules; ++k)
        sheet += ".b" + QByteArray::number(k) + " { background-image: url(bg/" +
                 QByteArray::number(k) + ".jpg) }";
    sheet += "</style>";
    return "<!DOCTYPE html><html><head><title>Many pictures</title>" + sheet +
           "</head><body><a href=\"a.html\">a</a>" + body + "</body></html>";
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The snapshot as the pane's script writes it, to time the parse alone.
QByteArray asJson(const DocumentSnapshot &document)
{
    QJsonArray flat;
    for (const DocumentElement &element : document.all) {
        flat.append(element.tagName);
        flat.append(element.href);
        flat.append(element.innerText);
    }
    QJsonObject object;
    object.insert(QStringLiteral("e"), flat);
    object.insert(QStringLiteral("links"), document.linksLength);
    object.insert(QStringLiteral("title"), document.title);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

int main(int argc, char **argv)
{
    UseTestEngineEnvironment();
    QApplication app(argc, argv);
    HttpServer server;
    if (!server.start())
        return 1;
    // The browser is kept from fetching the 10,000 pictures: that takes it
    // over a minute a load and is not what is timed here.
    server.route("/many.html", [](const HttpRequest &) {
        HttpResponse response = HttpResponse::ok(page(), "text/html");
        response.headers.append(
            qMakePair(QByteArray("Content-Security-Policy"), QByteArray("img-src 'none'")));
        return response;
    });

    auto *pane = new BrowserPane;
    WindowFixture window(pane);
    Main &main = *window.main;
    main.show();
    pane->setVisible(true);

    QElapsedTimer clock;
    double loadEnd = 0;
    double handled = 0;
    QObject::connect(pane->view(), &QWebEngineView::loadFinished, &app,
                     [&] { loadEnd = clock.nsecsElapsed() / 1e6; });
    // Connected after the window's own handler, so it sees the list filled.
    QObject::connect(pane, &WebBrowser::DocumentComplete, &app,
                     [&] { handled = clock.nsecsElapsed() / 1e6; });

    // Loads the page afresh; the time from the end of its load to the list
    // filled by the window's handler.
    const auto load = [&](const char *mode, int run) {
        handled = 0;
        clock.start();
        pane->Navigate(
            server.url(QStringLiteral("/many.html?%1=%2").arg(QLatin1String(mode)).arg(run)));
        while (handled == 0)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        std::printf("%s run %d: %.1f ms (load end at %.1f ms)\n", mode, run + 1, handled - loadEnd,
                    loadEnd);
        return handled - loadEnd;
    };

    QList<double> totals, snapshots, parses, fills, dedupes, handlers;
    const int runs = 7;
    for (int run = 0; run < runs; ++run) {
        totals.append(load("plain", run));
        const QString caption = window.w->Frame1[1]->title();
        const int entries = main.pictureList().count();

        QElapsedTimer part;
        part.start();
        const DocumentSnapshot document = pane->Document();
        snapshots.append(part.nsecsElapsed() / 1e6);

        const QByteArray json = asJson(document);
        part.restart();
        const DocumentSnapshot parsed = DocumentSnapshot::fromJson(json);
        parses.append(part.nsecsElapsed() / 1e6);

        part.restart();
        const QStringList links = PictureLinks(parsed);
        fills.append(part.nsecsElapsed() / 1e6);
        PictureList list;
        part.restart();
        list.fillFromPage(links, parsed.linksLength, parsed.url);
        dedupes.append(part.nsecsElapsed() / 1e6);

        part.restart();
        emit pane->DocumentComplete(document, QUrl());
        handlers.append(part.nsecsElapsed() / 1e6);

        std::printf("run %d: %d elements, %d entries, caption %s\n", run + 1,
                    int(document.all.size()), entries, qPrintable(caption));
        if (entries != Distinct || list.count() != Distinct)
            return 1;
    }

    std::printf("\nload end to list and caption filled (median of %d): %8.1f ms (goal < 1000)\n",
                runs, median(totals));
    std::printf("  fresh snapshot, script + transfer + parse:      %8.1f ms\n", median(snapshots));
    std::printf("    of which JSON parse (%d elements):         %8.1f ms\n", Pictures + 6,
                median(parses));
    std::printf("  completion handler (script, list, caption):    %8.1f ms\n", median(handlers));
    std::printf("    picture links of %d elements:              %8.1f ms\n", Pictures,
                median(fills));
    std::printf("    list model filled, duplicates removed to %d: %6.1f ms\n", Distinct,
                median(dedupes));

    // The same page with the deep harvest: same pass, more rules per element.
    pane->setDeepHarvest(true);
    main.pictureList().clear();
    QList<double> deepTotals, deepSnapshots;
    for (int run = 0; run < runs; ++run) {
        deepTotals.append(load("deep", run));
        QElapsedTimer part;
        part.start();
        const DocumentSnapshot document = pane->Document();
        deepSnapshots.append(part.nsecsElapsed() / 1e6);
        if (!document.hasDeepLinks || DeepPictureLinks(document).size() != Pictures + Styled)
            return 1;
    }
    std::printf("\ndeep harvest, load end to list filled (median):   %8.1f ms (goal < 1000), "
                "%.2f x plain (goal <= 1.5)\n",
                median(deepTotals), median(deepTotals) / median(totals));
    std::printf("  fresh deep snapshot:                            %8.1f ms, %.2f x plain\n",
                median(deepSnapshots), median(deepSnapshots) / median(snapshots));
    return 0;
}
