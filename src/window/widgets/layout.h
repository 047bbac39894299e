#pragma once

#include <QFont>
#include <QLatin1String>
#include <QWidget>

// The window is laid out in twips, as it was designed; 15 make one pixel at
// 96 dpi. Positions are relative to the parent, caption included.
namespace Layout {

constexpr int tw(int twips)
{
    return (twips + 7) / 15;
}

inline void place(QWidget *widget, int left, int top, int width, int height)
{
    widget->setGeometry(tw(left), tw(top), tw(width), tw(height));
}

// A control under its design name.
template <typename T> T *make(QWidget *parent, const char *name)
{
    auto *widget = new T(parent);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// "宋体" at the given size, from the first of its stand-ins that exists.
QFont songFont(double points, bool bold = false);

QString blackGreen();  // the style of the address box and the size label
QString lightYellow(); // the style of the read-only path boxes

} // namespace Layout
