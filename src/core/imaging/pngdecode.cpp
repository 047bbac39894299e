#include "core/imaging/pngdecode.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

const uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Deflate's densest code spends two bits on a run of 258 bytes.
constexpr quint64 kMaxInflateRatio = 1032;

// A power of two just above the most a JPEG can carry (255 markers of 65519
// bytes), the only place a profile goes: a larger one would be dropped anyway.
constexpr size_t kMaxIccBytes = size_t(1) << 24;

quint32 be32(const uchar *p)
{
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

bool isType(const uchar *type, const char *name)
{
    return std::memcmp(type, name, 4) == 0;
}

bool isLetters(const uchar *type)
{
    return std::all_of(type, type + 4,
                       [](uchar c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; });
}

// A lower-case first letter marks a chunk a decoder may skip.
bool isCritical(const uchar *type)
{
    return (type[0] & 0x20) == 0;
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

struct Chunk
{
    const uchar *type;
    const uchar *body;
    size_t length;
};

// Hands every chunk to visit, in order, until visit returns false; each
// chunk's CRC is checked first. False when a damaged or cut-off chunk came
// before that.
template <typename Visit> bool walkChunks(const QByteArray &data, Visit visit)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const size_t size = size_t(data.size());
    if (size < 8 || std::memcmp(p, kSignature, 8) != 0)
        return false;
    size_t at = 8;
    while (at + 12 <= size) {
        const size_t length = be32(p + at);
        if (length > size - at - 12)
            return false;
        const Chunk chunk{p + at + 4, p + at + 8, length};
        if (libdeflate_crc32(0, chunk.type, length + 4) != be32(chunk.body + length))
            return false;
        if (!visit(chunk))
            return true;
        at += 12 + length;
    }
    return false;
}

struct Header
{
    quint32 width = 0;
    quint32 height = 0;
    int depth = 0;
    int colour = 0;
    bool plain = false; // standard compression and filters, not interlaced
};

// The IHDR, which a PNG must open with; its CRC is left to the chunk walk.
bool readHeader(const QByteArray &data, Header *header)
{
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    if (data.size() < 33 || std::memcmp(p, kSignature, 8) != 0 || be32(p + 8) != 13 ||
        !isType(p + 12, "IHDR"))
        return false;
    header->width = be32(p + 16);
    header->height = be32(p + 20);
    header->depth = p[24];
    header->colour = p[25];
    header->plain = p[26] == 0 && p[27] == 0 && p[28] == 0;
    return true;
}

int channels(int colour)
{
    switch (colour) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// What the fast path needs of a PNG: its layout and where its image data lies.
struct CommonPng
{
    Header header;
    size_t bpp = 0;
    std::vector<std::pair<const uchar *, size_t>> idat;
    size_t idatBytes = 0;
};

bool readCommonPng(const QByteArray &data, CommonPng *png)
{
    Header &header = png->header;
    if (!readHeader(data, &header) || header.depth != 8 ||
        (header.colour != 2 && header.colour != 6) || !header.plain || header.width == 0 ||
        header.height == 0)
        return false;
    png->bpp = size_t(channels(header.colour));
    // A transparent colour (tRNS) or suggested palette (PLTE), and chunks out
    // of order or unknown to the format, are left to Qt's reader: it knows the
    // first and refuses the rest.
    bool first = true;
    bool ended = false;               // only at an IEND reached by a whole walk of usual chunks
    const uchar *afterIdat = nullptr; // where the chunk after the last IDAT starts
    walkChunks(data, [&](const Chunk &chunk) {
        const bool idat = isType(chunk.type, "IDAT");
        const bool known = idat || isType(chunk.type, "IHDR") || isType(chunk.type, "IEND");
        const bool unusual = !isLetters(chunk.type) || (isCritical(chunk.type) && !known) ||
                             isType(chunk.type, "tRNS") || (isType(chunk.type, "IHDR") && !first) ||
                             (idat && afterIdat && chunk.type - 4 != afterIdat);
        first = false;
        if (unusual)
            return false;
        if (idat) {
            png->idat.emplace_back(chunk.body, chunk.length);
            png->idatBytes += chunk.length;
            afterIdat = chunk.body + chunk.length + 4;
        }
        ended = isType(chunk.type, "IEND");
        return !ended;
    });
    return ended && png->idatBytes > 0; // no end: cut short
}

// One IDAT chunk is inflated where it lies; several are joined first.
QByteArray joinedImageData(const CommonPng &png)
{
    if (png.idat.size() == 1)
        return QByteArray::fromRawData(reinterpret_cast<const char *>(png.idat.front().first),
                                       qsizetype(png.idatBytes));
    QByteArray joined(qsizetype(png.idatBytes), Qt::Uninitialized);
    char *to = joined.data();
    for (const auto &[body, length] : png.idat) {
        std::memcpy(to, body, length);
        to += length;
    }
    return joined;
}

struct FreeDeleter
{
    void operator()(void *p) const { std::free(p); }
};

using Inflater = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor *)>;

Inflater makeInflater()
{
    return Inflater(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
}

} // namespace

QImage DecodeCommonPng(const QByteArray &data, quint64 maxPixelBytes)
{
    CommonPng png;
    if (!readCommonPng(data, &png))
        return {};
    const Header &header = png.header;
    if (quint64(header.width) * header.height * 4 > maxPixelBytes ||
        header.width > quint32(std::numeric_limits<int>::max() / 4) ||
        header.height > quint32(std::numeric_limits<int>::max()))
        return {};
    const size_t stride = size_t(header.width) * png.bpp;
    const size_t rawSize = size_t(header.height) * (stride + 1);
    if (rawSize > png.idatBytes * kMaxInflateRatio)
        return {};

    // The inflated rows go into the picture's own memory, packed against its
    // end (an RGBA row is one byte longer than the pixels it makes, so the
    // rows may need a little more than the picture). Row y is copied out
    // before its pixels are written, and those never reach past where row
    // y + 1 starts: one buffer holds both, instead of rows and picture side by
    // side.
    const size_t imageStride = size_t(header.width) * 4;
    const size_t bufferSize = std::max(rawSize, imageStride * header.height);
    std::unique_ptr<uchar, FreeDeleter> buffer(static_cast<uchar *>(std::malloc(bufferSize)));
    const Inflater inflater = makeInflater();
    if (!buffer || !inflater)
        return {};
    uchar *const raw = buffer.get() + (bufferSize - rawSize);
    const QByteArray compressed = joinedImageData(png);
    size_t produced = 0;
    if (libdeflate_zlib_decompress(inflater.get(), compressed.constData(),
                                   size_t(compressed.size()), raw, rawSize,
                                   &produced) != LIBDEFLATE_SUCCESS ||
        produced != rawSize)
        return {};

    std::vector<uchar> rows(2 * stride, 0);
    uchar *row = rows.data();
    uchar *prev = rows.data() + stride; // zeros: the row above the first
    for (size_t y = 0; y < header.height; ++y) {
        const uchar *line = raw + y * (stride + 1);
        std::memcpy(row, line + 1, stride);
        if (!unfilter(line[0], row, prev, stride, png.bpp))
            return {};
        auto *out = reinterpret_cast<QRgb *>(buffer.get() + y * imageStride);
        if (png.bpp == 4) {
            for (quint32 x = 0; x < header.width; ++x)
                out[x] = qRgba(row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]);
        } else {
            for (quint32 x = 0; x < header.width; ++x)
                out[x] = qRgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
        std::swap(row, prev);
    }
    QImage image(
        buffer.get(), int(header.width), int(header.height), qsizetype(imageStride),
        png.bpp == 4 ? QImage::Format_ARGB32 : QImage::Format_RGB32,
        [](void *pixels) { std::free(pixels); }, buffer.get());
    if (image.isNull())
        return {};
    buffer.release(); // the image frees it
    return image;
}

bool PngDeclaresMoreThanItHolds(const QByteArray &data)
{
    Header header;
    if (!readHeader(data, &header) || channels(header.colour) == 0)
        return false;
    // Every row, interlaced or not, costs at least a filter byte and its
    // pixels' whole bytes.
    const quint64 rowBytes =
        1 + quint64(header.width) * quint64(header.depth) * quint64(channels(header.colour)) / 8;
    return header.height > quint64(data.size()) * kMaxInflateRatio / rowBytes;
}

QByteArray PngIccProfile(const QByteArray &data)
{
    QByteArray profile;
    walkChunks(data, [&](const Chunk &chunk) {
        if (isType(chunk.type, "IDAT") || isType(chunk.type, "IEND"))
            return false; // a profile comes before the image data or not at all
        if (!isType(chunk.type, "iCCP"))
            return true;
        // A name of 1 to 79 bytes, its NUL, compression method 0, zlib data.
        const auto *nul = static_cast<const uchar *>(
            std::memchr(chunk.body, 0, std::min<size_t>(chunk.length, 80)));
        if (!nul || nul == chunk.body || size_t(nul - chunk.body) + 2 > chunk.length || nul[1] != 0)
            return false;
        const uchar *zlib = nul + 2;
        const size_t zlibLength = chunk.length - size_t(zlib - chunk.body);
        const Inflater inflater = makeInflater();
        if (!inflater)
            return false;
        // The inflated size is not stored: a buffer that proves too small is
        // doubled, up to the largest profile worth keeping.
        for (size_t room = size_t(1) << 16; room <= kMaxIccBytes; room *= 2) {
            profile.resize(qsizetype(room));
            size_t produced = 0;
            const libdeflate_result result = libdeflate_zlib_decompress(
                inflater.get(), zlib, zlibLength, profile.data(), room, &produced);
            if (result == LIBDEFLATE_SUCCESS) {
                profile.truncate(qsizetype(produced));
                return false;
            }
            if (result != LIBDEFLATE_INSUFFICIENT_SPACE)
                break;
        }
        profile.clear();
        return false;
    });
    return profile;
}
