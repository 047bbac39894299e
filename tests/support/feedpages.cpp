/*
 * Serves scrolling test pages from an HttpServer through one fallback handler. serve() loads the
 * JPEG picture and three script fixtures once, and the handler maps each path to a picture, a
 * script, the virtual list or a generated feed page. threePageFeed() and virtualList() build the
 * picture addresses those pages ask for, in the same order, so a test can check them against
 * requests().
 */
#include "feedpages.h"

#include "httpserver.h"
#include "testfiles.h"

#include <QFile>
#include <QStringList>

namespace {

// Pictures per feed page; three pages of twelve give the 36 addresses threePageFeed() lists.
constexpr int kPerPage = 12;
constexpr int kFeedPages = 3;
constexpr int kRows = 36;

const char kPlaceholder[] =
    "data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";

// Reads a file below the configured fixtures folder; a file that can't be opened yields an empty
// body, which serve() still answers with 200.
QByteArray fixture(const char *path)
{
    QFile file(QStringLiteral(GLEANFOLD_FIXTURES "/") + QLatin1String(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Items are fixed 160 by 100 boxes, the size of the picture serve() sends, so each item's size is
// set before its picture arrives.
QByteArray head(const QByteArray &extra)
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>feed</title>"
           "<style>html,body{margin:0;height:100%}"
           ".item{display:inline-block;width:160px;height:100px;vertical-align:top}</style>" +
           extra + "</head><body>";
}

// A page of a feed: its twelve pictures start as placeholders that the lazy
// loader swaps for their data-src as they come into view, and the feed
// script fetches page {{#}} and appends its items as the end comes near.
QByteArray feedPage(const QByteArray &name, int page, bool last)
{
    QByteArray html =
        head("<script src=\"/js/lazysizes.js\" async></script>") + "<div class=\"feed\">";
    // For feedPage("feed", 2, false) the data-src addresses run from /pic/feed-2-1.jpg to
    // /pic/feed-2-12.jpg, and the link below points to /feed/3.
    for (int n = 1; n <= kPerPage; ++n)
        html += "<img class=\"item lazyload\" src=\"" + QByteArray(kPlaceholder) +
                "\" data-src=\"/pic/" + name + '-' + QByteArray::number(page) + '-' +
                QByteArray::number(n) + ".jpg\">";
    html += "</div>";
    // The last page gets no .next link, the element checkLastPage looks for.
    if (!last)
        html += "<a class=\"next\" href=\"/" + name + '/' + QByteArray::number(page + 1) +
                "\">more</a>";
    html += "<script src=\"/js/infinite-scroll.js\"></script><script>"
            "new InfiniteScroll('.feed', {path: '/" +
            name +
            "/{{#}}', append: '.item', checkLastPage: '.next', history: false});"
            "</script></body></html>";
    return html;
}

QByteArray virtualPage()
{
    // generate() gets a zero-based index and adds one, so the rows ask for /pic/row-1.jpg to
    // /pic/row-36.jpg, as virtualList() lists them.
    return head("<script src=\"/js/hyperlist.js\"></script>") +
           "<div id=\"list\"></div><script>"
           "HyperList.create(document.getElementById('list'), {"
           "  height: window.innerHeight, itemHeight: 100, total: " +
           QByteArray::number(kRows) +
           ","
           "  generate: function (i) {"
           "    var row = document.createElement('div');"
           "    var img = document.createElement('img');"
           "    img.src = '/pic/row-' + (i + 1) + '.jpg';"
           "    img.className = 'item';"
           "    row.appendChild(img);"
           "    return row;"
           "  }});"
           "</script></body></html>";
}

// Parses whatever follows the prefix's length as an integer, giving 0 when it isn't one: "/feed/2"
// gives 2, while "/feed/" and "/feed/x" give 0.
int number(const QByteArray &path, const QByteArray &prefix)
{
    bool ok = false;
    const int n = path.mid(prefix.size()).toInt(&ok);
    return ok ? n : 0;
}

} // namespace

namespace FeedPages {

void serve(HttpServer &server, int delayMs)
{
    // Built once and captured by value, so every request reuses the same bytes.
    const QByteArray picture = TestFiles::picture(160, 100, "JPEG");
    const QByteArray infiniteScroll = fixture("infinite-scroll/infinite-scroll.pkgd.min.js");
    const QByteArray lazySizes = fixture("lazysizes/lazysizes.min.js");
    const QByteArray hyperList = fixture("hyperlist/hyperlist.js");
    server.setFallback([=](const HttpRequest &request) {
        const QByteArray &path = request.path;
        HttpResponse response = HttpResponse::error(404);
        // Checked in order. A feed page beyond kFeedPages, such as /feed/4, falls through to 404,
        // while /endless/ accepts any page from 1 up and never marks one as last.
        if (path.startsWith("/pic/"))
            response = HttpResponse::ok(picture, "image/jpeg");
        else if (path == "/js/infinite-scroll.js")
            response = HttpResponse::ok(infiniteScroll, "text/javascript");
        else if (path == "/js/lazysizes.js")
            response = HttpResponse::ok(lazySizes, "text/javascript");
        else if (path == "/js/hyperlist.js")
            response = HttpResponse::ok(hyperList, "text/javascript");
        else if (path == "/virtual.html")
            response = HttpResponse::ok(virtualPage(), "text/html");
        else if (const int page = number(path, "/feed/"); page >= 1 && page <= kFeedPages)
            response = HttpResponse::ok(feedPage("feed", page, page == kFeedPages), "text/html");
        else if (const int endless = number(path, "/endless/"); endless >= 1)
            response = HttpResponse::ok(feedPage("endless", endless, false), "text/html");
        // Fetched afresh on every load, as a first visit would.
        response.headers.append(qMakePair(QByteArray("Cache-Control"), QByteArray("no-store")));
        // Applied to every answer, 404s included, after its headers are sent.
        response.stallBeforeBodyMs = delayMs;
        return response;
    });
}

QStringList threePageFeed(const HttpServer &server)
{
    QStringList addresses;
    // Page-major order, matching each feed page's data-src: feed-1-1 to feed-1-12, then feed-2-1
    // and onward.
    for (int page = 1; page <= kFeedPages; ++page)
        for (int n = 1; n <= kPerPage; ++n)
            addresses.append(server.url(QStringLiteral("/pic/feed-%1-%2.jpg").arg(page).arg(n)));
    return addresses;
}

QStringList virtualList(const HttpServer &server)
{
    QStringList addresses;
    for (int n = 1; n <= kRows; ++n)
        addresses.append(server.url(QStringLiteral("/pic/row-%1.jpg").arg(n)));
    return addresses;
}

} // namespace FeedPages
