#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

// A picture kept in its decoder's own memory as planes, read a row at a
// time: a JPEG is written from it, or an image made for a look, without a
// second whole copy of its pixels on the way. Read from any thread.
class PlanarPicture
{
public:
    virtual ~PlanarPicture() = default;
    virtual QSize size() const = 0;
    // Row y as packed RGB, 3 bytes a pixel, into out.
    virtual void readRow(int y, uchar *out) const = 0;
    // The picture as RGB, for those who look at it.
    virtual QImage toImage() const = 0;
    virtual qint64 sizeInBytes() const = 0;
};

// A decoded picture, or none (the empty picture). Of its file's metadata a
// picture keeps only what changes how it looks, for a re-encoding to carry
// over: the EXIF orientation, in an EXIF block of its own, and an RGB ICC
// profile. Whatever else is given (position, serial numbers, maker notes,
// thumbnails, a grey or CMYK profile that would mislabel RGB pixels) is
// dropped on construction.
class Picture
{
public:
    Picture() = default;
    explicit Picture(QImage image, QByteArray exif = QByteArray(),
                     QByteArray iccProfile = QByteArray());
    // An opaque picture as planes, shown as RGB only when first looked at.
    explicit Picture(std::shared_ptr<const PlanarPicture> planes,
                     QByteArray iccProfile = QByteArray());

    bool isNull() const { return m_image.isNull() && !m_planes; }
    // For a planar picture, made on the first call (from any thread) and kept
    // by every copy.
    const QImage &image() const;
    // The planes when the picture was decoded to them, else null.
    const PlanarPicture *planes() const;
    qint64 sizeInBytes() const;
    const QByteArray &exif() const { return m_exif; }
    const QByteArray &iccProfile() const { return m_icc; }
    int width() const;
    int height() const;

private:
    struct Planes;
    QImage m_image;
    std::shared_ptr<Planes> m_planes;
    QByteArray m_exif;
    QByteArray m_icc;
};

// The orientation (1 to 8) an EXIF block's first directory gives, or 0.
int ExifOrientation(const QByteArray &exif);
// image as it is to be seen under that orientation (0 and 1 leave it).
QImage Oriented(const QImage &image, int orientation);

// The error a failed LoadPictureEx records.
constexpr int kPictureLoadError = 999;
// 0x00BBGGRR white, the colour every caller lays transparent parts on.
constexpr quint32 kWhite = 0xFFFFFF;

struct PictureError
{
    int number = 0;
    QString source;
    QString description;
};

// BMP, GIF (first frame) and JPEG, recognised by content. Anything else, a
// missing file or a broken picture gives the empty picture: the caller treats
// that as an error and keeps what it showed.
Picture LoadPicture(const QString &path);

// LoadPicture, and for the formats younger than it (WebP, AVIF, HEIC/HEIF,
// by content) the codec's own reader, laid on white at natural size: where
// the standard loader is used, these are decoded all the same. Every other
// file gives what LoadPicture gives.
Picture LoadPictureOrNewFormat(const QString &path);

// Any format the installed image readers know, laid at its natural size over
// backColor (0x00BBGGRR). width and height -1 ask for the natural size and
// receive it. On failure: error 999 goes to error (when given) and the empty
// picture is returned. Safe to call from any thread.
Picture LoadPictureEx(const QString &fileName, int &width, int &height, quint32 backColor,
                      bool keepAspect, PictureError *error = nullptr);

// LoadPictureEx as every caller uses it: natural size, white behind
// transparent parts.
Picture LoadPictureOnWhite(const QString &fileName, PictureError *error = nullptr);

// Any format the codec reads, as it is to be seen (EXIF orientation applied,
// transparency kept), for showing small: a JPEG is decoded at the smallest
// reduced scale whose sides still reach side pixels. The null image for what
// cannot be read. Safe to call from any thread.
QImage LoadReduced(const QString &path, int side);

// Writes picture as a baseline JPEG (4:2:0, optimised Huffman tables) at the
// given quality, see-through parts laid on white. False for the empty
// picture, a target that cannot be written or too little memory; the target
// is replaced only once the new file is complete.
bool SaveAsJpeg(const Picture &picture, const QString &fileName, int quality);

// The picture services as the window and the collection run are handed them:
// the same routines, with the last error of the loads made through this one.
class PictureCodec
{
public:
    Picture LoadPicture(const QString &path) const;
    Picture LoadPictureOrNewFormat(const QString &path) const;
    Picture LoadPictureEx(const QString &fileName, int &width, int &height, quint32 backColor,
                          bool keepAspect);
    Picture LoadPictureOnWhite(const QString &fileName);
    bool SaveAsJpeg(const Picture &picture, const QString &fileName, int quality) const;

    PictureError LastPictureError() const { return m_lastError; }
    void ClearPictureError() { m_lastError = {}; }

private:
    PictureError m_lastError;
};
