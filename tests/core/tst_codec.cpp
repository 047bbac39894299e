/*
 * Checks the picture codec's loading, thumbnailing and JPEG saving against inputs built byte by
 * byte: PNGs with chosen filters and chunks, GIFs, JPEG marker segments, EXIF blocks and ICC
 * profiles. The anonymous-namespace helpers build these bytes. The TestCodec slots write them into
 * a temporary directory, feed them to the loaders, thumbnailer and SaveAsJpeg, and compare sizes,
 * pixels, error records and the segments written back. init runs before every slot, giving it a
 * fresh directory and clearing the shared codec's last error, so each error check sees only that
 * slot's failure. Slots that cap memory or file size run the capped work in a forked child, so the
 * limits and any abort stay out of the test runner.
 */
#include "core/imaging/codec.h"
#include "core/imaging/pngdecode.h"
#include "core/imaging/thumbnail.h"
#include "peakmemory.h"
#include "testfiles.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <jpeglib.h>

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build ends the process when memory runs out; a failed
// allocation has to reach the code as it does in a normal build.
extern "C" const char *__asan_default_options()
{
    // With this option a failed allocation returns null, so the memory-limit slots reach the
    // codec's own failure path instead of ending the process.
    return "allocator_may_return_null=1";
}
#endif

namespace {

bool isRoot()
{
    // An effective user id of 0 ignores permission bits, so the slots that rely on them skip.
    return geteuid() == 0;
}

QByteArray u32be(quint32 v)
{
    // Most significant byte first, as PNG lengths and sizes and big-endian TIFF fields need: 13
    // becomes 00 00 00 0D.
    QByteArray b(4, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

quint32 crc32(const QByteArray &data)
{
    // Bitwise CRC-32 with the reflected polynomial 0xEDB88320, as PNG chunk checksums use: it
    // starts at all ones and is inverted at the end.
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        crc ^= quint8(ch);
        // For each bit, 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so
        // the polynomial is mixed in only then, with no branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray pngChunk(const char *type, const QByteArray &payload)
{
    // The checksum covers the chunk type and payload but not the length field.
    const QByteArray body = QByteArray(type) + payload;
    // Chunk layout: 4-byte length of the payload alone, type, payload, 4-byte CRC.
    return u32be(quint32(payload.size())) + body + u32be(crc32(body));
}

// A PNG whose rows use the five filters in turn, so every one of them is
// undone at least once; rgba keeps the alpha channel.
QByteArray pngWithEveryFilter(const QImage &image, bool rgba)
{
    // Eight bits per channel, so 3 bytes per pixel for RGB and 4 for RGBA.
    const int bpp = rgba ? 4 : 3;
    const int stride = image.width() * bpp;
    QByteArray raw;
    // The row above the first one counts as all zeros, so Up, Average and Paeth on row 0 see b = c
    // = 0.
    QByteArray previous(stride, 0);
    for (int y = 0; y < image.height(); ++y) {
        QByteArray row(stride, 0);
        // Each scanline is read as QRgb values, so the image has to be in a 32-bit RGB or ARGB
        // format.
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            row[x * bpp] = char(qRed(line[x]));
            row[x * bpp + 1] = char(qGreen(line[x]));
            row[x * bpp + 2] = char(qBlue(line[x]));
            if (rgba)
                row[x * bpp + 3] = char(qAlpha(line[x]));
        }
        // Rows 0 to 4 use None, Sub, Up, Average and Paeth, then the cycle repeats. A 23-row
        // picture undoes each filter at least four times.
        const int filter = y % 5;
        // Each filtered row starts with its filter type byte.
        raw += char(filter);
        for (int i = 0; i < stride; ++i) {
            // a is the byte one pixel to the left, b the byte above and c the byte above-left. a
            // and c are zero within the first pixel (i < bpp).
            const int a = i >= bpp ? quint8(row[i - bpp]) : 0;
            const int b = quint8(previous[i]);
            const int c = i >= bpp ? quint8(previous[i - bpp]) : 0;
            int predicted = 0;
            if (filter == 1)
                predicted = a;
            else if (filter == 2)
                predicted = b;
            else if (filter == 3)
                predicted = (a + b) / 2;
            else if (filter == 4) {
                // Paeth chooses the neighbour nearest to a + b - c, preferring a, then b, on ties.
                // With a=10, b=20, c=15: p=15, pa=5, pb=5, pc=0, so c wins.
                const int p = a + b - c;
                const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            }
            // The difference wraps modulo 256 through the char conversion: a byte of 5 with a
            // prediction of 10 is stored as 251.
            raw += char(quint8(row[i]) - predicted);
        }
        // Filters predict from the unfiltered row above, so the raw row is kept and not the
        // filtered bytes.
        previous = row;
    }
    // IHDR is width, height, bit depth 8, colour type 6 (RGBA) or 2 (RGB), then compression,
    // filter method and interlace, all zero.
    QByteArray ihdr = u32be(quint32(image.width())) + u32be(quint32(image.height()));
    ihdr += char(8);
    ihdr += char(rgba ? 6 : 2);
    ihdr += QByteArray(3, 0);
    // qCompress puts a 4-byte big-endian length before the zlib stream. mid(4) drops it, leaving
    // the plain zlib data that IDAT holds.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", qCompress(raw).mid(4)) + pngChunk("IEND", {});
}

QByteArray pngFile(quint32 width, quint32 height, const QByteArray &depthAndColour,
                   const QByteArray &zlib)
{
    // depthAndColour supplies the bit depth and colour type bytes. The three zero bytes complete
    // the 13-byte IHDR.
    const QByteArray ihdr = u32be(width) + u32be(height) + depthAndColour + QByteArray(3, 0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", zlib) +
           pngChunk("IEND", {});
}

// A PNG that declares a size and carries almost nothing.
QByteArray hugePngHeader(quint32 width = 100000, quint32 height = 100000)
{
    // The header asks for depth 8 RGBA at the given size, while the IDAT carries only a fixed
    // few-byte zlib stream, far less than the declared rows.
    return pngFile(width, height, QByteArray("\x08\x06", 2),
                   QByteArray::fromHex("789c030000000001"));
}

// Every row filtered with "none", every pixel black: whole, but compressed
// to almost nothing.
QByteArray blackRgbPng(int width, int height)
{
    // Each row is a zero filter byte plus 3 bytes per pixel, sized in qsizetype so large sides
    // don't overflow int. 4096 x 4096 gives 4096 * 12289 = 50,335,744 bytes.
    const QByteArray raw(qsizetype(height) * (qsizetype(width) * 3 + 1), 0);
    return pngFile(quint32(width), quint32(height), QByteArray("\x08\x02", 2),
                   qCompress(raw).mid(4));
}

QByteArray withIccp(QByteArray file, const QByteArray &profile)
{
    // Offset 33 is just past the 8-byte signature and the 25-byte IHDR chunk, so iCCP comes before
    // IDAT. Its payload is the name "icc", a terminating zero, compression method 0, then the zlib
    // stream.
    file.insert(33, pngChunk("iCCP", QByteArray("icc\0\0", 5) + qCompress(profile).mid(4)));
    return file;
}

// GIF writing is not in Qt. Codes are kept 8 bits wide by a clear code every
// 100 pixels, so the LZW stream is simply one byte per code.
QByteArray gif(int width, int height, const QList<int> &frameIndexes)
{
    // Width and height follow as 16-bit little-endian values, so sides must stay below 65536.
    QByteArray out("GIF89a");
    out += char(width & 0xFF);
    out += char(width >> 8);
    out += char(height & 0xFF);
    out += char(height >> 8);
    out += char(0xF6); // global table of 128 entries
    // Background colour index and pixel aspect ratio, both zero.
    out += char(0);
    out += char(0);
    for (int i = 0; i < 128; ++i) {
        // Entry 0 is red and entry 1 is blue, so a frame's index chooses its colour. The remaining
        // entries are greys.
        const QRgb c = i == 0 ? qRgb(255, 0, 0) : i == 1 ? qRgb(0, 0, 255) : qRgb(i, i, i);
        out += char(qRed(c));
        out += char(qGreen(c));
        out += char(qBlue(c));
    }
    // The looping application extension is written only when there is more than one frame.
    if (frameIndexes.size() > 1)
        out += QByteArray("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int index : frameIndexes) {
        out += QByteArray("\x21\xF9\x04\x04\x0A\x00\x00\x00", 8); // 0.1 s per frame
        // Image descriptor: position 0,0 in the four zero bytes, the full size, and no local
        // colour table.
        out += char(0x2C);
        out += QByteArray(4, 0);
        out += char(width & 0xFF);
        out += char(width >> 8);
        out += char(height & 0xFF);
        out += char(height >> 8);
        out += char(0);
        out += char(7); // minimum code size: codes 128 (clear) and 129 (end)
        QByteArray codes;
        // After a clear the table holds 130 entries. The following 100 pixel codes add at most 99
        // more, reaching 229, so the table never reaches 256 and the code width stays at 8 bits.
        for (int i = 0; i < width * height; ++i) {
            if (i % 100 == 0)
                codes += char(128);
            codes += char(index);
        }
        // The end-of-information code closes the stream.
        codes += char(129);
        // Image data is cut into sub-blocks of at most 255 bytes, each preceded by its length
        // byte.
        for (qsizetype at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            out += char(block.size());
            out += block;
        }
        // A zero-length sub-block ends this frame's data, and 0x3B below ends the file.
        out += char(0);
    }
    out += char(0x3B);
    return out;
}

QByteArray segment(int marker, const QByteArray &payload)
{
    QByteArray s(2, Qt::Uninitialized);
    s[0] = char(0xFF);
    s[1] = char(marker);
    // The JPEG length field counts its own two bytes and the payload but not the marker,
    // big-endian.
    s += char((payload.size() + 2) >> 8);
    s += char((payload.size() + 2) & 0xFF);
    return s + payload;
}

// Marker segments straight after SOI, the way a camera writes them.
QByteArray withSegments(const QByteArray &jpeg, const QByteArray &segments)
{
    // The two bytes kept in front are the SOI marker, so the new segments come right after it.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray exifWithOrientation(quint16 orientation)
{
    // Little-endian TIFF header ("II", 42), with the first directory at offset 8.
    QByteArray tiff("II*\0", 4);
    tiff += QByteArray("\x08\x00\x00\x00", 4);
    tiff += QByteArray("\x01\x00", 2);         // one entry
    tiff += QByteArray("\x12\x01\x03\x00", 4); // Orientation, SHORT
    tiff += QByteArray("\x01\x00\x00\x00", 4); // count 1
    // A SHORT value sits left-justified in the 4-byte value field. Only the low byte of
    // orientation is written, so values up to 255 come out right.
    tiff += char(orientation);
    tiff += QByteArray("\x00\x00\x00", 3);
    tiff += QByteArray(4, 0); // no next IFD
    // The "Exif" identifier followed by two zero bytes starts an EXIF APP1 payload.
    return QByteArray("Exif\0\0", 6) + tiff;
}

// A real RGB profile's header with the given colour space ("RGB ", "GRAY",
// "CMYK"), padded with noise to the size asked for, so large ones span markers.
QByteArray iccProfile(const char *space, int size = 0)
{
    // Starts from Qt's sRGB profile so the header is well formed.
    QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    // Bytes 16 to 19 of an ICC header hold the data colour space signature.
    icc.replace(16, 4, space);
    // With the default size of 0 no noise is added and the profile keeps its own length.
    while (icc.size() < size)
        icc += char(QRandomGenerator::global()->bounded(256));
    // The first four header bytes give the profile size, rewritten after padding so they match.
    qToBigEndian(quint32(icc.size()), icc.data());
    return icc;
}

QByteArray u16be(quint16 v)
{
    QByteArray b(2, Qt::Uninitialized);
    qToBigEndian(v, b.data());
    return b;
}

struct TiffEntry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    // Values of 4 bytes or fewer are stored inline, left-justified.
    QByteArray value; // big-endian; more than 4 bytes are stored after the directories
    // A link of -1 means value is used as it stands. Otherwise it indexes the directory whose
    // offset is written instead.
    int link = -1;    // else: the offset of that directory
};

// A big-endian EXIF block of the given directories; the first one chains to
// the second.
QByteArray exifBlock(const QList<QList<TiffEntry>> &directories)
{
    // First pass: where each directory starts. A directory takes a 2-byte count, 12 bytes per
    // entry and a 4-byte next offset, beginning at 8. Three entries take 42 bytes, so the next one
    // starts at 50.
    QList<quint32> at;
    // After the loop, end is the offset just past the last directory, where the out-of-line data
    // area begins.
    quint32 end = 8;
    for (const auto &directory : directories) {
        at.append(end);
        end += 2 + 12 * quint32(directory.size()) + 4;
    }
    // Big-endian header ("MM", 42), with the first directory at offset 8.
    QByteArray tiff = QByteArray("MM\0*", 4) + u32be(8);
    QByteArray data;
    for (int i = 0; i < directories.size(); ++i) {
        tiff += u16be(quint16(directories[i].size()));
        for (const TiffEntry &entry : directories[i]) {
            tiff += u16be(entry.tag) + u16be(entry.type) + u32be(entry.count);
            // A linked entry stores the offset of the directory it points to, such as the EXIF or
            // GPS directory.
            const QByteArray value = entry.link >= 0 ? u32be(at[entry.link]) : entry.value;
            // Values longer than 4 bytes go into the data area after all directories, and the
            // entry holds their offset from the TIFF header.
            if (value.size() > 4) {
                tiff += u32be(end + quint32(data.size()));
                data += value;
            } else {
                tiff += value + QByteArray(4 - value.size(), 0);
            }
        }
        // Only the first directory chains to the second. Every other directory ends with a next
        // offset of 0.
        tiff += u32be(i == 0 && directories.size() > 1 ? at[1] : 0);
    }
    return QByteArray("Exif\0\0", 6) + tiff + data;
}

// EXIF as a phone writes it: maker and orientation (none for 0) first, a
// thumbnail in the second directory, serial number and maker note in the EXIF
// directory, the position in the GPS one.
QByteArray cameraExif(int orientation)
{
    // An embedded JPEG that must not survive a save.
    const QByteArray thumbnail = TestFiles::picture(8, 8, "JPEG");
    // Tag 0x010F is the maker, an ASCII string of 8 bytes including its terminating zero.
    QList<TiffEntry> first{{0x010F, 2, 8, QByteArray("PhoneCo\0", 8)}};
    if (orientation)
        first.append({0x0112, 3, 1, u16be(quint16(orientation))});
    // The EXIF directory pointer links to directory 2, and the GPS pointer on the next line links
    // to directory 3.
    first.append({0x8769, 4, 1, {}, 2});
    first.append({0x8825, 4, 1, {}, 3});
    // The thumbnail is longer than 4 bytes, so exifBlock stores it out of line and writes its
    // offset, which is exactly what the thumbnail-offset tag 0x0201 holds. Tag 0x0202 gives its
    // length.
    return exifBlock({first,
                      {{0x0201, 4, 1, thumbnail}, {0x0202, 4, 1, u32be(quint32(thumbnail.size()))}},
                      {{0x927C, 7, 16, QByteArray("MAKERNOTE-SECRET")},
                       {0xA431, 2, 13, QByteArray("SERIAL-12345\0", 13)}},
                      {{0x0001, 2, 2, QByteArray("N\0", 2)}, {0x0002, 5, 3, QByteArray(24, 7)}}});
}

QByteArray iccSegments(const QByteArray &profile)
{
    // 65535, the largest segment length, minus 2 for the length field, 12 for "ICC_PROFILE\0" and
    // 2 for the sequence and count bytes leaves 65519 profile bytes per marker.
    const int chunk = 65519;
    // Rounds up: 150000 bytes need 3 markers, since two hold only 131038. An empty profile gives
    // no markers at all.
    const int count = int((profile.size() + chunk - 1) / chunk);
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        QByteArray payload("ICC_PROFILE\0", 12);
        // A 1-based sequence number, then the total number of markers.
        payload += char(i + 1);
        payload += char(count);
        out += segment(0xE2, payload + profile.mid(qsizetype(i) * chunk, chunk));
    }
    return out;
}

struct Segment
{
    int marker;
    QByteArray payload;
};

// The marker segments of a JPEG up to the start of the scan.
QList<Segment> segments(const QByteArray &jpeg)
{
    QList<Segment> list;
    // Starts after the 2-byte SOI marker.
    qsizetype at = 2;
    // Stops where fewer than 4 bytes remain or the next byte is not a marker start.
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xFF) {
        const int marker = quint8(jpeg[at + 1]);
        const int length = (quint8(jpeg[at + 2]) << 8) | quint8(jpeg[at + 3]);
        list.append({marker, jpeg.mid(at + 4, length - 2)});
        // The SOS segment is kept (its payload is the scan header only) and parsing ends, because
        // entropy-coded data follows it.
        if (marker == 0xDA)
            break;
        // Skips the 2 marker bytes plus the length, which already covers the length field itself.
        at += 2 + length;
    }
    return list;
}

// The ICC profile a JPEG's markers carry, whatever its colour space.
QByteArray iccOf(const QByteArray &jpeg)
{
    QByteArray profile;
    for (const Segment &s : segments(jpeg)) {
        if (s.marker == 0xE2 && s.payload.startsWith(QByteArray("ICC_PROFILE\0", 12)))
            profile += s.payload.mid(14);
    }
    return profile;
}

QByteArray cmykJpeg(int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself. It is copied into the QByteArray and then freed
    // with free().
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    // The input colour space is set before jpeg_set_defaults, because the defaults it picks depend
    // on it.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    // TRUE writes all tables, so the output is a complete standalone file.
    jpeg_start_compress(&cinfo, TRUE);
    // Adobe-style inverted CMYK: 255 means no ink. Cyan ink only.
    std::vector<unsigned char> row(size_t(width) * 4);
    for (int x = 0; x < width; ++x) {
        row[size_t(x) * 4 + 0] = 0;
        row[size_t(x) * 4 + 1] = 255;
        row[size_t(x) * 4 + 2] = 255;
        row[size_t(x) * 4 + 3] = 255;
    }
    // The same row is written for every scanline until the declared height is reached.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    free(buffer);
    return out;
}

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result of save is ignored, so a failed encode yields an empty array that later checks
    // will catch.
    image.save(&buffer, format);
    return bytes;
}

bool near(QRgb a, QRgb b, int tolerance = 8)
{
    // Alpha is ignored, and each channel may differ by up to tolerance inclusive.
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance &&
           qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Runs work in a forked child: true when the child ran to its end and work
// said yes.
bool passesInChild(const std::function<bool()> &work)
{
    const pid_t child = fork();
    // A failed fork counts as a failed check.
    if (child < 0)
        return false;
    if (child == 0) {
        // Nothing may escape into the test runner: the child would run on as
        // a second one.
        bool passed = false;
        try {
            passed = work();
        } catch (...) {
            std::fprintf(stderr, "child threw\n");
        }
        // _exit skips atexit handlers, static destructors and stdio flushing, so the child doesn't
        // tear down state it shares with the parent.
        _exit(passed ? 0 : 1);
    }
    int status = 0;
    // False also when the child was killed by a signal, for instance by an abort or a crash, or
    // exited with a non-zero code.
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Leaves the process `room` bytes of address space beyond what it has.
void limitAddressSpace(rlim_t room)
{
    unsigned long pages = 0;
    // The first field of /proc/self/statm is the total program size in pages. If it can't be read,
    // pages stays 0 and the limit is room alone.
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // With 2000 pages of 4096 bytes and 32 MiB of room the limit is 8,192,000 + 33,554,432 bytes.
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + room;
    // Soft and hard limits are both set. A process cannot raise a lowered hard limit again, so
    // this belongs in a forked child.
    const rlimit rl{limit, limit};
    setrlimit(RLIMIT_AS, &rl);
}

Picture loadEx(const QString &path, quint32 backColor = 0xFFFFFF)
{
    int w = -1;
    int h = -1;
    // Width and height of -1 ask for the picture's own size (see naturalSizeIsWrittenBack), with
    // the back colour given and no fitting.
    return LoadPictureEx(path, w, h, backColor, false);
}

} // namespace

class TestCodec : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void transparentPngLiesOnBackground();
    void backColorIsBgr_data();
    void backColorIsBgr();
    void naturalSizeIsWrittenBack();
    void givenSizeScales();
    void deepAndAnimatedPictures();
    void commonPngFastPath_data();
    void commonPngFastPath();

    void loadPictureSniffsContent_data();
    void loadPictureSniffsContent();
    void badInputFails_data();
    void badInputFails();
    void unreadableFileFails();
    void newFormatsDecode_data();
    void newFormatsDecode();
    void brokenNewFormatsFail_data();
    void brokenNewFormatsFail();
    void cmykJpegDecodes();
    void hugePicturesFailCleanly_data();
    void hugePicturesFailCleanly();
    void thumbnailsFitAndTurn_data();
    void thumbnailsFitAndTurn();

    void metadataKeepsOnlyTheLook_data();
    void metadataKeepsOnlyTheLook();
    void saveLaysSeeThroughPartsOnWhite_data();
    void saveLaysSeeThroughPartsOnWhite();
    void qualityIsHonoured();
    void baselineSubsampledOptimised();
    void jpegUnderAnyName();
    void overwritesFileJustLoaded();
    void nonAsciiPath();
    void saveFailuresKeepTarget();
    void fullDiskKeepsTarget();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    QStringList entries() const
    {
        // Hidden entries are included so that any temporary file left beside a target shows up.
        return QDir(m_dir->path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Replaced in init before every slot. Destroying the old one removes its files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Shared by all slots. init clears its last error so one slot's failure can't leak into
    // another's check.
    PictureCodec m_codec;
};

void TestCodec::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Without this, a slot that expects error 0 could see the previous slot's error.
    m_codec.ClearPictureError();
}

void TestCodec::transparentPngLiesOnBackground()
{
    QImage image(4, 2, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // One opaque blue pixel and one half-transparent red pixel. Everything else is fully
    // transparent.
    image.setPixel(1, 0, qRgba(0, 0, 255, 255));
    image.setPixel(2, 1, qRgba(255, 0, 0, 128));
    QVERIFY(TestFiles::write(path(QStringLiteral("t.png")), encoded(image, "PNG")));

    int w = -1;
    int h = -1;
    const Picture picture =
        m_codec.LoadPictureEx(path(QStringLiteral("t.png")), w, h, kWhite, false);
    QVERIFY(!picture.isNull());
    QCOMPARE(picture.image().size(), QSize(4, 2));
    // Fully transparent pixels take the white back colour.
    QCOMPARE(picture.image().pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(picture.image().pixel(3, 1), qRgb(255, 255, 255));
    QCOMPARE(picture.image().pixel(1, 0), qRgb(0, 0, 255));
    // Half red over white: red stays 255, while green and blue become 255 * 127 / 255 = 127, with
    // 2 of slack for rounding.
    QVERIFY(near(picture.image().pixel(2, 1), qRgb(255, 127, 127), 2));
    // A successful load leaves the error number at 0.
    QCOMPARE(m_codec.LastPictureError().number, 0);
}

void TestCodec::backColorIsBgr_data()
{
    QTest::addColumn<quint32>("backColor");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("white") << 0xFFFFFFu << qRgb(255, 255, 255);
    // The low byte is red, so the back colour reads as 0x00BBGGRR. 0x00FF10 gives red 0x10 = 16,
    // green 255, blue 0.
    QTest::newRow("red") << 0x0000FFu << qRgb(255, 0, 0);
    QTest::newRow("blue") << 0xFF0000u << qRgb(0, 0, 255);
    QTest::newRow("green-ish") << 0x00FF10u << qRgb(16, 255, 0);
}

void TestCodec::backColorIsBgr()
{
    QFETCH(quint32, backColor);
    QFETCH(QRgb, expected);
    QImage image(3, 3, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QVERIFY(TestFiles::write(path(QStringLiteral("clear.png")), encoded(image, "PNG")));
    const Picture picture = loadEx(path(QStringLiteral("clear.png")), backColor);
    QVERIFY(!picture.isNull());
    // The centre pixel is fully transparent, so it shows the back colour alone.
    QCOMPARE(picture.image().pixel(1, 1), expected);
}

void TestCodec::naturalSizeIsWrittenBack()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("g.png")), TestFiles::picture(37, 21, "PNG")));
    int w = -1;
    int h = -1;
    // Passing -1 for both sides asks for the natural size, which the call writes back into w and
    // h.
    const Picture picture = LoadPictureEx(path(QStringLiteral("g.png")), w, h, 0xFFFFFF, false);
    QCOMPARE(w, 37);
    QCOMPARE(h, 21);
    QCOMPARE(picture.image().size(), QSize(37, 21));
}

void TestCodec::givenSizeScales()
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    QVERIFY(TestFiles::write(path(QStringLiteral("b.png")), encoded(image, "PNG")));

