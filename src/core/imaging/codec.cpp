#include "core/imaging/codec.h"

#include "core/imaging/newformats.h"
#include "core/imaging/pictureheader.h"
#include "core/imaging/pngdecode.h"
#include "core/platform/textfile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTransform>
#include <QtEndian>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <new>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

int ExifOrientation(const QByteArray &exif)
{
    const QByteArrayView header("Exif\0\0", 6);
    if (!exif.startsWith(header))
        return 0;
    const QByteArrayView tiff = QByteArrayView(exif).sliced(header.size());
    const bool little = tiff.startsWith(QByteArrayView("II*\0", 4));
    if (!little && !tiff.startsWith(QByteArrayView("MM\0*", 4)))
        return 0;
    const auto *p = reinterpret_cast<const uchar *>(tiff.data());
    const quint64 size = quint64(tiff.size());
    auto u16 = [&](quint64 at) {
        return little ? qFromLittleEndian<quint16>(p + at) : qFromBigEndian<quint16>(p + at);
    };
    auto u32 = [&](quint64 at) {
        return little ? qFromLittleEndian<quint32>(p + at) : qFromBigEndian<quint32>(p + at);
    };
    if (size < 8)
        return 0;
    const quint64 directory = u32(4);
    if (directory + 2 > size)
        return 0;
    const int entries = u16(directory);
    for (int i = 0; i < entries; ++i) {
        const quint64 entry = directory + 2 + 12 * quint64(i);
        if (entry + 12 > size)
            return 0;
        if (u16(entry) != 0x0112)
            continue;
        const int orientation = u16(entry + 8);
        return u16(entry + 2) == 3 && u32(entry + 4) == 1 && orientation >= 1 && orientation <= 8
                   ? orientation
                   : 0;
    }
    return 0;
}

QImage Oriented(const QImage &image, int orientation)
{
    // Mirroring comes before the quarter turn, as the EXIF values are defined.
    QTransform turn;
    switch (orientation) {
    case 3:
        turn.rotate(180);
        break;
    case 5:
    case 6:
    case 7:
        turn.rotate(90);
        break;
    case 8:
        turn.rotate(270);
        break;
    default:
        break;
    }
    const bool mirror = orientation == 2 || orientation == 5;
    const bool flip = orientation == 4 || orientation == 7;
    const QImage mirrored = mirror || flip ? image.mirrored(mirror, flip) : image;
    return turn.isIdentity() ? mirrored : mirrored.transformed(turn);
}

namespace {

// A re-encoding keeps what changes how the picture looks and nothing that
// says who took it, where or with what: of EXIF, only the orientation, in a
// block of its own.
QByteArray orientationOnlyExif(const QByteArray &exif)
{
    const int orientation = ExifOrientation(exif);
    if (orientation == 0)
        return {};
    QByteArray block("Exif\0\0II*\0\x08\0\0\0", 14);    // little-endian, directory at 8
    block += QByteArray("\x01\0", 2);                   // one entry:
    block += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8); // Orientation, SHORT, count 1
    block += char(orientation);
    block += QByteArray(3, 0);
    block += QByteArray(4, 0); // no further directory
    return block;
}

// The output is always RGB: a grey or CMYK profile would mislabel it. A
// profile larger than a JPEG can carry is no use either.
bool isCarriedProfile(const QByteArray &icc)
{
    return icc.size() >= 128 && icc.size() <= 255 * 65519 &&
           QByteArrayView(icc).sliced(16, 4) == QByteArrayView("RGB ") &&
           QByteArrayView(icc).sliced(36, 4) == QByteArrayView("acsp");
}

} // namespace

struct Picture::Planes
{
    std::shared_ptr<const PlanarPicture> source;
    std::once_flag made;
    QImage image;
};

Picture::Picture(QImage image, QByteArray exif, QByteArray iccProfile)
    : m_image(std::move(image)), m_exif(orientationOnlyExif(exif)),
      m_icc(isCarriedProfile(iccProfile) ? std::move(iccProfile) : QByteArray())
{
}

