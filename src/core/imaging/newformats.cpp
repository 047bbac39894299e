#include "core/imaging/newformats.h"

#include "core/imaging/pictureheader.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace {

// libwebp's byte order that is QImage::Format_ARGB32 in memory.
constexpr WEBP_CSP_MODE kArgb32Mode = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? MODE_BGRA : MODE_ARGB;

QByteArray webpChunk(WebPDemuxer *demux, const char *fourcc)
{
    WebPChunkIterator chunk;
    QByteArray bytes;
    if (WebPDemuxGetChunk(demux, fourcc, 1, &chunk))
        bytes = QByteArray(reinterpret_cast<const char *>(chunk.chunk.bytes),
                           qsizetype(chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return bytes;
}

// The first frame of an animation is drawn on a canvas by the animation
// decoder, which may leave parts of it see-through.
QImage firstFrame(const WebPData &data, int width, int height)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options))
        return {};
    options.color_mode = kArgb32Mode;
    options.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, decltype(&WebPAnimDecoderDelete)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    uint8_t *canvas = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), canvas + qsizetype(y) * width * 4, size_t(width) * 4);
    return image;
}

// A still picture decodes straight into the image's memory.
QImage stillPicture(const QByteArray &data, int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    WebPDecoderConfig config;
    if (image.isNull() || !WebPInitDecoderConfig(&config))
        return {};
    config.output.colorspace = kArgb32Mode;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(reinterpret_cast<const uint8_t *>(data.constData()),
                                            size_t(data.size()), &config);
    WebPFreeDecBuffer(&config.output);
    return status == VP8_STATUS_OK ? image : QImage();
}

struct HeifFree
{
    void operator()(heif_context *context) const { heif_context_free(context); }
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

void releaseHeifImage(void *image)
{
    heif_image_release(static_cast<heif_image *>(image));
}

// Fixed-point (16 bits) YCbCr to RGB terms for each 8-bit sample value, so a
// pixel costs a few look-ups and additions.
struct YcbcrTables
{
    int luma[256];
    int redCr[256];
    int greenCb[256];
    int greenCr[256];
    int blueCb[256];
};

// The tables for a file's matrix and range, or false for a matrix this
// conversion does not know (libheif's own then takes over). A file that
// states none is BT.601 at full range, as libheif takes it. *jpegMatrix
// tells whether the matrix is JPEG's own (BT.601), *fullRange the range.
bool ycbcrTables(const heif_image *image, YcbcrTables *tables, bool *jpegMatrix, bool *range)
{
    double kr = 0.299;
    double kb = 0.114;
    bool fullRange = true;
    *jpegMatrix = true;
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_get_nclx_color_profile(image, &nclx).code == heif_error_Ok && nclx) {
        fullRange = nclx->full_range_flag != 0;
        const heif_matrix_coefficients matrix = nclx->matrix_coefficients;
        heif_nclx_color_profile_free(nclx);
        *jpegMatrix = false;
        switch (matrix) {
        case heif_matrix_coefficients_ITU_R_BT_709_5:
            kr = 0.2126;
            kb = 0.0722;
            break;
        case heif_matrix_coefficients_ITU_R_BT_2020_2_non_constant_luminance:
            kr = 0.2627;
            kb = 0.0593;
            break;
        case heif_matrix_coefficients_unspecified:
        case heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G:
        case heif_matrix_coefficients_ITU_R_BT_601_6:
            *jpegMatrix = true;
            break;
        default:
            return false;
        }
    }
    const double kg = 1 - kr - kb;
    const double lumaScale = fullRange ? 1 : 255.0 / 219;
    const double chromaScale = fullRange ? 1 : 255.0 / 224;
    const int lumaOffset = fullRange ? 0 : 16;
    auto fixed = [](double value) {
        return int(std::lround(value * 65536));
    };
    for (int v = 0; v < 256; ++v) {
        const double c = chromaScale * (v - 128);
        // Half a unit added once here rounds every sum that takes it.
        tables->luma[v] = fixed(lumaScale * (v - lumaOffset)) + (1 << 15);
        tables->redCr[v] = fixed(2 * (1 - kr) * c);
        tables->blueCb[v] = fixed(2 * (1 - kb) * c);
        tables->greenCb[v] = -fixed(2 * kb * (1 - kb) / kg * c);
        tables->greenCr[v] = -fixed(2 * kr * (1 - kr) / kg * c);
    }
    *range = fullRange;
    return true;
}