    int w = 40;
    int h = 40;
    // Without fitting, the 20 x 10 picture is stretched to 40 x 40, so the whole result is black.
    Picture stretched = LoadPictureEx(path(QStringLiteral("b.png")), w, h, 0xFFFFFF, false);
    QCOMPARE(stretched.image().size(), QSize(40, 40));
    QCOMPARE(stretched.image().pixel(20, 2), qRgb(0, 0, 0));

    // With fitting the aspect ratio is kept: 20 x 10 becomes 40 x 20, centred, leaving white bands
    // of 10 rows above and below. Row 2 lies in the top band and row 20 inside the picture.
    Picture fitted = LoadPictureEx(path(QStringLiteral("b.png")), w, h, 0xFFFFFF, true);
    QCOMPARE(fitted.image().size(), QSize(40, 40));
    QCOMPARE(fitted.image().pixel(20, 2), qRgb(255, 255, 255)); // band above the picture
    QCOMPARE(fitted.image().pixel(20, 20), qRgb(0, 0, 0));
}

void TestCodec::deepAndAnimatedPictures()
{
    QImage deep(8, 8, QImage::Format_RGBA64);
    // A transparent blue background in 16 bits per channel, written as a 16-bit PNG. It must come
    // out white, not blue.
    deep.fill(QColor::fromRgba64(0, 0, 0xFFFF, 0));
    deep.setPixelColor(2, 2, QColor::fromRgba64(0xFFFF, 0, 0, 0xFFFF));
    QImageWriter writer(path(QStringLiteral("deep.png")), "png");
    QVERIFY(writer.write(deep));
    const Picture deepPicture = loadEx(path(QStringLiteral("deep.png")));
    QVERIFY(!deepPicture.isNull());
    QCOMPARE(deepPicture.image().pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(deepPicture.image().pixel(2, 2), qRgb(255, 0, 0));

    // Red frame first, then blue: only the first counts.
    QVERIFY(TestFiles::write(path(QStringLiteral("anim.gif")), gif(12, 9, {0, 1})));
    const Picture animated = loadEx(path(QStringLiteral("anim.gif")));
    QVERIFY(!animated.isNull());
    QCOMPARE(animated.image().size(), QSize(12, 9));
    QCOMPARE(animated.image().pixel(5, 5), qRgb(255, 0, 0));
    const Picture first = LoadPicture(path(QStringLiteral("anim.gif")));
    // The other loader gives the first frame too, down to the far corner.
    QCOMPARE(first.image().pixel(11, 8), qRgb(255, 0, 0));
}

void TestCodec::commonPngFastPath_data()
{
    QTest::addColumn<QByteArray>("png");
    QTest::addColumn<bool>("fast"); // taken by the fast path, else left to Qt
    QImage photo = TestFiles::gradient(97, 61);
    QImage translucent(53, 41, QImage::Format_ARGB32);
    for (int y = 0; y < translucent.height(); ++y)
        for (int x = 0; x < translucent.width(); ++x)
            translucent.setPixel(x, y, qRgba(x * 4, y * 6, (x * y) % 256, (x + y) * 3 % 256));
    // Only 8-bit RGB and RGBA without transparency chunks are expected on the fast path. Palette,
    // 16-bit, grey and tRNS files go to Qt.
    QTest::newRow("RGB, every filter") << pngWithEveryFilter(photo, false) << true;
    QTest::newRow("RGBA, every filter") << pngWithEveryFilter(translucent, true) << true;
    QTest::newRow("one pixel wide")
        << pngWithEveryFilter(TestFiles::gradient(1, 23), false) << true;
    QTest::newRow("as Qt writes it") << encoded(photo, "PNG") << true;
    QTest::newRow("palette") << encoded(photo.convertToFormat(QImage::Format_Indexed8), "PNG")
                             << false;
    QTest::newRow("16-bit") << encoded(photo.convertToFormat(QImage::Format_RGBA64), "PNG")
                            << false;
    QTest::newRow("grey") << encoded(photo.convertToFormat(QImage::Format_Grayscale8), "PNG")
                          << false;
    QByteArray withTrns = pngWithEveryFilter(photo, false);
    // Inserted at 8 + 25, just past the signature and IHDR. For an RGB image tRNS holds one 16-bit
    // value per channel, so six zero bytes mark black as the transparent colour.
    withTrns.insert(8 + 25, pngChunk("tRNS", QByteArray(6, 0)));
    QTest::newRow("transparent colour") << withTrns << false;
}

void TestCodec::commonPngFastPath()
{
    QFETCH(QByteArray, png);
    QFETCH(bool, fast);
    const QImage reference = QImage::fromData(png, "PNG");
    QVERIFY(!reference.isNull());
    // Fails (null) whenever the fast path declines the file, so its result shows which path would
    // take it.
    const QImage decoded = DecodeCommonPng(png, quint64(1) << 30);
    QCOMPARE(!decoded.isNull(), fast);
    if (fast)
        QCOMPARE(decoded, reference.convertToFormat(decoded.format()));

    // Whichever path takes it, the picture comes out the same.
    const QString file = path(QStringLiteral("p.png"));
    QVERIFY(TestFiles::write(file, png));
    int width = -1;
    int height = -1;
    const Picture picture = LoadPictureEx(file, width, height, 0xFFFFFF, false);
    // The expected output is Qt's own decode composited over white.
    QImage onWhite(reference.size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    QPainter(&onWhite).drawImage(0, 0, reference);
    QCOMPARE(picture.image().convertToFormat(QImage::Format_RGB32), onWhite);

    // A damaged checksum is never waved through: the file fails as a whole.
    if (fast) {
        QByteArray damaged = png;
        // The byte 6 past "IDAT" lies in the deflate data after the 2-byte zlib header. The chunk
        // CRC is not recomputed, so both the checksum and the stream are wrong.
        damaged[damaged.indexOf("IDAT") + 6] = char(damaged[damaged.indexOf("IDAT") + 6] ^ 0x55);
        QVERIFY(DecodeCommonPng(damaged, quint64(1) << 30).isNull());
        QVERIFY(TestFiles::write(file, damaged));
        // Reset to -1 so the call asks for the natural size again.
        width = height = -1;
        QVERIFY(LoadPictureEx(file, width, height, 0xFFFFFF, false).isNull());
    }
}

void TestCodec::loadPictureSniffsContent_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("loads");
    // Each file is named for another format: content decides, not the extension. The PNG named
    // .gif is expected to fail.
    QTest::newRow("jpeg as .dat") << "a.dat" << TestFiles::picture(16, 8, "JPEG") << true;
    QTest::newRow("bmp as .jpg") << "b.jpg" << TestFiles::picture(16, 8, "BMP") << true;
    QTest::newRow("gif as .bmp") << "c.bmp" << gif(16, 8, {1}) << true;
    QTest::newRow("png as .gif") << "d.gif" << TestFiles::picture(16, 8, "PNG") << false;
}

void TestCodec::loadPictureSniffsContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, loads);
    QVERIFY(TestFiles::write(path(name), bytes));
    const Picture picture = LoadPicture(path(name));
    QCOMPARE(!picture.isNull(), loads);
    if (loads)
        QCOMPARE(picture.image().size(), QSize(16, 8));
}

