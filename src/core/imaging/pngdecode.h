#pragma once

#include <QByteArray>
#include <QImage>

// The common photo PNG (8-bit RGB or RGBA, not interlaced, no tRNS or PLTE)
// decoded with libdeflate, which inflates about twice as fast as zlib. Any
// other PNG, or anything unusual about this one (a bad checksum, a missing
// end, a size over budget, a chunk out of place), gives a null image: the
// caller then asks Qt's reader, which decides what the file is worth. The
// pixels are inflated into the image's own memory, so the decode needs little
// more than the picture itself.
QImage DecodeCommonPng(const QByteArray &data, quint64 maxPixelBytes);

// True for a PNG whose file is too short to inflate to the pixels its header
// declares (deflate packs at most 1032 bytes into one): such a file is broken,
// and refusing it up front keeps a few hostile bytes from claiming a gigabyte.
bool PngDeclaresMoreThanItHolds(const QByteArray &data);

// The ICC profile of a PNG's iCCP chunk, inflated; empty when there is none
// or it is damaged.
QByteArray PngIccProfile(const QByteArray &data);