uchar clamped(int fixed)
{
    return uchar(std::clamp(fixed >> 16, 0, 255));
}

// Sample x of a row, brought to 8 bits from however many the file has.
template <typename Sample> int sample8(const uchar *row, int x, int shift)
{
    return reinterpret_cast<const Sample *>(row)[x] >> shift;
}

// The decoded planes as packed RGB, a row at a time, into an image of their
// own: the only copy of the picture besides libheif's smaller planes.
template <typename Sample>
QImage packedRgb(const heif_image *planes, const YcbcrTables &t, int width, int height)
{
    int strides[3] = {};
    const uchar *rows[3] = {};
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    for (int c = 0; c < 3; ++c) {
        rows[c] = heif_image_get_plane_readonly(planes, channels[c], &strides[c]);
        if (!rows[c])
            return {};
    }
    const int shift = heif_image_get_bits_per_pixel_range(planes, heif_channel_Y) - 8;
    // 4:2:0 halves the chroma both ways, 4:2:2 across only, 4:4:4 not at all.
    const heif_chroma chroma = heif_image_get_chroma_format(planes);
    const int across = chroma == heif_chroma_444 ? 0 : 1;
    const int down = chroma == heif_chroma_420 ? 1 : 0;
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const uchar *luma = rows[0] + qsizetype(y) * strides[0];
        const uchar *cb = rows[1] + qsizetype(y >> down) * strides[1];
        const uchar *cr = rows[2] + qsizetype(y >> down) * strides[2];
        uchar *out = image.scanLine(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const int l = t.luma[sample8<Sample>(luma, x, shift)];
            const int b = sample8<Sample>(cb, x >> across, shift);
            const int r = sample8<Sample>(cr, x >> across, shift);
            out[0] = clamped(l + t.redCr[r]);
            out[1] = clamped(l + t.greenCb[b] + t.greenCr[r]);
            out[2] = clamped(l + t.blueCb[b]);
        }
    }
    return image;
}

// Whether the planes are of a kind converted here, with the tables to do it;
// grey, RGB coded and unusual matrices are left to libheif.
bool convertible(const heif_image *planes, int width, int height, YcbcrTables *tables,
                 bool *jpegMatrix, bool *fullRange)
{
    const heif_chroma chroma = heif_image_get_chroma_format(planes);
    const int bits = heif_image_get_bits_per_pixel_range(planes, heif_channel_Y);
    return heif_image_get_colorspace(planes) == heif_colorspace_YCbCr &&
           (chroma == heif_chroma_420 || chroma == heif_chroma_422 || chroma == heif_chroma_444) &&
           heif_image_get_width(planes, heif_channel_Y) == width &&
           heif_image_get_height(planes, heif_channel_Y) == height && bits >= 8 && bits <= 16 &&
           heif_image_get_bits_per_pixel_range(planes, heif_channel_Cb) == bits &&
           heif_image_get_bits_per_pixel_range(planes, heif_channel_Cr) == bits &&
           ycbcrTables(planes, tables, jpegMatrix, fullRange);
}

// Decoded 4:2:0 planes in JPEG's matrix, kept by libheif's image: a JPEG
// is written from them as they lie, samples deeper than 8 bits or at video
// range brought to 8-bit full range a row at a time.
class HeifPlanes final : public PlanarPicture
{
public:
    HeifPlanes(heif_image *planes, const YcbcrTables &tables, bool fullRange)
        : m_planes(planes), m_tables(tables), m_size(heif_image_get_width(planes, heif_channel_Y),
                                                     heif_image_get_height(planes, heif_channel_Y))
    {
        const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
        for (int c = 0; c < 3; ++c)
            m_rows[c] = heif_image_get_plane_readonly(planes, channels[c], &m_strides[c]);
        m_shift = heif_image_get_bits_per_pixel_range(planes, heif_channel_Y) - 8;
        m_exact = fullRange && m_shift == 0;
        for (int v = 0; v < 256; ++v) {
            m_luma[v] = fullRange ? uchar(v) : toByte((v - 16) * 255.0 / 219);
            m_chroma[v] = fullRange ? uchar(v) : toByte((v - 128) * 255.0 / 224 + 128);
        }
    }
    ~HeifPlanes() override { heif_image_release(m_planes); }
    HeifPlanes(const HeifPlanes &) = delete;
    HeifPlanes &operator=(const HeifPlanes &) = delete;