void TestCodec::badInputFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray jpeg = TestFiles::picture(64, 64, "JPEG");
    const QByteArray png = TestFiles::picture(64, 64, "PNG");
    const QByteArray gifBytes = gif(64, 64, {0});
    QTest::newRow("zero bytes") << "empty.png" << QByteArray();
    QTest::newRow("text named .jpg") << "notes.jpg" << QByteArray("just some words\n");
    QTest::newRow("truncated jpeg") << "cut.jpg" << jpeg.left(jpeg.size() / 2);
    QTest::newRow("truncated png") << "cut.png" << png.left(png.size() / 2);
    QTest::newRow("truncated gif") << "cut.gif" << gifBytes.left(gifBytes.size() / 2);
    const QByteArray bmp = TestFiles::picture(64, 64, "BMP");
    QTest::newRow("truncated bmp") << "cut.bmp" << bmp.left(bmp.size() / 2);
    QTest::newRow("100000x100000 png") << "huge.png" << hugePngHeader();
    QByteArray raw;
    // 16 rows, each a zero filter byte plus 48 bytes (16 RGB pixels) of one grey level per row.
    for (int y = 0; y < 16; ++y)
        raw += char(0) + QByteArray(48, char(y * 16));
    QTest::newRow("png whose data stops short")
        << "short.png"
        << pngFile(16, 16, QByteArray("\x08\x02", 2), qCompress(raw.left(200)).mid(4));
    QByteArray broken = qCompress(raw).mid(4);
    // The damage happens before pngFile computes the CRC, so the chunk checksum is valid and only
    // the deflate stream is broken.
    broken[10] = char(broken[10] ^ 0x5A);
    QTest::newRow("png with a broken deflate stream")
        << "broken.png" << pngFile(16, 16, QByteArray("\x08\x02", 2), broken);
    // What the format forbids is refused, whichever decoder would take it.
    const QByteArray whole = pngFile(16, 16, QByteArray("\x08\x02", 2), qCompress(raw).mid(4));
    QTest::newRow("png with a chunk name that is no name")
        << "name.png" << QByteArray(whole).insert(33, pngChunk("pHx\x9C", "data"));
    QTest::newRow("png with an unknown critical chunk")
        << "critical.png" << QByteArray(whole).insert(33, pngChunk("ZZZZ", "data"));
    const QByteArray palette = pngChunk("PLTE", QByteArray(6, 0));
    // Two PLTE chunks, where at most one is allowed.
    QTest::newRow("png with two palettes")
        << "palettes.png" << QByteArray(whole).insert(33, palette + palette);
    QByteArray hugeBmp = TestFiles::picture(4, 4, "BMP");
    hugeBmp.replace(22, 4, QByteArray("\xFF\xFF\xFF\x7F", 4)); // height
    hugeBmp.replace(28, 2, QByteArray("\xFF\xFF", 2));         // bits per pixel
    QTest::newRow("bmp whose declared size overflows") << "overflow.bmp" << hugeBmp;
    // The file is written and then removed in badInputFails before loading.
    QTest::newRow("deleted before loading") << "gone.png" << png;
}

