/*
 * Holds the picture entries the list view shows, either links taken from a page or files found in
 * a folder, each with a pixel size that arrives later, and serves them to Qt views as a flat list
 * model. m_entries and m_sizes stay the same length row for row through every change here. Each
 * change to the rows also clears m_rows, the entry-to-row table that setPixelSizeOf rebuilds only
 * when it next needs it. Fills and insertions recompute the caption from the counts, using the
 * scrolling text while pages are being appended, until endScroll.
 */
#include "core/collect/picturelist.h"

#include "core/base/utils.h"
#include "core/base/windowtexts.h"
#include "core/imaging/folderscan.h"

#include <algorithm>
#include <functional>

QString PixelSizeText(QSize size)
{
    // Width first, then height, joined by one character: a 640 by 480 size gives "640", the sign,
    // "480".
    return QString::number(size.width()) + QChar(0x00D7) + QString::number(size.height());
}

PictureList::PictureList(QObject *parent)
    : QAbstractListModel(parent), m_caption(WindowTexts::listCaption())
{
}

int PictureList::rowCount(const QModelIndex &parent) const
{
    // Only the root has rows; a valid parent would be a row itself, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant PictureList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_entries[index.row()];
    case PixelSizeRole:
        return m_sizes[index.row()];
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // A size not yet known is a default QSize, which is invalid, so such a row has no tooltip
        // at all.
        return m_sizes[index.row()].isValid() ? QVariant(PixelSizeText(m_sizes[index.row()]))
                                              : QVariant();
    default:
        return {};
    }
}

std::optional<QString> PictureList::entryAt(int row) const
{
    if (row < 0 || row >= count())
        return std::nullopt;
    return m_entries[row];
}

QList<int> PictureList::rowsSmallerThan(QSize bound) const
{
    QList<int> smaller;
    for (int row = 0; row < count(); ++row) {
        const QSize size = m_sizes[row];
        // Either side below the bound is enough: with a bound of 800×600, a 1024×500 picture
        // counts because 500 < 600. Rows whose size is unknown never count.
        if (size.isValid() && (size.width() < bound.width() || size.height() < bound.height()))
            smaller.append(row);
    }
    return smaller;
}

QSize PictureList::pixelSize(int row) const
{
    return row >= 0 && row < count() ? m_sizes[row] : QSize();
}

void PictureList::setMode(Mode mode)
{
    // Only a real switch empties the list and forgets the page; asking for the current mode keeps
    // everything.
    if (mode == m_mode)
        return;
    m_mode = mode;
    replaceEntries({}, QString());
    setCaption(WindowTexts::listCaption());
    emit modeChanged(mode);
}

void PictureList::fillFromPage(const QStringList &links, int linksLength, const QString &page)
{
    // Links that differ only in case are kept once. The caption changes only when the links length
    // is known (not negative).
    replaceEntries(RemoveDuplicates(links, kCompareIgnoringCase), page);
    m_linksLength = linksLength;
    if (linksLength >= 0)
        setCaption(WindowTexts::remoteCaption(linksLength, count()));
}

int PictureList::appendFromPage(const QStringList &links, int linksLength)
{
    const int first = count();
    // keep indexes the old entries followed by the new links; lower_bound reads it as ascending.
    // Indexes at or above first are links that survive, and *i - first maps them back into links.
    // With 3 entries and keep = 0,1,2,3,5, links[0] and links[2] become rows 3 and 4.
    const QList<qsizetype> keep = RemoveDuplicatesKeep(m_entries + links, kCompareIgnoringCase);
    const auto fresh = std::lower_bound(keep.begin(), keep.end(), qsizetype(first));
    if (fresh != keep.end()) {
        beginInsertRows(QModelIndex(), first, first + int(keep.end() - fresh) - 1);
        for (auto i = fresh; i != keep.end(); ++i)
            m_entries.append(links[*i - first]);
        m_sizes.resize(m_entries.size());
        m_rows.clear();
        endInsertRows();
    }
    // Set even when nothing was new, so recount keeps the scrolling caption until endScroll.
    m_scrolling = true;
    if (linksLength >= 0) {
        m_linksLength = linksLength;
        setCaption(WindowTexts::scrollCaption(linksLength, count()));
    }
    return first;
}

