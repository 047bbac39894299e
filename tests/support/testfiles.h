#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

// Small fixtures the tests make for themselves.
namespace TestFiles {
// A picture of the given size and format ("JPEG", "PNG", "GIF", "BMP"),
// a colour gradient so encoders have something to work on.
QByteArray picture(int width, int height, const char *format, int quality = 90);
QImage gradient(int width, int height);
// Left half fully transparent, right half opaque red.
QByteArray halfTransparentPng(int width, int height);
// A GIF of the given size (Qt writes none), grey pixels.
QByteArray gif(int width, int height);
// The first bytes of a PNG declaring the given size, and nothing more.
QByteArray pngDeclaring(quint32 width, quint32 height);
bool write(const QString &path, const QByteArray &bytes);
// A file committed under tests/fixtures/, by its path there.
QString fixture(const QString &name);
QByteArray read(const QString &path);
} // namespace TestFiles