void TestCodec::badInputFails()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString file = path(name);
    QVERIFY(TestFiles::write(file, bytes));
    if (name.startsWith(QLatin1String("gone")))
        QVERIFY(QFile::remove(file));

    // Both the free function and the codec object must refuse.
    QVERIFY(LoadPicture(file).isNull());
    int w = -1;
    int h = -1;
    QVERIFY(m_codec.LoadPictureEx(file, w, h, 0xFFFFFF, false).isNull());
    const PictureError error = m_codec.LastPictureError();
    // Every load failure gives the same fixed number and source string, and a description with the
    // path appended.
    QCOMPARE(error.number, 999);
    QCOMPARE(error.source, QStringLiteral("GDI+ Module"));
    QCOMPARE(error.description, QStringLiteral("Error loading picture ") + file);
}

namespace {

// The four quadrants of the fixtures' source picture (red, green / blue,
// white), as they stand after the file's own turn.
using Quadrants = std::array<QRgb, 4>;
const QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kBlue = qRgb(0, 0, 255),
           kWhiteRgb = qRgb(255, 255, 255);

void compareQuadrants(const QImage &image, const Quadrants &expected, int tolerance)
{
    const int w = image.width(), h = image.height();
    // The centres of the top-left, top-right, bottom-left and bottom-right quadrants, in the same
    // order as Quadrants.
    const QPoint centres[4] = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int i = 0; i < 4; ++i) {
        const QRgb got = image.pixel(centres[i]);
        // On mismatch, reports the quadrant and both colours as 8 hex digits.
        QVERIFY2(near(got, expected[size_t(i)], tolerance),
                 qPrintable(QStringLiteral("quadrant %1: %2 instead of %3")
                                .arg(i)
                                .arg(got, 8, 16)
                                .arg(expected[size_t(i)], 8, 16)));
    }
}

} // namespace

