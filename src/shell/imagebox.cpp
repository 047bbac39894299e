/*
 * A label that shows a Picture scaled to fill its own rectangle, keeps that Picture, and emits
 * clicked when the left button is released inside it.
 */
#include "shell/imagebox.h"

#include <QMouseEvent>
#include <QPixmap>

ImageBox::ImageBox(QWidget *parent) : QLabel(parent)
{
    setScaledContents(true);
}

void ImageBox::setPicture(const Picture &picture)
{
    m_picture = picture;
    if (picture.isNull())
        clear();
    else
        setPixmap(QPixmap::fromImage(picture.image()));
}

void ImageBox::mouseReleaseEvent(QMouseEvent *event)
{
    // A press dragged outside before its release gives no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QLabel::mouseReleaseEvent(event);
}