    // Whether the rows of all three planes are there.
    bool complete() const { return m_rows[0] && m_rows[1] && m_rows[2]; }

    QSize size() const override { return m_size; }

    void readRow(int component, int y, uchar *out) const override
    {
        const int width = component == 0 ? m_size.width() : (m_size.width() + 1) / 2;
        const uchar *row = m_rows[component] + qsizetype(y) * m_strides[component];
        if (m_exact) {
            std::memcpy(out, row, size_t(width));
            return;
        }
        const uchar *map = component == 0 ? m_luma : m_chroma;
        if (m_shift == 0) {
            for (int x = 0; x < width; ++x)
                out[x] = map[row[x]];
        } else {
            for (int x = 0; x < width; ++x)
                out[x] = map[sample8<uint16_t>(row, x, m_shift)];
        }
    }

    QImage toImage() const override
    {
        return m_shift == 0
                   ? packedRgb<uint8_t>(m_planes, m_tables, m_size.width(), m_size.height())
                   : packedRgb<uint16_t>(m_planes, m_tables, m_size.width(), m_size.height());
    }

    qint64 sizeInBytes() const override
    {
        return qint64(m_strides[0]) * m_size.height() +
               qint64(m_strides[1] + m_strides[2]) * ((m_size.height() + 1) / 2);
    }

private:
    static uchar toByte(double value) { return uchar(std::clamp(std::lround(value), 0L, 255L)); }

    heif_image *m_planes;
    YcbcrTables m_tables;
    QSize m_size;
    const uchar *m_rows[3] = {};
    int m_strides[3] = {};
    int m_shift = 0;
    bool m_exact = true;
    uchar m_luma[256];
    uchar m_chroma[256];
};

} // namespace

bool IsWebp(const QByteArray &data)
{
    return data.size() >= 16 && data.startsWith("RIFF") && data.mid(8, 4) == "WEBP";
}

bool IsHeif(const QByteArray &data)
{
    return data.size() >= 12 && data.mid(4, 4) == "ftyp" &&
           heif_check_filetype(reinterpret_cast<const uint8_t *>(data.constData()),
                               int(std::min<qsizetype>(data.size(), 64))) != heif_filetype_no;
}

Picture DecodeWebp(const QByteArray &data)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(data.constData());
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, size_t(data.size()), &features) != VP8_STATUS_OK ||
        !PictureWithinBudget(features.width, features.height))
        return {};
    // The demuxer takes complete files only, so a cut-off download fails here
    // whatever its frames would still give.
    const WebPData whole{bytes, size_t(data.size())};
    std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&whole),
                                                                   WebPDemuxDelete);
    if (!demux)
        return {};
    const int width = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH));
    const int height = int(WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT));
    if (!PictureWithinBudget(width, height))
        return {};
    const QByteArray icc = webpChunk(demux.get(), "ICCP");
    QByteArray exif = webpChunk(demux.get(), "EXIF");
    // The chunk should hold the TIFF data alone; some writers keep the JPEG
    // segment's own header in front of it.
    if (!exif.isEmpty() && !exif.startsWith(QByteArrayView("Exif\0\0", 6)))
        exif.prepend(QByteArray("Exif\0\0", 6));
    demux.reset();
    QImage image = features.has_animation ? firstFrame(whole, width, height)
                                          : stillPicture(data, width, height, features.has_alpha);
    if (image.isNull())
        return {};
    return Picture(std::move(image), exif, icc);
}

