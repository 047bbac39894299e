/*
 * Builds picture bytes in memory for tests. Qt's encoders write a gradient image into a buffer,
 * while the GIF is put together byte by byte and the PNG stub carries only its header. write and
 * read move bytes to and from disk, and fixture joins a name to the fixture folder the build
 * names.
 */
#include "testfiles.h"

#include <QBuffer>
#include <QFile>

namespace TestFiles {

QImage gradient(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(x * 255 / std::max(1, width - 1), y * 255 / std::max(1, height - 1),
                           (x + y) % 256);
    }
    return image;
}

QByteArray picture(int width, int height, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    gradient(width, height).save(&buffer, format, quality);
    return bytes;
}

QByteArray halfTransparentPng(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 0; y < height; ++y)
        for (int x = width / 2; x < width; ++x)
            image.setPixel(x, y, qRgba(255, 0, 0, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray gif(int width, int height)
{
    QByteArray out("GIF89a");
    // Appends v as two bytes, low byte first.
    const auto le16 = [&out](int v) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    };
    le16(width);
    le16(height);
    out.append("\xF6\x00\x00", 3); // global table of 128 grey entries
    for (int i = 0; i < 128; ++i)
        out.append(3, char(i * 2));
    out.append(',');
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    out.append("\x00\x07", 2); // no local table; minimum code size 7
    // A clear code before every pixel keeps the codes 8 bits wide.
    QByteArray codes;
    for (int i = 0; i < width * height; ++i)
        codes.append("\x80\x40", 2);
    codes.append(char(0x81));
    // The codes go out in blocks of at most 255 bytes, each led by its length; 300 bytes would
    // become a block of 255 and one of 45.
    for (qsizetype at = 0; at < codes.size(); at += 255) {
        const QByteArray chunk = codes.mid(at, 255);
        out.append(char(chunk.size()));
        out.append(chunk);
    }
    out.append("\x00\x3B", 2);
    return out;
}

QByteArray pngDeclaring(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // Width, then height, each as four bytes with the most significant first.
    for (quint32 value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            png.append(char((value >> shift) & 0xFF));
    return png + QByteArray("\x08\x06\0\0\0", 5);
}

bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fixture(const QString &name)
{
    return QStringLiteral(GLEANFOLD_FIXTURES "/") + name;
}

} // namespace TestFiles
