#include "core/imaging/pictureheader.h"

namespace {

quint32 be(const QByteArray &data, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(data[at + i]);
    return value;
}

quint32 le(const QByteArray &data, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(data[at + i]);
    return value;
}

QSize plausible(qint64 width, qint64 height)
{
    if (!PictureWithinBudget(width, height))
        return {};
    return QSize(int(width), int(height));
}

QSize pngSize(const QByteArray &d)
{
    if (d.size() < 24 || d.mid(12, 4) != "IHDR")
        return {};
    return plausible(be(d, 16, 4), be(d, 20, 4));
}

QSize gifSize(const QByteArray &d)
{
    if (d.size() < 10)
        return {};
    return plausible(le(d, 6, 2), le(d, 8, 2));
}

QSize bmpSize(const QByteArray &d)
{
    if (d.size() < 26)
        return {};
    const quint32 headerSize = le(d, 14, 4);
    if (headerSize == 12) // the oldest header: 16-bit sizes
        return plausible(le(d, 18, 2), le(d, 20, 2));
    // Rows stored top-down give a negative height.
    const qint32 height = qint32(le(d, 22, 4));
    return plausible(qint32(le(d, 18, 4)), height < 0 ? -qint64(height) : height);
}

// The first start-of-frame marker; the size stands there.
QSize jpegSize(const QByteArray &d)
{
    qsizetype at = 2;
    while (at + 4 <= d.size()) {
        if (quint8(d[at]) != 0xFF)
            return {};
        const quint8 marker = quint8(d[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const quint32 length = be(d, at + 2, 2);
        if (length < 2)
            return {};
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > d.size())
                return {};
            return plausible(be(d, at + 7, 2), be(d, at + 5, 2));
        }
        if (marker == 0xD9 || marker == 0xDA) // end, or the scan before any frame
            return {};
        at += 2 + length;
    }
    return {};
}

QSize webpSize(const QByteArray &d)
{
    if (d.size() < 30)
        return {};
    const QByteArray chunk = d.mid(12, 4);
    if (chunk == "VP8 ") {
        if (quint8(d[23]) != 0x9D || quint8(d[24]) != 0x01 || quint8(d[25]) != 0x2A)
            return {};
        return plausible(le(d, 26, 2) & 0x3FFF, le(d, 28, 2) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        if (quint8(d[20]) != 0x2F)
            return {};
        const quint32 bits = le(d, 21, 4);
        return plausible((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X")
        return plausible(le(d, 24, 3) + 1, le(d, 27, 3) + 1);
    return {};
}

} // namespace

QSize PictureHeaderSize(const QByteArray &head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return pngSize(head);
    if (head.startsWith("\xFF\xD8"))
        return jpegSize(head);
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return gifSize(head);
    if (head.startsWith("BM"))
        return bmpSize(head);
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return webpSize(head);
    return {};
}