// Registers the array type so it can be a QTest data column.
Q_DECLARE_METATYPE(Quadrants)

void TestCodec::newFormatsDecode_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Quadrants>("quadrants");
    QTest::addColumn<bool>("icc");
    QTest::addColumn<int>("orientation");
    // Red top-left, green top-right, blue bottom-left and white bottom-right, as in the fixtures'
    // source picture.
    const Quadrants upright{kRed, kGreen, kBlue, kWhiteRgb};
    QTest::newRow("webp lossy") << "lossy.webp" << QSize(64, 48) << upright << true << 0;
    // The EXIF orientation is carried, not applied: the quadrants are as seen.
    QTest::newRow("webp, EXIF turned") << "exif-turned.webp" << QSize(48, 64)
                                       << Quadrants{kBlue, kRed, kWhiteRgb, kGreen} << true << 6;
    // Red and blue at half opacity on the left, see-through on the right: on
    // white.
    const QRgb halfBlue = qRgb(127, 127, 255);
    QTest::newRow("webp lossless with alpha")
        << "lossless-alpha.webp" << QSize(64, 48) << Quadrants{kRed, kWhiteRgb, halfBlue, kWhiteRgb}
        << false << 0;
    QTest::newRow("webp animated: first frame")
        << "animated.webp" << QSize(64, 48) << upright << false << 0;
    QTest::newRow("avif 8-bit") << "eight-bit.avif" << QSize(64, 48) << upright << true << 0;
    // A quarter turn anticlockwise.
    QTest::newRow("avif 10-bit, turned") << "ten-bit-turned.avif" << QSize(48, 64)
                                         << Quadrants{kGreen, kWhiteRgb, kRed, kBlue} << false << 0;
    // A quarter turn clockwise.
    QTest::newRow("heic, turned") << "turned.heic" << QSize(48, 64)
                                  << Quadrants{kBlue, kRed, kWhiteRgb, kGreen} << false << 0;
    QTest::newRow("avif, odd sides, video range")
        << "odd-video-range.avif" << QSize(61, 45) << upright << false << 0;
}

