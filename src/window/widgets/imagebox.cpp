#include "window/widgets/imagebox.h"

#include <QMouseEvent>
#include <QPainter>

ImageBox::ImageBox(QWidget *parent) : QLabel(parent) {}

void ImageBox::setPicture(const Picture &picture)
{
    // Scaling waits for the first paint: a hidden box (the working picture of
    // a run) never pays for turning a 12-megapixel picture into a pixmap.
    m_picture = picture;
    m_scaled = QPixmap();
    update();
}

void ImageBox::paintEvent(QPaintEvent *event)
{
    QLabel::paintEvent(event);
    if (m_picture.isNull())
        return;
    const QRect area = contentsRect();
    if (area.isEmpty())
        return;
    const QSize pixels = area.size() * devicePixelRatioF();
    if (m_scaled.isNull() || m_scaled.size() != pixels) {
        m_scaled = QPixmap::fromImage(
            m_picture.image().scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        m_scaled.setDevicePixelRatio(devicePixelRatioF());
    }
    QPainter painter(this);
    painter.drawPixmap(area.topLeft(), m_scaled);
}

void ImageBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
