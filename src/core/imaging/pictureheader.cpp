/*
 * Reads the pixel size that a picture file's first bytes declare, without decoding any pixels.
 * PictureHeaderSize picks a parser by the leading signature, and each parser reads fixed offsets
 * through be or le. Every result passes through plausible, so an over-budget size comes back
 * invalid like a short or malformed header. For HEIF the ISO boxes are walked with boxAt and
 * childBox: meta, then pitm and iprp, then ipco and ipma. The primary item's ispe and irot
 * properties give the size.
 */
#include "core/imaging/pictureheader.h"

#include <QList>

#include <optional>

namespace {

// Reads size bytes (at most 4) big-endian from at; the caller must have checked that they lie
// within data. Bytes 01 02 give 0x0102 = 258.
quint32 be(const QByteArray &data, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(data[at + i]);
    return value;
}

// Little-endian counterpart of be: bytes 01 02 give 0x0201 = 513.
quint32 le(const QByteArray &data, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(data[at + i]);
    return value;
}

// The int casts cannot overflow, since the budget check caps each side at kMaxPixelBytes (2^30).
QSize plausible(qint64 width, qint64 height)
{
    if (!PictureWithinBudget(width, height))
        return {};
    return QSize(int(width), int(height));
}

QSize pngSize(const QByteArray &d)
{
    // IHDR must be the first chunk, so its type sits at 12 and its width and height at 16 and 20.
    if (d.size() < 24 || d.mid(12, 4) != "IHDR")
        return {};
    return plausible(be(d, 16, 4), be(d, 20, 4));
}

QSize gifSize(const QByteArray &d)
{
    if (d.size() < 10)
        return {};
    // The logical screen size, two 16-bit little-endian fields following the six signature bytes.
    return plausible(le(d, 6, 2), le(d, 8, 2));
}

QSize bmpSize(const QByteArray &d)
{
    if (d.size() < 26)
        return {};
    // The DIB header size follows the 14-byte file header, and its value tells the header layouts
    // apart.
    const quint32 headerSize = le(d, 14, 4);
    if (headerSize == 12) // the oldest header: 16-bit sizes
        return plausible(le(d, 18, 2), le(d, 20, 2));
    // Rows stored top-down give a negative height.
    const qint32 height = qint32(le(d, 22, 4));
    // The width is read as signed too, so a negative one fails plausible.
    return plausible(qint32(le(d, 18, 4)), height < 0 ? -qint64(height) : height);
}

// The first start-of-frame marker; the size stands there.
QSize jpegSize(const QByteArray &d)
{
    // Starts right after the FF D8 start-of-image marker.
    qsizetype at = 2;
    // Four bytes are needed to read a marker and its two-byte length.
    while (at + 4 <= d.size()) {
        if (quint8(d[at]) != 0xFF)
            return {};
        const quint8 marker = quint8(d[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // SOI, RST0 to RST7 and TEM carry no length and are stepped over as two bytes.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        const quint32 length = be(d, at + 2, 2);
        if (length < 2)
            return {};
        // C0 to CF are frame markers except C4, C8 and CC, which share the range but hold no
        // frame.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // A frame header holds length (2), precision (1), height (2) and width (2), so the
            // width ends at at + 9.
            if (at + 9 > d.size())
                return {};
            return plausible(be(d, at + 7, 2), be(d, at + 5, 2));
        }
        if (marker == 0xD9 || marker == 0xDA) // end, or the scan before any frame
            return {};
        // The length counts its own two bytes but not the marker's.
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
        // A lossy key frame carries the start code 9D 01 2A; each size is 14 bits, the top two
        // bits being scale and masked off.
        if (quint8(d[23]) != 0x9D || quint8(d[24]) != 0x01 || quint8(d[25]) != 0x2A)
            return {};
        return plausible(le(d, 26, 2) & 0x3FFF, le(d, 28, 2) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        // Lossless streams start with 0x2F, then width − 1 and height − 1 packed as 14-bit fields.
        if (quint8(d[20]) != 0x2F)
            return {};
        const quint32 bits = le(d, 21, 4);
        return plausible((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X")
        return plausible(le(d, 24, 3) + 1, le(d, 27, 3) + 1);
    return {};
}

// An ISO box within [at, end): its type and where its content lies. A size of
// 0 runs to the end; 1 puts a 64-bit size after the type.
struct Box
{
    QByteArray type;
    qsizetype content = 0;
    qsizetype end = 0;
};

std::optional<Box> boxAt(const QByteArray &d, qsizetype at, qsizetype end)
{
    if (at + 8 > end)
        return std::nullopt;
    quint64 size = be(d, at, 4);
    qsizetype header = 8;
    if (size == 1) {
        if (at + 16 > end)
            return std::nullopt;
        size = (quint64(be(d, at + 8, 4)) << 32) | be(d, at + 12, 4);
        header = 16;
    } else if (size == 0) {
        size = quint64(end - at);
    }
    // Any accepted size is at least the header's 8 bytes, so a box's end always lies past at and
    // sibling walks always advance.
    if (size < quint64(header))
        return std::nullopt;
    // A box may run past the bytes read (the media data does); its content
    // is read only as far as they go.
    const qsizetype boxEnd = size > quint64(end - at) ? end : at + qsizetype(size);
    return Box{d.mid(at + 4, 4), at + header, boxEnd};
}

std::optional<Box> childBox(const QByteArray &d, qsizetype at, qsizetype end, const char *type)
{
    while (const std::optional<Box> box = boxAt(d, at, end)) {
        if (box->type == type)
            return box;
        at = box->end;
    }
    return std::nullopt;
}

// The primary item's ispe, turned by its irot: the size the picture is shown
// at. Both are properties in ipco, tied to items by ipma.
QSize heifSize(const QByteArray &d)
{
    const std::optional<Box> meta = childBox(d, 0, d.size(), "meta");
    if (!meta || meta->content + 4 > meta->end)
        return {};
    // meta is a full box: version and flags take 4 bytes before its children.
    const qsizetype inner = meta->content + 4; // a full box
    const std::optional<Box> pitm = childBox(d, inner, meta->end, "pitm");
    const std::optional<Box> iprp = childBox(d, inner, meta->end, "iprp");
    if (!pitm || !iprp || pitm->content + 6 > pitm->end)
        return {};
    // A nonzero pitm version means a 32-bit item ID after the version and flags, otherwise 16
    // bits.
    const bool wideItems = quint8(d[pitm->content]) != 0;
    if (wideItems && pitm->content + 8 > pitm->end)
        return {};
    const quint32 primary = be(d, pitm->content + 4, wideItems ? 4 : 2);
    const std::optional<Box> ipco = childBox(d, iprp->content, iprp->end, "ipco");
    const std::optional<Box> ipma = childBox(d, iprp->content, iprp->end, "ipma");
    if (!ipco || !ipma || ipma->content + 8 > ipma->end)
        return {};
    QList<Box> properties;
    // Properties are numbered from 1 in the order ipco holds them.
    for (qsizetype at = ipco->content; at < ipco->end;) {
        const std::optional<Box> box = boxAt(d, at, ipco->end);
        if (!box)
            break;
        properties.append(*box);
        at = box->end;
    }

    const int version = quint8(d[ipma->content]);
    // Flag bit 0 widens property indices from 7 to 15 bits.
    const bool wideIndices = be(d, ipma->content + 1, 3) & 1;
    const int idBytes = version < 1 ? 2 : 4;
    const int indexBytes = wideIndices ? 2 : 1;
    // Skips the version and flags (4 bytes) and the entry count (4 bytes).
    qsizetype at = ipma->content + 8;
    for (quint32 n = be(d, ipma->content + 4, 4); n > 0; --n) {
        if (at + idBytes + 1 > ipma->end)
            return {};
        const quint32 item = be(d, at, idBytes);
        const int count = quint8(d[at + idBytes]);
        at += idBytes + 1;
        if (at + qsizetype(count) * indexBytes > ipma->end)
            return {};
        if (item != primary) {
            at += qsizetype(count) * indexBytes;
            continue;
        }
        qint64 width = 0, height = 0;
        bool turned = false;
        for (int i = 0; i < count; ++i, at += indexBytes) {
            // The top bit marks a property as essential and is masked off; index 0 means no
            // property.
            const quint32 index = be(d, at, indexBytes) & (wideIndices ? 0x7FFF : 0x7F);
            if (index == 0 || index > quint32(properties.size()))
                continue;
            const Box &property = properties[qsizetype(index) - 1];
            if (property.type == "ispe" && property.content + 12 <= property.end) {
                width = be(d, property.content + 4, 4);
                height = be(d, property.content + 8, 4);
            } else if (property.type == "irot" && property.content + 1 <= property.end) {
                // irot holds the angle in quarter turns, so an odd value (1 = 90°, 3 = 270°) swaps
                // width and height.
                turned = quint8(d[property.content]) & 1;
            }
        }
        // The primary item's first entry decides; without an ispe, width and height stay 0 and
        // plausible rejects them.
        return turned ? plausible(height, width) : plausible(width, height);
    }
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
    // Tried last, as the only signature that does not begin at byte 0.
    if (head.mid(4, 4) == "ftyp")
        return heifSize(head);
    return {};
}