int PictureList::fillFromFolder(QString &folder)
{
    // When the mode is already Local, setMode empties nothing, so the list is emptied here.
    setMode(Mode::Local);
    replaceEntries({}, QString());
    // One insertion per batch: a tree of a hundred thousand pictures fills
    // the view in seconds instead of minutes.
    const int leftOut = ScanPictureFolder(folder, [this](const QStringList &batch) {
        if (batch.isEmpty())
            return;
        beginInsertRows(QModelIndex(), count(), count() + int(batch.size()) - 1);
        m_entries += batch;
        m_sizes.resize(m_entries.size());
        m_rows.clear();
        endInsertRows();
    });
    setCaption(WindowTexts::localCaption(count()));
    return leftOut;
}

void PictureList::addFile(const QString &path)
{
    setMode(Mode::Local);
    beginInsertRows(QModelIndex(), count(), count());
    m_entries.append(path);
    m_sizes.append(QSize());
    m_rows.clear();
    endInsertRows();
    setCaption(WindowTexts::localCaption(count()));
}

bool PictureList::remove(int row)
{
    if (row < 0 || row >= count())
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    m_entries.removeAt(row);
    m_sizes.removeAt(row);
    m_rows.clear();
    endRemoveRows();
    return true;
}

void PictureList::removeEntries(QList<int> rows)
{
    // Removing from the highest row down keeps the rows still to be removed in place; {2, 5, 2}
    // becomes 5, 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : std::as_const(rows))
        remove(row);
}

void PictureList::clear()
{
    // Unlike a mode change, the page is kept.
    replaceEntries({}, m_page);
}

void PictureList::recount(int linksLength)
{
    if (m_mode == Mode::Local)
        setCaption(WindowTexts::localCaption(count()));
    else if (linksLength >= 0)
        setCaption(m_scrolling ? WindowTexts::scrollCaption(linksLength, count())
                               : WindowTexts::remoteCaption(linksLength, count()));
}

void PictureList::endScroll()
{
    m_scrolling = false;
    recount(m_linksLength);
}

void PictureList::setPixelSize(int row, QSize size)
{
    // An unchanged size emits nothing, so views are not redrawn for it.
    if (row < 0 || row >= count() || m_sizes[row] == size)
        return;
    m_sizes[row] = size;
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {PixelSizeRole, Qt::ToolTipRole, Qt::AccessibleDescriptionRole});
}

void PictureList::setPixelSizeOf(const QString &entry, QSize size)
{
    // Sizes come one by one for every entry, tens of thousands for a large
    // page: looked up by a table built once for the list as it is now.
    if (m_rows.isEmpty() && !m_entries.isEmpty()) {
        m_rows.reserve(m_entries.size());
        // The lookup is exact in case, while page fills and insertFromPage compare entries
        // ignoring case.
        for (qsizetype row = m_entries.size() - 1; row >= 0; --row)
            m_rows.insert(m_entries[row], int(row)); // the first of equal entries wins
    }
    const auto row = m_rows.constFind(entry);
    if (row != m_rows.cend())
        setPixelSize(*row, size);
}

bool PictureList::insertFromPage(int row, const QString &entry, QSize size)
{
    // A row equal to count() appends. An entry equal, ignoring case, to one already listed is
    // refused.
    if (row < 0 || row > count() || m_entries.contains(entry, Qt::CaseInsensitive))
        return false;
    beginInsertRows(QModelIndex(), row, row);
    m_entries.insert(row, entry);
    m_sizes.insert(row, size);
    m_rows.clear();
    endInsertRows();
    recount(m_linksLength);
    return true;
}

void PictureList::replaceEntries(QStringList entries, const QString &page)
{
    beginResetModel();
    m_entries = std::move(entries);
    m_sizes = QList<QSize>(m_entries.size());
    m_rows.clear();
    m_page = page;
    // -1 marks the links length as unknown, so captions that need it are left as they were.
    m_linksLength = -1;
    m_scrolling = false;
    endResetModel();
}

void PictureList::setCaption(const QString &caption)
{
    m_caption = caption;
    emit captionChanged(caption);
}
