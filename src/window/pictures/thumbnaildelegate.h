#pragma once

#include <QStyledItemDelegate>

class ThumbnailStore;

// A cell of the picture list's grid: the entry's picture fitted into a
// square, under it the entry's last piece and, when known, its pixel size
// in grey. A picture not made yet shows a quiet placeholder, one that cannot
// be fetched or decoded a broken-picture mark. The entry's whole text is the
// cell's tooltip.
class ThumbnailDelegate final : public QStyledItemDelegate
{
public:
    ThumbnailDelegate(ThumbnailStore &store, QObject *parent);

    // The grid's cell, the same for every entry.
    QSize cellSize(const QFontMetrics &metrics) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

private:
    ThumbnailStore &m_store;
};
