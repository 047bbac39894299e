#pragma once

#include "core/imaging/codec.h"

#include <QByteArray>

// The formats younger than the standard loader, recognised by content: WebP
// (RIFF) and the HEIF family (HEIC and AVIF, an ISO box file that libheif
// says it knows).
bool IsWebp(const QByteArray &data);
bool IsHeif(const QByteArray &data);

// The first frame of a WebP, transparency kept, with its ICC profile and
// EXIF orientation for a re-encoding to carry. The empty picture for a
// damaged or cut-off file, or one past the pixel budget (checked before any
// pixel is decoded).
Picture DecodeWebp(const QByteArray &data);

// The primary image of a HEIC or AVIF file, turned and mirrored as the file
// says (so it carries no orientation of its own), deeper samples brought to
// 8 bits, transparency kept, with its RGB ICC profile. The empty picture as
// for DecodeWebp. The bytes are taken so that they can be let go before the
// pixels are made: move them in where the caller has no more use for them.
// An opaque picture comes out as libheif's RGB planes (a planar picture).
Picture DecodeHeif(QByteArray data);
