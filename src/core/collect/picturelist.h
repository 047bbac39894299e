#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// "1600×1200": a pixel size as the list shows it.
QString PixelSizeText(QSize size);

// The picture list and everything that belongs to it: its entries (picture
// links in remote mode, full paths of local files in local mode), the mode,
// the list caption, the page the entries came from and the pixel size of
// each entry where it is known. The list widget is only its view; every
// change goes through the operations below.

class PictureList final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Mode
    {
        Remote, // Op1(0): the list holds picture links
        Local   // Op1(1): the list holds local files
    };
    enum Role
    {
        // QSize, invalid while unknown; its text is also the entry's tooltip
        // and accessible description.
        PixelSizeRole = Qt::UserRole + 1
    };

    explicit PictureList(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    int count() const { return int(m_entries.size()); }
    const QStringList &entries() const { return m_entries; }
    // The entry at row, or none past the end (the list may shrink under a run).
    std::optional<QString> entryAt(int row) const;
    Mode mode() const { return m_mode; }
    bool isRemote() const { return m_mode == Mode::Remote; }
    QString page() const { return m_page; }
    // The links of the page the entries came from (-1: unknown).
    int linksLength() const { return m_linksLength; }
    QString caption() const { return m_caption; }
    QSize pixelSize(int row) const;
    // The size filter's rule: the rows whose size is known and smaller than
    // bound in either direction (an entry of unknown size always stays).
    QList<int> rowsSmallerThan(QSize bound) const;

    // The mode switch: a change of mode empties the list and resets the
    // caption; selecting the mode it is in already does nothing.
    void setMode(Mode mode);
    // A page's picture links, duplicates removed without regard to case (the
    // first kept). The caption counts them when the page has a links
    // collection (linksLength >= 0), else it stays as it was.
    void fillFromPage(const QStringList &links, int linksLength, const QString &page);
    // More of the same page: the links not in the list yet (compared as the
    // fill compares) join it at the end, and the caption reads that the page
    // is still being scrolled. Returns the first new row (count() when none).
    int appendFromPage(const QStringList &links, int linksLength);
    // Local mode, every picture of the folder tree (folder gets its "/").
    // Returns how many pictures were left out for names that are not text.
    int fillFromFolder(QString &folder);
    // Local mode, one more file at the end.
    void addFile(const QString &path);
    bool remove(int row);
    // Several entries at once (rows may come in any order).
    void removeEntries(QList<int> rows);
    // The entries go; the caption stays until the next fill or count.
    void clear();
    // The caption counted afresh after a removal: remote with the links of
    // the page shown now (left as it is when that is unknown, -1), local with
    // the files listed.
    void recount(int linksLength);
    // The page is no longer being scrolled: the caption counts as usual.
    void endScroll();
    void setPixelSize(int row, QSize size);
    void setPixelSizeOf(const QString &entry, QSize size);
    // One more entry of the page at row, with its size when known, unless the
    // list holds it already (compared as the fill compares); the caption
    // counts it. Returns whether it was listed.
    bool insertFromPage(int row, const QString &entry, QSize size);

signals:
    void modeChanged(PictureList::Mode mode);
    void captionChanged(const QString &caption);

private:
    void replaceEntries(QStringList entries, const QString &page);
    void setCaption(const QString &caption);

    QStringList m_entries;
    QList<QSize> m_sizes;       // parallel to m_entries
    QHash<QString, int> m_rows; // entry to its first row; empty until needed
    Mode m_mode = Mode::Remote;
    QString m_page;
    int m_linksLength = -1;
    bool m_scrolling = false; // the caption says the page is still being scrolled
    QString m_caption;
};