// Whatever the file's name, by content; the standard loader stays as it was
// and knows none of them.
void TestCodec::newFormatsDecode()
{
    QFETCH(QString, fixture);
    QFETCH(QSize, size);
    QFETCH(Quadrants, quadrants);
    QFETCH(bool, icc);
    QFETCH(int, orientation);
    // Copied under a .jpg name, so only the content can tell the loader what it is.
    const QString file = path(QStringLiteral("picture.jpg"));
    QVERIFY(QFile::copy(TestFiles::fixture(QStringLiteral("newformats/") + fixture), file));

    // The standard loader refuses these formats.
    QVERIFY(LoadPicture(file).isNull());
    const Picture picture = m_codec.LoadPictureOnWhite(file);
    QVERIFY(!picture.isNull());
    QCOMPARE(ExifOrientation(picture.exif()), orientation);
    // Orientation is carried in EXIF and not applied, so it is applied here to get the picture as
    // seen.
    const QImage seen = Oriented(picture.image(), orientation);
    QCOMPARE(seen.size(), size);
    // Loaded on white, so no alpha channel survives even for the lossless file with alpha.
    QVERIFY(!picture.image().hasAlphaChannel());
    compareQuadrants(seen, quadrants, 12);
    QCOMPARE(!picture.iccProfile().isEmpty(), icc);
    // The other entry point must decode to the very same pixels.
    const Picture wide = LoadPictureOrNewFormat(file);
    QCOMPARE(wide.image(), picture.image());

    // An opaque HEIC or AVIF stays in its decoder's planes until written.
    const bool heif =
        fixture.endsWith(QLatin1String(".avif")) || fixture.endsWith(QLatin1String(".heic"));
    QCOMPARE(picture.planes() != nullptr, heif);
    const QString fromRgb = path(QStringLiteral("rgb.jpg"));
    // This copy is built from the RGB image, EXIF and profile only, as the reference for the
    // planes comparison below.
    QVERIFY(
        SaveAsJpeg(Picture(picture.image(), picture.exif(), picture.iccProfile()), fromRgb, 80));

    // Overwritten in place, as the run does, and read back as JPEG.
    QVERIFY(SaveAsJpeg(picture, file, 80));
    const Picture back = LoadPicture(file);
    QCOMPARE(ExifOrientation(back.exif()), orientation);
    const QImage backSeen = Oriented(back.image(), orientation);
    QCOMPARE(backSeen.size(), size);
    // The tolerance is wider than before because the pixels have been through a second lossy
    // encode.
    compareQuadrants(backSeen, quadrants, 24);
    // The profile is carried over byte for byte.
    QCOMPARE(back.iccProfile(), picture.iccProfile());

    // Written from the planes a band at a time, every pixel comes out as the
    // same picture written from its RGB image does.
    const QImage a = back.image().convertToFormat(QImage::Format_RGB32);
    const QImage b = LoadPicture(fromRgb).image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(b.size(), a.size());
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            QVERIFY2(near(a.pixel(x, y), b.pixel(x, y), 10),
                     qPrintable(QStringLiteral("(%1, %2): %3 instead of %4")
                                    .arg(x)
                                    .arg(y)
                                    .arg(a.pixel(x, y), 8, 16)
                                    .arg(b.pixel(x, y), 8, 16)));
        }
    }
}

void TestCodec::brokenNewFormatsFail_data()
{
    QTest::addColumn<QByteArray>("bytes");
    for (const char *name :
         {"lossy.webp", "exif-turned.webp", "lossless-alpha.webp", "animated.webp",
          "eight-bit.avif", "ten-bit-turned.avif", "turned.heic"}) {
        const QByteArray whole = TestFiles::read(
            TestFiles::fixture(QStringLiteral("newformats/") + QLatin1String(name)));
        // Each fixture gives two rows: half the file, and the file less its last 8 bytes.
        QTest::addRow("%s cut in half", name) << whole.left(whole.size() / 2);
        QTest::addRow("%s missing its last bytes", name) << whole.left(whole.size() - 8);
    }
    // The declared size alone decides: 40000 x 40000 is past the budget.
    QByteArray heic = TestFiles::read(TestFiles::fixture(QStringLiteral("newformats/turned.heic")));
    // In every "ispe" box, the 4 bytes after the type are version and flags, followed by the
    // 32-bit width and height. Offset at + 8 replaces both.
    for (qsizetype at = 0; (at = heic.indexOf("ispe", at)) >= 0; at += 4)
        heic.replace(at + 8, 8, QByteArray::fromHex("00009c4000009c40"));
    QTest::newRow("heic declaring 40000 x 40000") << heic;
    QByteArray webp = TestFiles::read(TestFiles::fixture(QStringLiteral("newformats/lossy.webp")));
    // A VP8X chunk must start at offset 12, right after the RIFF header, for the next replacement
    // to hit its size fields.
    QVERIFY(webp.mid(12, 4) == "VP8X");
    // Bytes 24 to 29 of the file are the VP8X canvas width and height fields, 24 bits each.
    webp.replace(24, 6, QByteArray::fromHex("3f9c003f9c00"));
    QTest::newRow("webp declaring 40000 x 40000") << webp;
}

void TestCodec::brokenNewFormatsFail()
{
    QFETCH(QByteArray, bytes);
    // The .webp name is used for every row, including the HEIC and AVIF ones.
    const QString file = path(QStringLiteral("broken.webp"));
    QVERIFY(TestFiles::write(file, bytes));
    QVERIFY(LoadPictureOrNewFormat(file).isNull());
    QVERIFY(m_codec.LoadPictureOnWhite(file).isNull());
    QCOMPARE(m_codec.LastPictureError().number, 999);
}

void TestCodec::unreadableFileFails()
{
    if (isRoot())
        QSKIP("permission bits do not apply to root");
    const QString file = path(QStringLiteral("locked.jpg"));
    QVERIFY(TestFiles::write(file, TestFiles::picture(8, 8, "JPEG")));
    // Only the owner's write bit is left, so the file can't be opened for reading.
    QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
    QVERIFY(LoadPicture(file).isNull());
    QVERIFY(m_codec.LoadPictureOnWhite(file).isNull());
    QCOMPARE(m_codec.LastPictureError().number, 999);
}

void TestCodec::cmykJpegDecodes()
{
    QVERIFY(TestFiles::write(path(QStringLiteral("cmyk.jpg")), cmykJpeg(24, 16)));
    // Both loaders must turn the inverted cyan-only CMYK into about (0, 255, 255).
    for (const Picture &picture : {LoadPicture(path(QStringLiteral("cmyk.jpg"))),
                                   loadEx(path(QStringLiteral("cmyk.jpg")))}) {
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.image().size(), QSize(24, 16));
        QVERIFY(near(picture.image().pixel(10, 10), qRgb(0, 255, 255)));
    }
}

void TestCodec::thumbnailsFitAndTurn_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("decoded"); // what LoadReduced gives for a side of 128
    QTest::addColumn<QSize>("thumbnail");
    QTest::addColumn<QRgb>("topLeft"); // 0: not checked

    // 2048 x 1024 decoded at an eighth scale is 256 x 128, and then fitted to 128 x 64.
    QTest::newRow("large JPEG: decoded at an eighth")
        << TestFiles::picture(2048, 1024, "JPEG") << QSize(256, 128) << QSize(128, 64) << QRgb(0);
    // Left half red, right half blue: turned a quarter clockwise, red is on top.
    QImage halves(400, 200, QImage::Format_RGB32);
    halves.fill(Qt::blue);
    QPainter(&halves).fillRect(0, 0, 200, 200, Qt::red);
    // Orientation 6 turns the 400 x 200 picture into 200 x 400 already at decode, and the
    // thumbnail becomes 64 x 128.
    QTest::newRow("JPEG turned by its EXIF")
        << withSegments(encoded(halves, "JPEG"), segment(0xE1, exifWithOrientation(6)))
        << QSize(200, 400) << QSize(64, 128) << qRgb(255, 0, 0);
    QTest::newRow("small PNG: never enlarged")
        << TestFiles::picture(40, 30, "PNG") << QSize(40, 30) << QSize(40, 30) << QRgb(0);
    // Starts with SOI and a marker byte but holds nothing valid, so both results are empty.
    QTest::newRow("broken") << QByteArray("\xFF\xD8\xFFnot really") << QSize(0, 0) << QSize(0, 0)
                            << QRgb(0);
}

