#include "core/collect/linkcandidates.h"

#include "core/collect/picturelist.h"

#include <limits>

// Places in the page as one number: the entry at index i of the links is
// 2i + 1, a candidate with p links before it is 2p, so it comes before the
// link that follows it (its thumbnail) and after the one before. Entries the
// page did not give in its order (added later) count as after everything.

void LinkCandidates::reset(const QStringList &links, const QList<DeepCandidate> &candidates)
{
    clear();
    add(links, candidates);
}

QStringList LinkCandidates::add(const QStringList &links, const QList<DeepCandidate> &candidates)
{
    const qsizetype offset = m_links.size();
    m_links += links;
    // Once places are counted, the new read's entries follow every earlier
    // one; an entry read before keeps its first place.
    if (!m_order.isEmpty())
        for (qsizetype i = 0; i < links.size(); ++i) {
            const QString key = links[i].toCaseFolded();
            if (!m_order.contains(key))
                m_order.insert(key, 2 * (offset + i) + 1);
        }
    QStringList added;
    for (const DeepCandidate &candidate : candidates) {
        if (m_places.size() >= kMaxPerPage)
            break;
        if (m_places.contains(candidate.address))
            continue;
        m_places.insert(candidate.address, offset + candidate.place);
        m_pending.append(candidate.address);
        added.append(candidate.address);
    }
    return added;
}

void LinkCandidates::clear()
{
    m_links.clear();
    m_places.clear();
    m_pending.clear();
    m_order.clear();
}

qint64 LinkCandidates::orderOf(const QString &entry) const
{
    return m_order.value(entry.toCaseFolded(), std::numeric_limits<qint64>::max());
}

void LinkCandidates::answer(PictureList &list, const QString &address, QSize size)
{
    const auto place = m_places.constFind(address);
    if (place == m_places.cend() || !m_pending.removeOne(address) || !size.isValid())
        return;
    if (m_order.isEmpty()) {
        m_order.reserve(m_links.size());
        // Backwards, so the first of equal entries, the one listed, wins.
        for (qsizetype i = m_links.size() - 1; i >= 0; --i)
            m_order.insert(m_links[i].toCaseFolded(), 2 * i + 1);
    }
    // The list keeps the page's order (removals do not change it), so the
    // first row after the candidate's place is found by halving.
    const qint64 order = 2 * *place;
    qsizetype low = 0;
    qsizetype high = list.count();
    while (low < high) {
        const qsizetype middle = (low + high) / 2;
        if (orderOf(list.entries()[middle]) <= order)
            low = middle + 1;
        else
            high = middle;
    }
    if (list.insertFromPage(int(low), address, size))
        m_order.insert(address.toCaseFolded(), order);
    else
        list.setPixelSizeOf(address, size);
}

QList<SizeProbe::Request> LinkCandidates::checks(const QStringList &links,
                                                 const DownloadContext &context)
{
    QList<SizeProbe::Request> checks;
    for (const QString &link : links)
        checks.append({link, false, context, true});
    return checks;
}