Picture::Picture(std::shared_ptr<const PlanarPicture> planes, QByteArray iccProfile)
    : m_icc(isCarriedProfile(iccProfile) ? std::move(iccProfile) : QByteArray())
{
    if (planes) {
        m_planes = std::make_shared<Planes>();
        m_planes->source = std::move(planes);
    }
}

const QImage &Picture::image() const
{
    if (!m_planes)
        return m_image;
    std::call_once(m_planes->made, [this] { m_planes->image = m_planes->source->toImage(); });
    return m_planes->image;
}

const PlanarPicture *Picture::planes() const
{
    return m_planes ? m_planes->source.get() : nullptr;
}

qint64 Picture::sizeInBytes() const
{
    // The planes alone: their RGB is made only for a look, on the window's
    // side, once the picture is handed over.
    return m_planes ? m_planes->source->sizeInBytes() : m_image.sizeInBytes();
}

int Picture::width() const
{
    return m_planes ? m_planes->source->size().width() : m_image.width();
}

int Picture::height() const
{
    return m_planes ? m_planes->source->size().height() : m_image.height();
}

namespace {

constexpr int kAllocationLimitMiB = int(kMaxPixelBytes >> 20);

// Little-endian QImage::Format_RGB32 keeps its bytes as B, G, R, X, so libjpeg
// can read and write the QImage's own scanlines without a conversion pass.
constexpr J_COLOR_SPACE kRgb32Space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

enum class Kind
{
    Unknown,
    Jpeg,
    Png,
    Bmp,
    Gif,
    Webp,
    Heif
};

Kind sniff(const QByteArray &data)
{
    if (data.startsWith("\xFF\xD8\xFF"))
        return Kind::Jpeg;
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return Kind::Png;
    if (data.startsWith("BM"))
        return Kind::Bmp;
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a"))
        return Kind::Gif;
    if (IsWebp(data))
        return Kind::Webp;
    if (IsHeif(data))
        return Kind::Heif;
    return Kind::Unknown;
}

// Qt's GIF and BMP readers hand back whatever they decoded before the data
// ran out; a cut-off download has to count as broken, so the structure is
// walked first to see that the (first) picture is all there.
class ByteWalker
{
public:
    explicit ByteWalker(const QByteArray &data) : m_data(data) {}
    bool has(qint64 count) const { return m_at + count <= m_data.size(); }
    int byte(qint64 offset = 0) const { return quint8(m_data[m_at + offset]); }
    quint32 le(qint64 offset, int size) const
    {
        quint32 value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = (value << 8) | byte(offset + i);
        return value;
    }
    void skip(qint64 count) { m_at += count; }
    // GIF data sub-blocks up to and including their terminator.
    bool skipSubBlocks()
    {
        while (has(1)) {
            const int length = byte();
            skip(1 + length);
            if (length == 0)
                return true;
        }
        return false;
    }

private:
    const QByteArray &m_data;
    qint64 m_at = 0;
};

bool gifFirstFrameComplete(const QByteArray &data)
{
    ByteWalker walk(data);
    if (!walk.has(13))
        return false;
    const int screenFlags = walk.byte(10);
    walk.skip(13);
    if (screenFlags & 0x80)
        walk.skip(3 << ((screenFlags & 7) + 1));
    while (walk.has(1)) {
        switch (walk.byte()) {
        case 0x21:
            walk.skip(2);
            if (!walk.skipSubBlocks())
                return false;
            break;
        case 0x2C: {
            if (!walk.has(11))
                return false;
            const int imageFlags = walk.byte(9);
            walk.skip(10);
            if (imageFlags & 0x80)
                walk.skip(3 << ((imageFlags & 7) + 1));
            walk.skip(1); // LZW minimum code size
            return walk.skipSubBlocks();
        }
        default:
            return false;
        }
    }
    return false;
}

bool bmpComplete(const QByteArray &data)
{
    ByteWalker walk(data);
    if (!walk.has(26))
        return false;
    const qint64 pixelsAt = walk.le(10, 4);
    const quint32 headerSize = walk.le(14, 4);
    qint64 width = 0, height = 0, bitsPerPixel = 0, compression = 0, imageSize = 0;
    if (headerSize == 12) {
        width = walk.le(18, 2);
        height = walk.le(20, 2);
        bitsPerPixel = walk.le(24, 2);
    } else {
        if (!walk.has(38))
            return false;
        width = qint32(walk.le(18, 4));
        height = qint32(walk.le(22, 4));
        bitsPerPixel = walk.le(28, 2);
        compression = walk.le(30, 4);
        imageSize = walk.le(34, 4);
    }
    const qint64 available = data.size() - pixelsAt;
    if (available < 0)
        return false;
    if (compression != 0 && compression != 3 && compression != 6)
        return available >= imageSize; // run-length data: its declared length
    // Compared by division: a hostile header's rows times its height would
    // overflow.
    const qint64 rowBytes = (qAbs(width) * bitsPerPixel + 31) / 32 * 4;
    return rowBytes == 0 || qAbs(height) <= available / rowBytes;
}

// The whole file at once: the decoders work from memory, and the file is
// closed again before anyone wants to overwrite it.
bool readWhole(const QString &path, QByteArray *data)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPixelBytes)
        return false;
    *data = file.readAll();
    return file.error() == QFileDevice::NoError && !data->isEmpty();
}

