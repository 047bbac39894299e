#pragma once

#include <QByteArray>
#include <QSize>

// A hostile or absurd picture must fail quickly instead of pushing the
// machine into swap: nothing decodes to more than this many bytes of pixels.
constexpr qint64 kMaxPixelBytes = qint64(1) << 30;

// Whether a picture of this size stays within that bound as 32-bit pixels.
constexpr bool PictureWithinBudget(qint64 width, qint64 height)
{
    // Each side alone first: the product of two sizes read from a file
    // could pass the range of the type.
    return width > 0 && height > 0 && width <= kMaxPixelBytes && height <= kMaxPixelBytes &&
           width * height * 4 <= kMaxPixelBytes;
}

// How much of a file is read for its header: enough for the header of any
// picture but one with unusually large metadata ahead of it.
constexpr qsizetype kPictureHeaderBytes = 64 * 1024;

// The pixel size a picture's first bytes declare: PNG, JPEG, GIF, BMP, WebP,
// and HEIC or AVIF (as shown, after the file's own quarter turns). An invalid size when the bytes
// hold no complete header of a known format, or declare a picture larger than the codec would ever
// decode.
QSize PictureHeaderSize(const QByteArray &head);
