#include "core/imaging/pngdecode.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

quint32 be32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

uchar paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Undoes one row's filter in place; false for a filter PNG does not have.
bool unfilter(uchar filter, uchar *row, const uchar *prev, size_t length, size_t bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 1:
        for (size_t i = bpp; i < length; ++i)
            row[i] = uchar(row[i] + row[i - bpp]);
        return true;
    case 2:
        for (size_t i = 0; i < length; ++i)
            row[i] = uchar(row[i] + prev[i]);
        return true;
    case 3:
        for (size_t i = 0; i < bpp; ++i)
            row[i] = uchar(row[i] + (prev[i] >> 1));
        for (size_t i = bpp; i < length; ++i)
            row[i] = uchar(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        return true;
    case 4:
        for (size_t i = 0; i < bpp; ++i)
            row[i] = uchar(row[i] + prev[i]);
        for (size_t i = bpp; i < length; ++i)
            row[i] = uchar(row[i] + paeth(row[i - bpp], prev[i], prev[i - bpp]));
        return true;
    default:
        return false;
    }
}

struct Header
{
    quint32 width = 0;
    quint32 height = 0;
    size_t bpp = 0;
};

// Walks the chunks, checking each one's CRC, and gathers the image data.
bool readChunks(const QByteArray &data, Header *header, QByteArray *compressed)
{
    static const uchar signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const size_t size = size_t(data.size());
    if (size < 8 || std::memcmp(p, signature, 8) != 0)
        return false;
    size_t at = 8;
    bool first = true;
    while (at + 12 <= size) {
        const quint32 length = be32(p + at);
        if (length > size - at - 12)
            return false;
        const uchar *type = p + at + 4;
        const uchar *body = p + at + 8;
        if (libdeflate_crc32(0, type, size_t(length) + 4) != be32(body + length))
            return false;
        if (first) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13)
                return false;
            header->width = be32(body);
            header->height = be32(body + 4);
            const uchar depth = body[8];
            const uchar colour = body[9];
            const bool interlaced = body[12] != 0;
            if (depth != 8 || (colour != 2 && colour != 6) || body[10] != 0 || body[11] != 0 ||
                interlaced || header->width == 0 || header->height == 0)
                return false;
            header->bpp = colour == 6 ? 4 : 3;
            first = false;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            compressed->append(reinterpret_cast<const char *>(body), qsizetype(length));
        } else if (std::memcmp(type, "tRNS", 4) == 0) {
            return false; // a transparent colour: Qt's reader knows what to do
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            return !compressed->isEmpty();
        }
        at += 12 + size_t(length);
    }
    return false; // no end: cut short
}

} // namespace

QImage DecodeCommonPng(const QByteArray &data, quint64 maxPixelBytes)
{
    Header header;
    QByteArray compressed;
    if (!readChunks(data, &header, &compressed))
        return {};
    if (quint64(header.width) * header.height * 4 > maxPixelBytes ||
        header.width > quint32(std::numeric_limits<int>::max() / 4) ||
        header.height > quint32(std::numeric_limits<int>::max()))
        return {};

    const size_t stride = size_t(header.width) * header.bpp;
    const size_t rawSize = size_t(header.height) * (stride + 1);
    std::vector<uchar> raw(rawSize);
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)> inflater(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    size_t produced = 0;
    if (!inflater ||
        libdeflate_zlib_decompress(inflater.get(), compressed.constData(),
                                   size_t(compressed.size()), raw.data(), rawSize,
                                   &produced) != LIBDEFLATE_SUCCESS ||
        produced != rawSize)
        return {};

    QImage image(int(header.width), int(header.height),
                 header.bpp == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const std::vector<uchar> zero(stride, 0);
    const uchar *prev = zero.data();
    for (quint32 y = 0; y < header.height; ++y) {
        uchar *line = raw.data() + size_t(y) * (stride + 1);
        uchar *row = line + 1;
        if (!unfilter(line[0], row, prev, stride, header.bpp))
            return {};
        auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
        if (header.bpp == 4) {
            for (quint32 x = 0; x < header.width; ++x)
                out[x] = qRgba(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]);
        } else {
            for (quint32 x = 0; x < header.width; ++x)
                out[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        prev = row;
    }
    return image;
}
