#pragma once

#include <QByteArray>
#include <QString>

class HttpServer;

// Pages that grow or change as they are scrolled, made with the lazy-loading,
// infinite-scroll and virtual-list scripts that sites ship (their copies
// stand in tests/fixtures with their licences):
//   /feed/1          three pages of twelve lazy pictures, the next page
//                    appended as the end comes near (/pic/feed-{page}-{n}.jpg)
//   /virtual.html    36 pictures in a virtual list that keeps only the rows
//                    in view (/pic/row-{n}.jpg)
//   /endless/1       a feed that never ends (/pic/endless-{page}-{n}.jpg)
// Every answer, pages, scripts and pictures alike, comes after delayMs.
namespace FeedPages {
void serve(HttpServer &server, int delayMs = 0);
// The addresses of the pictures of the three-page feed, in order.
QStringList threePageFeed(const HttpServer &server);
QStringList virtualList(const HttpServer &server);
} // namespace FeedPages