struct JpegErrorManager
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool truncated = false;
};

[[noreturn]] void jpegFail(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorManager *>(cinfo->err)->jump, 1);
}

// libjpeg only warns about a file that ends early and pads the rest with
// grey; a cut-off download must count as broken, so that warning is noted.
// Other warnings (stray bytes between markers) are common in real photos.
void jpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        reinterpret_cast<JpegErrorManager *>(cinfo->err)->truncated = true;
}

void installErrorManager(jpeg_common_struct *cinfo, JpegErrorManager *err)
{
    cinfo->err = jpeg_std_error(&err->mgr);
    err->mgr.error_exit = jpegFail;
    err->mgr.emit_message = jpegMessage;
}

// Adobe writes CMYK inverted; other writers store it plainly.
void cmykToRgb(QImage *image, bool adobeInverted)
{
    for (int y = 0; y < image->height(); ++y) {
        uchar *in = image->scanLine(y);
        auto *out = reinterpret_cast<QRgb *>(in);
        for (int x = 0; x < image->width(); ++x, in += 4) {
            int c = in[0], m = in[1], yy = in[2], k = in[3];
            if (!adobeInverted) {
                c = 255 - c;
                m = 255 - m;
                yy = 255 - yy;
                k = 255 - k;
            }
            out[x] = qRgb(c * k / 255, m * k / 255, yy * k / 255);
        }
    }
}

bool isExifMarker(const jpeg_marker_struct *marker)
{
    return marker->marker == JPEG_APP0 + 1 && marker->data_length > 6 &&
           std::memcmp(marker->data, "Exif\0\0", 6) == 0;
}

// Huffman coding spends at least one bit on every block of a component, so a
// file with fewer bits than some component has blocks is cut off or hostile,
// whatever size it declares. Arithmetic coding has no such floor.
bool tooShortForItsBlocks(const jpeg_decompress_struct &cinfo, qsizetype fileSize)
{
    if (cinfo.arith_code)
        return false;
    quint64 fewest = std::numeric_limits<quint64>::max();
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info &component = cinfo.comp_info[c];
        fewest = std::min(fewest, quint64(component.width_in_blocks) * component.height_in_blocks);
    }
    return quint64(fileSize) * 8 < fewest;
}

