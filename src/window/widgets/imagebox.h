#pragma once

#include "core/imaging/codec.h"

#include <QLabel>
#include <QPixmap>

// An image control: shows its picture stretched to the control (or nothing
// for the empty picture) and reports clicks.
class ImageBox : public QLabel
{
    Q_OBJECT

public:
    explicit ImageBox(QWidget *parent = nullptr);

    void setPicture(const Picture &picture);
    const Picture &picture() const { return m_picture; }

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Picture m_picture;
    QPixmap m_scaled; // the picture at the control's size, made when first painted
};