Picture DecodeHeif(QByteArray data)
{
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    if (!context || heif_context_read_from_memory_without_copy(context.get(), data.constData(),
                                                               size_t(data.size()), nullptr)
                            .code != heif_error_Ok)
        return {};
    heif_image_handle *primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, HeifFree> handle(primary);
    // The size after the file's own turns, the one the picture comes out at.
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (!PictureWithinBudget(width, height))
        return {};
    QByteArray icc;
    const heif_color_profile_type profile = heif_image_handle_get_color_profile_type(handle.get());
    if (profile == heif_color_profile_type_prof || profile == heif_color_profile_type_rICC) {
        icc.resize(qsizetype(heif_image_handle_get_raw_color_profile_size(handle.get())));
        if (heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code != heif_error_Ok)
            icc.clear();
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get());

    std::unique_ptr<heif_decoding_options, HeifFree> options(heif_decoding_options_alloc());
    if (!options)
        return {};
    options->convert_hdr_to_8bit = 1;
    // A cut-off or damaged stream is an error, not a picture with grey parts.
    options->strict_decoding = 1;
    auto decodeAs = [&](heif_colorspace colorspace, heif_chroma chroma) -> heif_image * {
        heif_image *decoded = nullptr;
        if (heif_decode_image(handle.get(), &decoded, colorspace, chroma, options.get()).code !=
            heif_error_Ok)
            return nullptr;
        return decoded;
    };
    if (!alpha) {
        // An opaque photo is taken as the stream holds it (YCbCr, chroma at a
        // quarter size): kept so where that is JPEG's own matrix, otherwise
        // made packed RGB here, 3 bytes a pixel that the JPEG encoder reads
        // as they lie. With the file's bytes let go first, the planes (and
        // the picture) are all that is held at the peak, where libheif's own
        // conversion would add 4-byte pixels to them. What cannot be had
        // that way (a grey picture, say) is left to libheif's conversion.
        heif_image *planes = decodeAs(heif_colorspace_YCbCr, heif_chroma_420);
        YcbcrTables tables;
        bool jpegMatrix = false;
        bool fullRange = true;
        if (planes && convertible(planes, width, height, &tables, &jpegMatrix, &fullRange)) {
            handle.reset();
            context.reset();
            data = QByteArray();
            // Kept as planes where they are what a JPEG stores: the usual
            // photo is written without ever being RGB.
            if (jpegMatrix && heif_image_get_chroma_format(planes) == heif_chroma_420) {
                auto kept = std::make_shared<HeifPlanes>(planes, tables, fullRange);
                if (!kept->complete())
                    return {};
                return Picture(std::move(kept), icc);
            }
            QImage image = heif_image_get_bits_per_pixel_range(planes, heif_channel_Y) == 8
                               ? packedRgb<uint8_t>(planes, tables, width, height)
                               : packedRgb<uint16_t>(planes, tables, width, height);
            heif_image_release(planes);
            if (image.isNull())
                return {};
            return Picture(std::move(image), QByteArray(), icc);
        }
        if (planes)
            heif_image_release(planes);
    }

    heif_image *decoded = decodeAs(heif_colorspace_RGB, alpha ? heif_chroma_interleaved_RGBA
                                                              : heif_chroma_interleaved_RGB);
    if (!decoded)
        return {};
    const int pixelBytes = alpha ? 4 : 3;
    handle.reset();
    context.reset();
    int stride = 0;
    uint8_t *pixels = heif_image_get_plane(decoded, heif_channel_interleaved, &stride);
    if (!pixels || heif_image_get_width(decoded, heif_channel_interleaved) != width ||
        heif_image_get_height(decoded, heif_channel_interleaved) != height ||
        heif_image_get_bits_per_pixel_range(decoded, heif_channel_interleaved) != 8 ||
        stride < width * pixelBytes || (alpha && stride % 4 != 0)) {
        heif_image_release(decoded);
        return {};
    }
    // Handed to the image as its memory: a photo's pixels exist once, not
    // once for libheif and once for Qt. RGBA is reordered where it lies.
    if (alpha) {
        for (int y = 0; y < height; ++y) {
            uchar *line = pixels + qsizetype(y) * stride;
            for (int x = 0; x < width; ++x) {
                uchar *p = line + qsizetype(x) * 4;
                qToUnaligned(qRgba(p[0], p[1], p[2], p[3]), p);
            }
        }
    }
    QImage image(pixels, width, height, stride,
                 alpha ? QImage::Format_ARGB32 : QImage::Format_RGB888, releaseHeifImage, decoded);
    if (image.isNull()) {
        heif_image_release(decoded);
        return {};
    }
    return Picture(std::move(image), QByteArray(), icc);
}