// atLeast, when valid, lets libjpeg decode at the smallest of its scales
// (1/2, 1/4, 1/8) whose sides still cover it: a fraction of the work.
Picture decodeJpeg(const QByteArray &data, QSize atLeast = QSize())
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    installErrorManager(reinterpret_cast<jpeg_common_struct *>(&cinfo), &err);
    jpeg_create_decompress(&cinfo);

    QImage image;
    QByteArray exif;
    QByteArray icc;
    JSAMPROW rows[16];
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (!PictureWithinBudget(cinfo.image_width, cinfo.image_height) ||
        tooShortForItsBlocks(cinfo, data.size())) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }

    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : kRgb32Space;
    cinfo.dct_method = JDCT_ISLOW;
    if (atLeast.isValid()) {
        for (unsigned denominator : {8u, 4u, 2u}) {
            if ((cinfo.image_width + denominator - 1) / denominator >= unsigned(atLeast.width()) &&
                (cinfo.image_height + denominator - 1) / denominator >=
                    unsigned(atLeast.height())) {
                cinfo.scale_num = 1;
                cinfo.scale_denom = denominator;
                cinfo.dct_method = JDCT_IFAST;
                break;
            }
        }
    }
    jpeg_start_decompress(&cinfo);

    image = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB32);
    if (image.isNull()) {
        jpeg_destroy_decompress(&cinfo);
        return {};
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        const int first = int(cinfo.output_scanline);
        const int count = std::min<int>(16, int(cinfo.output_height) - first);
        for (int i = 0; i < count; ++i)
            rows[i] = image.scanLine(first + i);
        jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count));
    }
    if (cmyk)
        cmykToRgb(&image, cinfo.saw_Adobe_marker);

    for (auto *marker = cinfo.marker_list; marker; marker = marker->next) {
        if (exif.isEmpty() && isExifMarker(marker))
            exif = QByteArray(reinterpret_cast<const char *>(marker->data),
                              qsizetype(marker->data_length));
    }
    JOCTET *profile = nullptr;
    unsigned int profileLength = 0;
    if (jpeg_read_icc_profile(&cinfo, &profile, &profileLength)) {
        icc = QByteArray(reinterpret_cast<const char *>(profile), qsizetype(profileLength));
        std::free(profile);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (err.truncated)
        return {};
    return Picture(std::move(image), std::move(exif), std::move(icc));
}

// Qt's readers for everything but JPEG. format names the one reader allowed
// (the caller has sniffed the content), or is empty to let the content decide.
Picture decodeWithReader(const QByteArray &data, const QByteArray &format)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(kAllocationLimitMiB);
    const QSize declared = reader.size();
    if (declared.isValid() && !PictureWithinBudget(declared.width(), declared.height()))
        return {};
    const QByteArray actual = reader.format();
    if ((actual == "gif" && !gifFirstFrameComplete(data)) ||
        (actual == "bmp" && !bmpComplete(data)))
        return {};
    QImage image;
    if (!reader.read(&image) || image.isNull() ||
        !PictureWithinBudget(image.width(), image.height()))
        return {};
    return Picture(std::move(image));
}

Picture decodePng(const QByteArray &data)
{
    if (PngDeclaresMoreThanItHolds(data))
        return {};
    // Most PNGs the tool meets are photos: decoding them takes the bulk of a
    // compression, so they get the fast path; everything else goes to Qt.
    QImage image = DecodeCommonPng(data, quint64(kMaxPixelBytes));
    if (image.isNull())
        image = decodeWithReader(data, QByteArray()).image();
    if (image.isNull())
        return {};
    return Picture(std::move(image), QByteArray(), PngIccProfile(data));
}

// Takes the bytes so that a decoder may let them go before it makes the
// pixels; callers move them in when they are done with them. atLeast, as for
// decodeJpeg, lets a JPEG be decoded at a reduced scale.
Picture decode(QByteArray data, QSize atLeast = QSize())
{
    switch (sniff(data)) {
    case Kind::Jpeg:
        return decodeJpeg(data, atLeast);
    case Kind::Png:
        return decodePng(data);
    case Kind::Webp:
        return DecodeWebp(data);
    case Kind::Heif:
        return DecodeHeif(std::move(data));
    default:
        return decodeWithReader(data, QByteArray());
    }
}

