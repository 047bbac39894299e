// The PNG fast path against Qt's own PNG reader: whatever the fast path
// decodes, Qt's reader must decode to the same pixels, and a PNG refused as
// too short for its size must never decode. Every chunk's CRC is made right
// first, so mutations reach the chunks' contents (the picture target feeds
// PNGs as they come, damaged checksums included).

#include "core/imaging/pngdecode.h"
#include "fuzzsupport.h"

#include <QColorSpace>
#include <QImage>
#include <QtEndian>

#include <cstddef>
#include <cstdint>

#include <libdeflate.h>

namespace {

// libpng refuses a side longer than this: its own policy, not the format's.
constexpr int kLibpngMaxSide = 1000000;

QByteArray withRightCrcs(const uint8_t *data, size_t size)
{
    QByteArray png(reinterpret_cast<const char *>(data), qsizetype(size));
    auto *p = reinterpret_cast<uchar *>(png.data());
    for (size_t at = 8; at + 12 <= size;) {
        const size_t length = qFromBigEndian<quint32>(p + at);
        if (length > size - at - 12)
            break;
        qToBigEndian(quint32(libdeflate_crc32(0, p + at + 4, length + 4)), p + at + 8 + length);
        at += 12 + length;
    }
    return png;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = withRightCrcs(data, size);
    PngIccProfile(bytes);
    const bool tooShort = PngDeclaresMoreThanItHolds(bytes);
    const QImage fast = DecodeCommonPng(bytes, quint64(64) << 20);
    if (fast.isNull())
        return 0;
    if (tooShort)
        FuzzSupport::Fail("a PNG refused as too short decodes");
    const QImage reference = QImage::fromData(bytes, "PNG");
    if (reference.isNull()) {
        if (fast.width() <= kLibpngMaxSide && fast.height() <= kLibpngMaxSide)
            FuzzSupport::Fail("the fast path decodes a PNG Qt's reader refuses");
        return 0;
    }
    // Pixels only: Qt's reader also tags the image with the file's colour
    // space, which the codec carries as the ICC profile instead.
    QImage expected = reference.convertToFormat(fast.format());
    expected.setColorSpace(fast.colorSpace());
    if (expected != fast)
        FuzzSupport::Fail("the fast path and Qt's reader disagree on the pixels");
    return 0;
}