void TestCodec::thumbnailsFitAndTurn()
{
    QFETCH(QByteArray, file);
    QFETCH(QSize, decoded);
    QFETCH(QSize, thumbnail);
    QFETCH(QRgb, topLeft);
    // The file has no extension, so only its content counts.
    const QString name = path(QStringLiteral("p"));
    QVERIFY(TestFiles::write(name, file));
    QCOMPARE(LoadReduced(name, kThumbnailSide).size(), decoded);
    const QImage made = MakeThumbnail(name);
    QCOMPARE(made.size(), thumbnail);
    // Checked only where the expected colour is non-zero. Tolerance 40 allows for JPEG blur at a
    // red-blue edge.
    if (topLeft)
        QVERIFY(near(made.pixel(2, 2), topLeft, 40));
}

void TestCodec::metadataKeepsOnlyTheLook_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("jpeg");       // LoadPicture reads it too
    QTest::addColumn<int>("orientation"); // 0: the output has no EXIF
    QTest::addColumn<QByteArray>("icc");  // the profile the output carries

    const QByteArray photo = TestFiles::picture(40, 20, "JPEG");
    // 150000 bytes need three APP2 markers, so reassembly across markers is tested.
    const QByteArray largeRgb = iccProfile("RGB ", 150000); // three markers
    // An XMP packet carrying the serial, which must not survive the save.
    const QByteArray xmp("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta>SERIAL-12345</x:xmpmeta>");
    QTest::newRow("phone photo") << withSegments(photo, segment(0xE1, cameraExif(6)) +
                                                            segment(0xE1, xmp) +
                                                            iccSegments(largeRgb))
                                 << true << 6 << largeRgb;
    QTest::newRow("EXIF without orientation")
        << withSegments(photo, segment(0xE1, cameraExif(0))) << true << 0 << QByteArray();
    const QImage grey = TestFiles::gradient(40, 20).convertToFormat(QImage::Format_Grayscale8);
    QTest::newRow("grey JPEG, grey profile")
        << withSegments(encoded(grey, "JPEG"), iccSegments(iccProfile("GRAY"))) << true << 0
        << QByteArray();
    // Orientation 3 is kept and the CMYK profile is dropped.
    QTest::newRow("CMYK JPEG, CMYK profile")
        << withSegments(cmykJpeg(40, 20),
                        segment(0xE1, exifWithOrientation(3)) + iccSegments(iccProfile("CMYK")))
        << true << 3 << QByteArray();

    const QByteArray rgb = iccProfile("RGB ");
    const QImage image = TestFiles::gradient(40, 20);
    // A PNG's iCCP profile moves into the JPEG output. jpeg is false because only loadEx reads
    // these files here.
    QTest::newRow("RGB PNG, RGB profile")
        << withIccp(pngWithEveryFilter(image, false), rgb) << false << 0 << rgb;
    QTest::newRow("palette PNG, RGB profile")
        << withIccp(encoded(image.convertToFormat(QImage::Format_Indexed8), "PNG"), rgb) << false
        << 0 << rgb;
    QTest::newRow("grey PNG, grey profile")
        << withIccp(encoded(grey, "PNG"), iccProfile("GRAY")) << false << 0 << QByteArray();
}

void TestCodec::metadataKeepsOnlyTheLook()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, jpeg);
    QFETCH(int, orientation);
    QFETCH(QByteArray, icc);
    const QString source = path(QStringLiteral("source"));
    const QString out = path(QStringLiteral("out.jpg"));
    QVERIFY(TestFiles::write(source, bytes));

    QList<Picture> pictures{loadEx(source)};
    if (jpeg)
        pictures.append(LoadPicture(source));
    for (const Picture &picture : pictures) {
        QCOMPARE(picture.image().size(), QSize(40, 20)); // pixels not turned
        QVERIFY(SaveAsJpeg(picture, out, 80));
        const QByteArray written = TestFiles::read(out);
        QList<QByteArray> exif;
        for (const Segment &s : segments(written)) {
            if (s.marker == 0xE1)
                exif.append(s.payload);
        }
        if (orientation) {
            // The output EXIF is exactly one APP1 segment, equal to the minimal little-endian
            // orientation block.
            QCOMPARE(exif, QList<QByteArray>{exifWithOrientation(quint16(orientation))});
            // That APP1 is the first segment after SOI.
            QCOMPARE(segments(written).first().marker, 0xE1);
        } else {
            QVERIFY(exif.isEmpty());
        }
        QCOMPARE(iccOf(written), icc);
        // None of the camera's extras may appear anywhere in the bytes written.
        QVERIFY(!written.contains(TestFiles::picture(8, 8, "JPEG"))); // the thumbnail
        QVERIFY(!written.contains("SERIAL") && !written.contains("MAKERNOTE") &&
                !written.contains("PhoneCo"));
        QCOMPARE(LoadPicture(out).image().size(), QSize(40, 20));
    }
}

void TestCodec::saveLaysSeeThroughPartsOnWhite_data()
{
    QTest::addColumn<QImage>("image");
    // Clear, half-clear and opaque red stripes, each as wide as a chroma
    // block; 150 rows reach the encoder in bands, the last one partial.
    QImage palette(48, 150, QImage::Format_Indexed8);
    // Clear, half-clear and opaque red.
    palette.setColorTable({qRgba(255, 0, 0, 0), qRgba(255, 0, 0, 128), qRgba(255, 0, 0, 255)});
    for (int y = 0; y < palette.height(); ++y) {
        // x / 16 gives stripe 0, 1 or 2 across the 48 columns.
        for (int x = 0; x < palette.width(); ++x)
            palette.setPixel(x, y, uint(x / 16));
    }
    const QImage image = palette.convertToFormat(QImage::Format_ARGB32);
    QTest::newRow("ARGB32") << image;
    QTest::newRow("premultiplied") << image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("palette") << palette;
    QTest::newRow("16-bit") << image.convertToFormat(QImage::Format_RGBA64);
}

void TestCodec::saveLaysSeeThroughPartsOnWhite()
{
    QFETCH(QImage, image);
    const QString out = path(QStringLiteral("out.jpg"));
    QVERIFY(SaveAsJpeg(Picture(image), out, 95));
    const QImage back = LoadPicture(out).image();
    QCOMPARE(back.size(), image.size());
    // The first, a middle and the last row, so the partial final band is covered.
    for (int y : {0, 70, 149}) {
        // Stripe centres at x = 8, 24 and 40. Half-opaque red over white is about (255, 127, 127).
        QVERIFY(near(back.pixel(8, y), qRgb(255, 255, 255)));
        QVERIFY(near(back.pixel(24, y), qRgb(255, 127, 127)));
        QVERIFY(near(back.pixel(40, y), qRgb(255, 0, 0)));
    }
}

void TestCodec::hugePicturesFailCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("holdsLittle"); // declares far more than it carries
    QByteArray jpeg = TestFiles::picture(16, 16, "JPEG");
    // Finds the SOF0 marker. Offset + 5 skips the marker, length and precision bytes to reach the
    // 16-bit big-endian height and width.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    QVERIFY(sof > 0);
    jpeg.replace(sof + 5, 4, QByteArray(u16be(16383) + u16be(16384)));
    QTest::newRow("tiny PNG declaring 16384 x 16383") << hugePngHeader(16384, 16383) << true;
    QTest::newRow("JPEG header declaring 16384 x 16383") << jpeg << true;
    // Complete and valid, but its 50,335,744 bytes of raw rows alone exceed the 32 MiB of room
    // left below.
    QTest::newRow("whole PNG beyond the memory left") << blackRgbPng(4096, 4096) << false;
}