QRgb fromBgr(quint32 bgr)
{
    return qRgb(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// x * a / 255, rounded as Qt's own blending rounds it.
int timesAlpha(int x, int a)
{
    const int t = x * a;
    return (t + (t >> 8) + 0x80) >> 8;
}

// Lays a picture with see-through parts on a solid colour in its own memory,
// leaving it opaque RGB32: a large picture never needs a second canvas of
// its size. Formats of another pixel size are converted first.
void layOnColour(QImage &image, QRgb background)
{
    if (image.format() != QImage::Format_ARGB32 &&
        image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = premultiplied ? line[x] : qPremultiply(line[x]);
            const int clear = 255 - qAlpha(p);
            line[x] = qRgb(qRed(p) + timesAlpha(qRed(background), clear),
                           qGreen(p) + timesAlpha(qGreen(background), clear),
                           qBlue(p) + timesAlpha(qBlue(background), clear));
        }
    }
    image.reinterpretAsFormat(QImage::Format_RGB32);
}

// Formats whose rows libjpeg reads as they lie: RGB32, and the packed RGB a
// large opaque picture may be decoded to so as to keep a byte a pixel less.
bool isJpegReady(const QImage &image)
{
    return image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_RGB888;
}

// The picture laid over a canvas of the given size and colour. At its own
// size the picture is its own canvas: an opaque one libjpeg reads as it lies is
// returned as it is, and the common JPEG case stays a copy of nothing.
QImage composeOver(QImage source, const QSize &size, quint32 backColor, bool keepAspect)
{
    if (size == source.size()) {
        if (source.hasAlphaChannel())
            layOnColour(source, fromBgr(backColor));
        else if (!isJpegReady(source))
            source = source.convertToFormat(QImage::Format_RGB32);
        return source;
    }

    QImage canvas(size, QImage::Format_RGB32);
    if (canvas.isNull())
        return {};
    canvas.fill(fromBgr(backColor));
    QRect target(QPoint(0, 0), size);
    if (keepAspect) {
        target.setSize(source.size().scaled(size, Qt::KeepAspectRatio));
        target.moveCenter(canvas.rect().center());
    }
    QPainter painter(&canvas);
    if (target.size() == source.size()) {
        painter.drawImage(target.topLeft(), source);
    } else {
        painter.drawImage(target.topLeft(), source.scaled(target.size(), Qt::IgnoreAspectRatio,
                                                          Qt::SmoothTransformation));
    }
    return canvas;
}

// A size the caller did not give follows from the one it gave and the
// picture's proportions; neither given means the natural size.
QSize requestedSize(int width, int height, const QSize &natural)
{
    if (width <= 0 && height <= 0)
        return natural;
    if (width <= 0)
        width = std::max(1, int(qint64(height) * natural.width() / natural.height()));
    if (height <= 0)
        height = std::max(1, int(qint64(width) * natural.height() / natural.width()));
    return QSize(width, height);
}

// Rows [first, first + count) of the picture as RGB32 on white, JPEG having no
// transparency; null when memory runs out.
QImage opaqueBand(const QImage &image, int first, int count)
{
    try {
        return composeOver(image.copy(0, first, image.width(), count), QSize(image.width(), count),
                           kWhite, false);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// The settings every re-encoding shares: baseline, 4:2:0, optimised Huffman
// tables, the orientation and profile carried. Called within the caller's
// setjmp; starts the compression.
void startCompress(jpeg_compress_struct &cinfo, const QByteArray &exif, const QByteArray &icc,
                   int quality)
{
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(quality, 0, 100), TRUE);
    cinfo.optimize_coding = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.comp_info[0].h_samp_factor = 2;
    cinfo.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // A camera file starts with its EXIF block; a JFIF header before it adds
    // nothing a viewer needs.
    cinfo.write_JFIF_header = exif.isEmpty() ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    if (!exif.isEmpty()) // a Picture's EXIF is the orientation alone, a few bytes
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(exif.constData()),
                          unsigned(exif.size()));
    if (!icc.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET *>(icc.constData()),
                               unsigned(icc.size()));
}

// Rows [first, first + count) of the picture being encoded, pointed at as
// libjpeg reads them; false when memory runs out.
using BandSource = std::function<bool(int first, int count, JSAMPROW *rows)>;
constexpr int kBandRows = 64;

// Encodes a picture of the given size and input layout, a band of rows at a
// time, into libjpeg's own buffer; *out and *outSize belong to the caller
// (free()) once this returns true.
bool encodeBands(QSize size, J_COLOR_SPACE space, int components, const QByteArray &exif,
                 const QByteArray &icc, int quality, const BandSource &band, unsigned char **out,
                 unsigned long *outSize)
{
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    installErrorManager(reinterpret_cast<jpeg_common_struct *>(&cinfo), &err);
    jpeg_create_compress(&cinfo);
    *out = nullptr;
    *outSize = 0;
    JSAMPROW rows[kBandRows];
    auto fail = [&] {
        jpeg_destroy_compress(&cinfo);
        std::free(*out);
        *out = nullptr;
        return false;
    };
    if (setjmp(err.jump))
        return fail();
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = JDIMENSION(size.width());
    cinfo.image_height = JDIMENSION(size.height());
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    startCompress(cinfo, exif, icc, quality);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int first = int(cinfo.next_scanline);
        const int count = std::min<int>(kBandRows, int(cinfo.image_height) - first);
        if (!band(first, count, rows))
            return fail();
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

bool encodeJpeg(const QImage &image, const QByteArray &exif, const QByteArray &icc, int quality,
                unsigned char **out, unsigned long *outSize)
{
    // An opaque picture's own rows go to libjpeg; any other is converted a
    // band at a time, never as a whole second picture.
    const bool ownRows = isJpegReady(image);
    const bool packed = image.format() == QImage::Format_RGB888;
    QImage converted;
    return encodeBands(
        image.size(), packed ? JCS_EXT_RGB : kRgb32Space, packed ? 3 : 4, exif, icc, quality,
        [&](int first, int count, JSAMPROW *rows) {
            if (!ownRows) {
                converted = opaqueBand(image, first, count);
                if (converted.isNull())
                    return false;
            }
            // libjpeg only reads the rows; constScanLine keeps the image shared.
            for (int i = 0; i < count; ++i)
                rows[i] = const_cast<JSAMPROW>(ownRows ? image.constScanLine(first + i)
                                                       : converted.constScanLine(i));
            return true;
        },
        out, outSize);
}

// A planar picture's rows interleaved into a band of packed RGB.
bool encodePlanar(const PlanarPicture &planes, const QByteArray &icc, int quality,
                  unsigned char **out, unsigned long *outSize)
{
    const QSize size = planes.size();
    const size_t rowBytes = size_t(size.width()) * 3;
    std::vector<uchar> band;
    try {
        band.resize(rowBytes * kBandRows);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return encodeBands(
        size, JCS_EXT_RGB, 3, QByteArray(), icc, quality,
        [&](int first, int count, JSAMPROW *rows) {
            for (int i = 0; i < count; ++i) {
                rows[i] = band.data() + size_t(i) * rowBytes;
                planes.readRow(first + i, rows[i]);
            }
            return true;
        },
        out, outSize);
}

Picture failedLoad(const QString &fileName, PictureError *error)
{
    if (error)
        *error = {kPictureLoadError, QStringLiteral("GDI+ Module"),
                  QStringLiteral("Error loading picture ") + fileName};
    return {};
}

// A decoded picture laid on its canvas; may throw std::bad_alloc.
Picture onCanvas(Picture decoded, int &width, int &height, quint32 backColor, bool keepAspect)
{
    if (decoded.isNull())
        return {};
    const QSize natural(decoded.width(), decoded.height());
    if (width == -1 && height == -1) {
        width = natural.width();
        height = natural.height();
    }
    const QSize size = requestedSize(width, height, natural);
    if (!PictureWithinBudget(size.width(), size.height()))
        return {};
    // Planes are opaque: at their own size they are their own canvas.
    if (decoded.planes() && size == natural)
        return decoded;
    // Taken out of the decoded picture, so the image has one owner and can be
    // laid on its background where it lies.
    QImage image = decoded.image();
    const QByteArray exif = decoded.exif();
    const QByteArray icc = decoded.iccProfile();
    decoded = Picture();
    image = composeOver(std::move(image), size, backColor, keepAspect);
    if (image.isNull())
        return {};
    return Picture(std::move(image), exif, icc);
}

// LoadPictureEx without its error report; may throw std::bad_alloc.
Picture loadOnCanvas(const QString &fileName, int &width, int &height, quint32 backColor,
                     bool keepAspect)
{
    Picture decoded;
    {
        QByteArray data;
        if (readWhole(fileName, &data))
            decoded = decode(std::move(data));
    } // the file's bytes are gone before any canvas is made
    return onCanvas(std::move(decoded), width, height, backColor, keepAspect);
}

// The standard loader over bytes already read; newer formats are none of its.
Picture standardDecode(const QByteArray &data, Kind kind)
{
    switch (kind) {
    case Kind::Jpeg:
        return decodeJpeg(data);
    case Kind::Bmp:
        return decodeWithReader(data, "bmp");
    case Kind::Gif:
        return decodeWithReader(data, "gif");
    case Kind::Png:
    case Kind::Webp:
    case Kind::Heif:
    case Kind::Unknown:
        break;
    }
    return {};
}

} // namespace

Picture LoadPicture(const QString &path)
{
    try {
        QByteArray data;
        if (!readWhole(path, &data))
            return {};
        return standardDecode(data, sniff(data));
    } catch (const std::bad_alloc &) {
        // Too large for the memory there is: as undecodable as a broken file.
    }
    return {};
}

Picture LoadPictureOrNewFormat(const QString &path)
{
    try {
        Picture decoded;
        {
            QByteArray data;
            if (!readWhole(path, &data))
                return {};
            const Kind kind = sniff(data);
            if (kind != Kind::Webp && kind != Kind::Heif)
                return standardDecode(data, kind);
            decoded = decode(std::move(data));
        }
        int width = -1;
        int height = -1;
        return onCanvas(std::move(decoded), width, height, kWhite, false);
    } catch (const std::bad_alloc &) {
    }
    return {};
}

QImage LoadReduced(const QString &path, int side)
{
    try {
        Picture decoded;
        {
            QByteArray data;
            if (!readWhole(path, &data))
                return {};
            // A turned photo's sides swap, so both must cover the larger.
            decoded = decode(std::move(data), QSize(side, side));
        }
        return Oriented(decoded.image(), ExifOrientation(decoded.exif()));
    } catch (const std::bad_alloc &) {
    }
    return {};
}

Picture LoadPictureEx(const QString &fileName, int &width, int &height, quint32 backColor,
                      bool keepAspect, PictureError *error)
{
    Picture picture;
    try {
        picture = loadOnCanvas(fileName, width, height, backColor, keepAspect);
    } catch (const std::bad_alloc &) {
        picture = Picture();
    }
    if (picture.isNull())
        return failedLoad(fileName, error);
    return picture;
}

Picture LoadPictureOnWhite(const QString &fileName, PictureError *error)
{
    int width = -1;
    int height = -1;
    return LoadPictureEx(fileName, width, height, kWhite, false, error);
}

bool SaveAsJpeg(const Picture &picture, const QString &fileName, int quality)
{
    if (picture.isNull())
        return false;
    unsigned char *bytes = nullptr;
    unsigned long length = 0;
    const bool encoded =
        picture.planes()
            ? encodePlanar(*picture.planes(), picture.iccProfile(), quality, &bytes, &length)
            : encodeJpeg(picture.image(), picture.exif(), picture.iccProfile(), quality, &bytes,
                         &length);
    if (!encoded)
        return false;
    bool written = false;
    try {
        // Written beside the target and renamed over it only when complete, so
        // a failed write (full disk, no access) leaves the old picture whole.
        written = WriteFileAtomically(
            fileName,
            QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(length)));
    } catch (const std::bad_alloc &) {
    }
    std::free(bytes);
    return written;
}

Picture PictureCodec::LoadPicture(const QString &path) const
{
    return ::LoadPicture(path);
}

Picture PictureCodec::LoadPictureOrNewFormat(const QString &path) const
{
    return ::LoadPictureOrNewFormat(path);
}

Picture PictureCodec::LoadPictureEx(const QString &fileName, int &width, int &height,
                                    quint32 backColor, bool keepAspect)
{
    return ::LoadPictureEx(fileName, width, height, backColor, keepAspect, &m_lastError);
}

Picture PictureCodec::LoadPictureOnWhite(const QString &fileName)
{
    return ::LoadPictureOnWhite(fileName, &m_lastError);
}

bool PictureCodec::SaveAsJpeg(const Picture &picture, const QString &fileName, int quality) const
{
    return ::SaveAsJpeg(picture, fileName, quality);
}
