#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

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

    bool isNull() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    const QByteArray &exif() const { return m_exif; }
    const QByteArray &iccProfile() const { return m_icc; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }

private:
    QImage m_image;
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
