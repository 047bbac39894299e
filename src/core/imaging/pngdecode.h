#pragma once

#include <QByteArray>
#include <QImage>

// The common photo PNG (8-bit RGB or RGBA, not interlaced, no tRNS) decoded
// with libdeflate, which inflates about twice as fast as zlib. Any other PNG,
// or anything unusual about this one (a bad checksum, a missing end, a size
// over budget), gives a null image: the caller then asks Qt's reader, which
// decides what the file is worth.
QImage DecodeCommonPng(const QByteArray &data, quint64 maxPixelBytes);
