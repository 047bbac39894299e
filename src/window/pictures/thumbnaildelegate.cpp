/*
 * Paints each entry of the picture list as a grid cell: a square with its thumbnail, then its name
 * and, when known, its pixel size. On every paint the delegate asks ThumbnailStore for the entry's
 * image, and the state it reports picks the drawing: the image itself, a plain inset box while
 * waiting, or a torn-sheet mark once broken. cellSize depends only on kThumbnailSide and the font,
 * so sizeHint gives every entry the same cell. helpEvent puts the entry's full text in a tooltip,
 * since the cell shows only its last piece.
 */
#include "window/pictures/thumbnaildelegate.h"

#include "core/collect/picturelist.h"
#include "core/collect/thumbnailstore.h"
#include "core/imaging/thumbnail.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

// Space between the cell's top and sides and the thumbnail square.
constexpr int kPadding = 6;

// A torn sheet: what a picture that failed leaves in its cell.
void paintBroken(QPainter *painter, const QRect &square, const QPalette &palette)
{
    // The 48 by 56 sheet is centred on the square by moving its corner back half its size, 24 and
    // 28.
    const QRect sheet = QRect(0, 0, 48, 56).translated(square.center() - QPoint(24, 28));
    painter->setPen(QPen(palette.color(QPalette::Mid), 2));
    painter->setBrush(palette.color(QPalette::Base));
    QPainterPath outline;
    outline.moveTo(sheet.topLeft());
    outline.lineTo(sheet.topRight());
    // The outline runs down only part of the right side, then zigzags back to the left side, so
    // the lower part of the sheet looks torn off.
    outline.lineTo(sheet.right(), sheet.top() + 24);
    outline.lineTo(sheet.left() + 30, sheet.top() + 32);
    outline.lineTo(sheet.left() + 18, sheet.top() + 26);
    outline.lineTo(sheet.left(), sheet.top() + 34);
    outline.closeSubpath();
    painter->drawPath(outline);
    painter->setPen(QPen(QColor(0xC0, 0x39, 0x2B), 3));
    const QPoint mark = sheet.topLeft() + QPoint(14, 8);
    painter->drawLine(mark, mark + QPoint(16, 14));
    painter->drawLine(mark + QPoint(16, 0), mark + QPoint(0, 14));
}

QString lastPiece(const QString &entry)
{
    const QString trimmed = entry.trimmed();
    // With no slash, lastIndexOf gives -1 and mid(0) keeps the whole text. "a/b.jpg" gives
    // "b.jpg", and a trailing slash gives an empty name.
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1);
}

} // namespace

ThumbnailDelegate::ThumbnailDelegate(ThumbnailStore &store, QObject *parent)
    : QStyledItemDelegate(parent), m_store(store)
{
}

QSize ThumbnailDelegate::cellSize(const QFontMetrics &metrics) const
{
    // Room for two text lines plus 4 pixels: with a font height of 15, the cell is kThumbnailSide
    // + 46 tall and kThumbnailSide + 12 wide.
    return QSize(kThumbnailSide + 2 * kPadding,
                 kThumbnailSide + 2 * kPadding + 2 * metrics.height() + 4);
}

QSize ThumbnailDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return cellSize(option.fontMetrics);
}

void ThumbnailDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    QStyleOptionViewItem panel = option;
    initStyleOption(&panel, index);
    // Clearing text and icon leaves the style only the background and focus to draw, so nothing is
    // painted twice.
    panel.text.clear();
    panel.icon = QIcon();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &panel, painter, widget);

    const QRect cell = option.rect;
    // In a grid the style highlights only an item's text and icon, which are
    // drawn here instead: the whole cell shows the selection, so that the
    // name in the highlighted-text colour stands on it.
    if (option.state & QStyle::State_Selected) {
        // A disabled view uses the Disabled group, otherwise Active or Inactive by the window's
        // focus.
        const QPalette::ColorGroup group =
            !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
            : option.state & QStyle::State_Active   ? QPalette::Active
                                                    : QPalette::Inactive;
        painter->fillRect(cell, option.palette.brush(group, QPalette::Highlight));
    }
    // Centred across the cell, kPadding below its top.
    const QRect square(cell.left() + (cell.width() - kThumbnailSide) / 2, cell.top() + kPadding,
                       kThumbnailSide, kThumbnailSide);
    const QString entry = index.data(Qt::DisplayRole).toString();
    // Pens change below; restore hands the painter back as it came.
    painter->save();
    QImage thumbnail;
    switch (m_store.lookup(entry, &thumbnail)) {
    case ThumbnailStore::State::Ready: {
        QRect at(QPoint(), thumbnail.size());
        at.moveCenter(square.center());
        painter->drawImage(at, thumbnail);
        break;
    }
    case ThumbnailStore::State::Waiting:
        // Inset by 8 pixels on each side, so a waiting cell reads as empty rather than broken.
        painter->fillRect(square.adjusted(8, 8, -8, -8), option.palette.color(QPalette::Midlight));
        break;
    case ThumbnailStore::State::Broken:
        paintBroken(painter, square, option.palette);
        break;
    }

    const bool selected = option.state & QStyle::State_Selected;
    const QFontMetrics &metrics = option.fontMetrics;
    // The name line starts 4 pixels under the square and is inset 2 pixels on both sides.
    QRect line(cell.left() + 2, square.bottom() + 4, cell.width() - 4, metrics.height());
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(line, Qt::AlignHCenter | Qt::AlignVCenter,
                      metrics.elidedText(lastPiece(entry), Qt::ElideMiddle, line.width()));
    // An invalid size means none is known yet, and then only the name line is drawn.
    const QSize size = index.data(PictureList::PixelSizeRole).toSize();
    if (size.isValid()) {
        line.translate(0, metrics.height());
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : Qt::gray);
        painter->drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, PixelSizeText(size));
    }
    painter->restore();
}

bool ThumbnailDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                  const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Other help events and invalid indexes get the base class's behaviour.
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // Returning true tells the view the tooltip is handled.
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view);
    return true;
}
