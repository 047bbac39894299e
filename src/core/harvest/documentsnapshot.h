#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <utility>

struct DocumentElement
{
    QString tagName;   // as the document gives it (upper case for HTML)
    QString href;      // an img element's absolute URL, a link's target, else empty
    QString innerText; // h1, p and span only
};

// The browser pane's document as one plain value, taken in one piece.
struct DocumentSnapshot
{
    bool hasDocument = false; // false: no document could be read
    QList<DocumentElement> all;
    int linksLength = -1; // -1: the document has no links collection
    QString title;
    QString activeHref; // empty when nothing with a URL has the focus
    QString url;
    // The deep harvest, when it was asked for: every address it found, in
    // document order (lazy and responsive sources, linked pictures,
    // backgrounds), resolved against the document.
    bool hasDeepLinks = false;
    QStringList deepLinks;
    // Links around a picture whose address names no picture file, each with
    // how many of deepLinks come before it: only their server can tell
    // whether they lead to a picture.
    QList<std::pair<QString, qsizetype>> deepCandidates;
    // The pictures the page has loaded: current source and natural size.
    QList<std::pair<QString, QSize>> loadedSizes;

    // Parses the JSON the pane's snapshot script returns; anything malformed
    // gives a snapshot without a document.
    static DocumentSnapshot fromJson(const QByteArray &json);
};

// The img elements' URLs with U+0020 trimmed at both ends, when not empty and
// not ending in "/", in document order (duplicates kept).
QStringList PictureLinks(const DocumentSnapshot &document);

// The href of every element with the given tag name (case ignored), each
// followed by CR LF, in document order.
QString ElementHrefs(const DocumentSnapshot &document, QLatin1String tagName);

// The deep harvest's addresses as list entries: trimmed of U+0020 at both
// ends, not empty and not ending in "/", in document order (duplicates kept).
QStringList DeepPictureLinks(const DocumentSnapshot &document);

// A candidate of the deep harvest and its place in the page's order: how many
// entries of DeepPictureLinks come before it.
struct DeepCandidate
{
    QString address;
    qsizetype place = 0;
};
QList<DeepCandidate> DeepCandidates(const DocumentSnapshot &document);

// What a page gives the list: the deep harvest when it was asked for and the
// snapshot carries it, else the img elements' links.
QStringList HarvestedLinks(const DocumentSnapshot &document, bool deep);

// h1, p and span elements whose text is not empty once spaces are trimmed:
// each one's text, untrimmed, followed by CR LF.
QString CapturedText(const DocumentSnapshot &document);

// The title without spaces or ASCII punctuation; "temp" when it is blank.
QString CleanedTitle(const QString &title);