void TestCodec::hugePicturesFailCleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, holdsLittle);
    const QString file = path(QStringLiteral("huge"));
    QVERIFY(TestFiles::write(file, bytes));
    auto refused = [&] {
        // A fresh codec inside the child, so the error it reports belongs to this load alone.
        PictureCodec codec;
        return codec.LoadPictureOnWhite(file).isNull() && codec.LastPictureError().number == 999 &&
               LoadPicture(file).isNull();
    };
    // A few bytes never claim the memory of the size they declare.
    if (holdsLittle) {
        QVERIFY(passesInChild([&] {
            const long before = PeakResidentKiB();
            // Peak resident memory may grow by less than 64 MiB (64 * 1024 KiB), far below what a
            // 16384 x 16383 picture would take.
            return refused() && PeakResidentKiB() - before < 64 * 1024;
        }));
    }
    // Memory that cannot be had makes a failed load, never an abort.
    QVERIFY(passesInChild([&] {
        // 32 << 20 is 33,554,432 bytes of room beyond the current size.
        limitAddressSpace(32 << 20);
        return refused();
    }));
}

void TestCodec::qualityIsHonoured()
{
    const Picture picture(TestFiles::gradient(300, 200));
    QVERIFY(SaveAsJpeg(picture, path(QStringLiteral("q30.jpg")), 30));
    QVERIFY(SaveAsJpeg(picture, path(QStringLiteral("q95.jpg")), 95));
    const qint64 low = QFileInfo(path(QStringLiteral("q30.jpg"))).size();
    const qint64 high = QFileInfo(path(QStringLiteral("q95.jpg"))).size();
    // At quality 30 the file must be less than half the size of the one at 95.
    QVERIFY2(low * 2 < high, qPrintable(QStringLiteral("%1 vs %2").arg(low).arg(high)));
    QCOMPARE(LoadPicture(path(QStringLiteral("q30.jpg"))).image().size(), QSize(300, 200));
    const QImage back = LoadPicture(path(QStringLiteral("q95.jpg"))).image();
    // At quality 95 the centre pixel stays within 6 per channel of the source.
    QVERIFY(near(back.pixel(150, 100), picture.image().pixel(150, 100), 6));
}

void TestCodec::baselineSubsampledOptimised()
{
    const QImage image = TestFiles::gradient(256, 160);
    QVERIFY(SaveAsJpeg(Picture(image), path(QStringLiteral("o.jpg")), 80));
    const QByteArray ours = TestFiles::read(path(QStringLiteral("o.jpg")));

    QByteArray sof;
    for (const Segment &s : segments(ours)) {
        // SOF2 would mean a progressive file.
        QVERIFY2(s.marker != 0xC2, "progressive");
        if (s.marker == 0xC0)
            sof = s.payload;
    }
    QVERIFY2(!sof.isEmpty(), "no baseline SOF0");
    // In the SOF0 payload, byte 5 is the component count. Each component then takes 3 bytes (id,
    // sampling, table), so the sampling bytes sit at 7, 10 and 13, giving 4:2:0.
    QCOMPARE(int(quint8(sof[5])), 3);
    QCOMPARE(int(quint8(sof[6 + 1])), 0x22);  // Y 2x2
    QCOMPARE(int(quint8(sof[9 + 1])), 0x11);  // Cb
    QCOMPARE(int(quint8(sof[12 + 1])), 0x11); // Cr

    // The same quality and subsampling with the standard Huffman tables.
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    // Standard Huffman tables. Our file must be no larger, which shows its tables are optimised.
    writer.setOptimizedWrite(false);
    QVERIFY(writer.write(image));
    QVERIFY2(ours.size() <= plain.size(),
             qPrintable(QStringLiteral("%1 > %2").arg(ours.size()).arg(plain.size())));

    // A null picture fails and creates no file.
    QVERIFY(!SaveAsJpeg(Picture(), path(QStringLiteral("none.jpg")), 80));
    QVERIFY(!QFile::exists(path(QStringLiteral("none.jpg"))));
}

void TestCodec::jpegUnderAnyName()
{
    QVERIFY(SaveAsJpeg(Picture(TestFiles::gradient(20, 10)), path(QStringLiteral("x.png")), 80));
    // The output is JPEG even under a .png name.
    QVERIFY(TestFiles::read(path(QStringLiteral("x.png"))).startsWith("\xFF\xD8\xFF"));
    QCOMPARE(loadEx(path(QStringLiteral("x.png"))).image().size(), QSize(20, 10));
}

void TestCodec::overwritesFileJustLoaded()
{
    const QString file = path(QStringLiteral("in place.png"));
    QVERIFY(TestFiles::write(file, TestFiles::picture(50, 30, "PNG")));
    const Picture picture = loadEx(file);
    QVERIFY(SaveAsJpeg(picture, file, 80));
    QVERIFY(TestFiles::read(file).startsWith("\xFF\xD8\xFF"));
    QCOMPARE(LoadPicture(file).image().size(), QSize(50, 30));
    // Only the target remains, with no temporary file left beside it.
    QCOMPARE(entries(), QStringList{QStringLiteral("in place.png")});
}

void TestCodec::nonAsciiPath()
{
    const QString file = path(QStringLiteral("图片 é.jpg"));
    QVERIFY(SaveAsJpeg(Picture(TestFiles::gradient(10, 10)), file, 80));
    QVERIFY(!LoadPicture(file).isNull());
    QVERIFY(!loadEx(file).isNull());
}

void TestCodec::saveFailuresKeepTarget()
{
    const Picture picture(TestFiles::gradient(30, 30));
    // The save fails when the parent directory is missing and doesn't create it.
    QVERIFY(!SaveAsJpeg(picture, path(QStringLiteral("missing/x.jpg")), 80));
    QVERIFY(!QFile::exists(path(QStringLiteral("missing"))));

    if (isRoot())
        QSKIP("permission bits do not apply to root");
    QDir(m_dir->path()).mkdir(QStringLiteral("ro"));
    const QString target = path(QStringLiteral("ro/keep.jpg"));
    const QByteArray old = TestFiles::picture(10, 10, "JPEG");
    QVERIFY(TestFiles::write(target, old));
    // The directory loses its write bit, while keep.jpg itself keeps its own.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("ro")),
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QVERIFY(!SaveAsJpeg(picture, target, 80));
    // After the failed save, the old bytes are unchanged and no other file appears in the
    // directory.
    QCOMPARE(TestFiles::read(target), old);
    QCOMPARE(QDir(path(QStringLiteral("ro"))).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("keep.jpg")});
    // Write permission is restored so that the temporary directory can be removed.
    QFile::setPermissions(path(QStringLiteral("ro")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestCodec::fullDiskKeepsTarget()
{
    const QString target = path(QStringLiteral("keep.jpg"));
    const QByteArray old = TestFiles::picture(10, 10, "JPEG");
    QVERIFY(TestFiles::write(target, old));
    const Picture picture(TestFiles::gradient(800, 600));

    QVERIFY(passesInChild([&] {
        // No more than 4 KiB per file: the write fails with EFBIG as on a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        // Set only in the child, so the runner's own file writes stay unlimited.
        setrlimit(RLIMIT_FSIZE, &limit);
        return !SaveAsJpeg(picture, target, 95);
    }));
    // The parent checks that the failed save left the old bytes and no extra file.
    QCOMPARE(TestFiles::read(target), old);
    QCOMPARE(entries(), QStringList{QStringLiteral("keep.jpg")});
}

// Runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
