#pragma once

#include <QByteArray>
#include <QSize>

// The pixel size a picture's first bytes declare: PNG, JPEG, GIF, BMP and
// WebP. An invalid size when the bytes hold no complete header of a known
// format, or declare a picture larger than the codec would ever decode.
QSize PictureHeaderSize(const QByteArray &head);
