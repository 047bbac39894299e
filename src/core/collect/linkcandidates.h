#pragma once

#include "core/harvest/documentsnapshot.h"
#include "core/imaging/sizeprobe.h"

#include <QHash>
#include <QSize>
#include <QString>
#include <QStringList>

class PictureList;

// The links of a page that may lead to a picture though their address names
// no picture file (a lightbox's "/photo/5037"). Only their server can tell,
// so they are asked in the background; one that answers with a picture
// joins the list where the page has it: before its thumbnail, not at the end.
class LinkCandidates
{
public:
    static constexpr int kMaxPerPage = 1000;

    // The page that filled the list: its entries in document order (before
    // duplicates went) and its candidates, the first of each address and at
    // most kMaxPerPage of them.
    void reset(const QStringList &links, const QList<DeepCandidate> &candidates);
    // A later read of the same page (a scroll step): its entries count as
    // after those read before, and its candidates not known yet join the
    // pending ones, still at most kMaxPerPage in all. Returns those.
    QStringList add(const QStringList &links, const QList<DeepCandidate> &candidates);
    void clear();
    // The candidates not answered yet, in document order.
    const QStringList &pending() const { return m_pending; }
    // A candidate has answered: a picture (a valid size) is listed at its
    // place unless the list holds it already. Anything not asked is ignored.
    void answer(PictureList &list, const QString &address, QSize size);
    // What asks the servers about links: their answers come as linkChecked.
    static QList<SizeProbe::Request> checks(const QStringList &links,
                                            const DownloadContext &context);

private:
    qint64 orderOf(const QString &entry) const;

    QStringList m_links;
    QHash<QString, qsizetype> m_places; // candidate to its place among m_links
    QStringList m_pending;
    // Each entry's place in the page, case folded as the list compares:
    // built at the first picture found, for a list that may be long.
    QHash<QString, qint64> m_order;
};
