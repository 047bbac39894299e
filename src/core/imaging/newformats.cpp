#include "core/imaging/newformats.h"

#include "core/imaging/pictureheader.h"

#include <QtEndian>

#include <algorithm>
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

// An opaque picture as libheif gives it, R, G and B planes, kept in
// libheif's image: rows are interleaved (deeper samples brought to 8 bits)
// a band at a time for the JPEG encoder, or once for a look, so no second
// whole copy is made on the way to a JPEG.
class HeifRgbPlanes final : public PlanarPicture
{
public:
    explicit HeifRgbPlanes(heif_image *image)
        : m_image(image), m_size(heif_image_get_width(image, heif_channel_R),
                                 heif_image_get_height(image, heif_channel_R))
    {
        const heif_channel channels[3] = {heif_channel_R, heif_channel_G, heif_channel_B};
        const int bits = heif_image_get_bits_per_pixel_range(image, heif_channel_R);
        m_shift = bits - 8;
        for (int c = 0; c < 3; ++c) {
            m_rows[c] = heif_image_get_plane_readonly(image, channels[c], &m_strides[c]);
            m_complete = m_complete && m_rows[c] &&
                         heif_image_get_width(image, channels[c]) == m_size.width() &&
                         heif_image_get_height(image, channels[c]) == m_size.height() &&
                         heif_image_get_bits_per_pixel_range(image, channels[c]) == bits;
        }
        m_complete = m_complete && bits >= 8 && bits <= 16;
    }
    ~HeifRgbPlanes() override { heif_image_release(m_image); }
    HeifRgbPlanes(const HeifRgbPlanes &) = delete;
    HeifRgbPlanes &operator=(const HeifRgbPlanes &) = delete;

    // Whether all three planes are there, of the picture's size and depth.
    bool complete() const { return m_complete; }

    QSize size() const override { return m_size; }

    void readRow(int y, uchar *out) const override
    {
        if (m_shift == 0)
            interleave<uint8_t>(y, out);
        else
            interleave<uint16_t>(y, out);
    }

    QImage toImage() const override
    {
        QImage image(m_size, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            readRow(y, image.scanLine(y));
        return image;
    }

    qint64 sizeInBytes() const override
    {
        return qint64(m_strides[0] + m_strides[1] + m_strides[2]) * m_size.height();
    }

private:
    template <typename Sample> void interleave(int y, uchar *out) const
    {
        const Sample *planes[3];
        for (int c = 0; c < 3; ++c)
            planes[c] = reinterpret_cast<const Sample *>(m_rows[c] + qsizetype(y) * m_strides[c]);
        for (int x = 0; x < m_size.width(); ++x, out += 3) {
            out[0] = uchar(planes[0][x] >> m_shift);
            out[1] = uchar(planes[1][x] >> m_shift);
            out[2] = uchar(planes[2][x] >> m_shift);
        }
    }

    heif_image *m_image;
    QSize m_size;
    const uchar *m_rows[3] = {};
    int m_strides[3] = {};
    int m_shift = 0;
    bool m_complete = true;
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
        // libheif turns what the stream holds into RGB planes whatever is
        // asked for, so those are taken as they come: asking for YCbCr would
        // only turn them back, and packed RGB copy them once more. With the
        // file's bytes let go first, the planes are all that is held.
        heif_image *planes = decodeAs(heif_colorspace_RGB, heif_chroma_444);
        if (!planes)
            return {}; // a broken stream is not decoded a second time below
        auto kept = std::make_shared<HeifRgbPlanes>(planes);
        if (kept->size() == QSize(width, height) && kept->complete()) {
            handle.reset();
            context.reset();
            data = QByteArray();
            return Picture(std::move(kept), icc);
        }
        // Planes of another shape go to libheif's packed RGB below.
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
