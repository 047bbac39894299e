// Pixel sizes from a picture's first bytes.

#include "core/imaging/pictureheader.h"
#include "testfiles.h"

#include <QTest>

class TestPictureHeader : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
};

void TestPictureHeader::sizes_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QSize>("size");
    // An encoded picture of the given size, so the expected size is known.
    const QByteArray jpeg = TestFiles::picture(640, 480, "JPEG");
    QTest::newRow("jpeg") << jpeg << QSize(640, 480);
    // Only the first 2048 bytes are given: the size must be found without the whole file.
    QTest::newRow("jpeg, first 2 KB") << jpeg.left(2048) << QSize(640, 480);
    QTest::newRow("png") << TestFiles::picture(33, 7, "PNG") << QSize(33, 7);
    QTest::newRow("png header only") << TestFiles::pngDeclaring(1600, 1200) << QSize(1600, 1200);
    QTest::newRow("gif") << TestFiles::gif(120, 80) << QSize(120, 80);
    QTest::newRow("bmp") << TestFiles::picture(17, 9, "BMP") << QSize(17, 9);
    QTest::newRow("webp lossy") << QByteArray::fromHex("524946462400000057454250565038201800"
                                                       "00003001009d012a400130010000")
                                << QSize(320, 304);
    QTest::newRow("webp extended") << QByteArray::fromHex("52494646000000005745425056503858"
                                                          "0a000000"
                                                          "10000000"
                                                          "3f0600"
                                                          "af0400")
                                   << QSize(1600, 1200);
    const auto fixture = [](const char *name) {
        return TestFiles::read(
            TestFiles::fixture(QStringLiteral("newformats/") + QLatin1String(name)));
    };
    QTest::newRow("avif") << fixture("eight-bit.avif") << QSize(64, 48);
    const QByteArray turned = fixture("ten-bit-turned.avif");
    // indexOf finds the first "mdat" bytes, so left() keeps only what comes before the media data.
    // The size must come from the boxes ahead of it.
    QTest::newRow("avif turned, up to its media data")
        << turned.left(turned.indexOf("mdat")) << QSize(48, 64);
    QTest::newRow("heic turned") << fixture("turned.heic") << QSize(48, 64);
    // Cut inside its properties, the input must give an empty size rather than a partial one.
    QTest::newRow("heic cut inside its properties") << fixture("turned.heic").left(120) << QSize();
    QByteArray huge = fixture("turned.heic");
    // Every "ispe" match has the 8 bytes starting 8 past it replaced. The search then resumes 4
    // past the match.
    for (qsizetype at = 0; (at = huge.indexOf("ispe", at)) >= 0; at += 4)
        huge.replace(at + 8, 8, QByteArray::fromHex("00009c4000009c40"));
    QTest::newRow("heic declaring 40000 x 40000") << huge << QSize();
    QTest::newRow("huge declared") << TestFiles::pngDeclaring(100000, 100000) << QSize();
    // The product of these sides is past the signed 64-bit range, yet an empty size is still
    // expected.
    QTest::newRow("sides past any product")
        << TestFiles::pngDeclaring(0xFFFFFFFF, 0xFFFFFFFF) << QSize();
    QTest::newRow("zero width") << TestFiles::pngDeclaring(0, 10) << QSize();
    QTest::newRow("truncated png") << TestFiles::pngDeclaring(10, 10).left(20) << QSize();
    QTest::newRow("jpeg cut before its frame") << jpeg.left(20) << QSize();
    QTest::newRow("html") << QByteArray("<!DOCTYPE html><html><body>404</body></html>") << QSize();
    QTest::newRow("nothing") << QByteArray() << QSize();
}

void TestPictureHeader::sizes()
{
    QFETCH(QByteArray, head);
    QFETCH(QSize, size);
    // Every failure case expects the default QSize(), which is invalid.
    QCOMPARE(PictureHeaderSize(head), size);
}

QTEST_GUILESS_MAIN(TestPictureHeader)
#include "tst_pictureheader.moc"
