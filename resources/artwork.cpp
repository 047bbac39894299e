// Draws the tool's embedded pictures into the given folder, with the resource
// list that compiles them into the executable.

#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// The palette every picture shares: backdrops run from kDeep to kTeal, and kAmber colours the
// front sheet of the mark.
const QColor kDeep(0x12, 0x2b, 0x3a);
const QColor kTeal(0x1f, 0x8a, 0x8a);
const QColor kAmber(0xf2, 0xb1, 0x34);

// Fills r with a diagonal gradient from its top-left corner (kDeep) to its bottom-right (kTeal).
// The icon builds the same gradient itself, because it fills a rounded tile rather than a
// rectangle.
void fillBackdrop(QPainter &p, const QRect &r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kDeep);
    g.setColorAt(1, kTeal);
    p.fillRect(r, g);
}

// Overlapping folded sheets: the product's mark. Each sheet is a rounded
// rectangle turned and shifted about the mark's centre; the painter and the
// scalable icon draw the same ones.
struct Sheet
{
    QRectF rect;
    double radius;
    double angle; // degrees, clockwise
    QPointF shift;
    QColor colour;
};

// Example for size 200: each sheet is 200x160 with its top at -100, so it reaches down to 60, with
// a radius of 16. Sheet 0 turns -12 degrees with no shift and alpha 90. Sheet 1 turns 0 degrees,
// shifts by (12, -10) and has alpha 150. Sheet 2 turns 12 degrees, shifts by (24, -20) and is
// amber.
Sheet sheetOf(int i, double size)
{
    return {QRectF(-size / 2, -size / 2, size, size * 0.8), size * 0.08, -12.0 + i * 12,
            QPointF(i * size * 0.06, -i * size * 0.05),
            i == 2 ? kAmber : QColor(255, 255, 255, 90 + i * 60)};
}

// drawMark and iconSvg both loop up to this count, which keeps the painted mark and the SVG mark
// in step.
constexpr int kSheets = 3;

void drawMark(QPainter &p, const QPointF &centre, double size)
{
    // The outer save and restore keep the move to the centre from reaching the caller's later
    // drawing. The inner pair undoes each sheet's rotation and shift, so every sheet starts again
    // from the centre.
    p.save();
    p.translate(centre);
    for (int i = 0; i < kSheets; ++i) {
        const Sheet sheet = sheetOf(i, size);
        QPainterPath path;
        path.addRoundedRect(sheet.rect, sheet.radius, sheet.radius);
        p.save();
        // The rotation comes before the shift, so the shift runs along the sheet's own turned
        // axes. The SVG's "rotate(...) translate(...)" keeps this same order.
        p.rotate(sheet.angle);
        p.translate(sheet.shift);
        p.fillPath(path, sheet.colour);
        p.restore();
    }
    p.restore();
}

// Sets the font by pixel size, so the name's height is fixed in the image's own pixels.
void drawName(QPainter &p, const QRect &r, int pixelSize, Qt::Alignment align)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, align, QStringLiteral("Gleanfold"));
}

// A 960x448 picture: 40 faint circles, whose x steps by 173 modulo 960 and y by 97 modulo 448,
// then the mark on the left and the name and tagline on the right. For i=6: x = 1038 mod 960 = 78,
// y = 582 mod 448 = 134, and the radius is 14.
QImage splash()
{
    QImage image(960, 448, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fillBackdrop(p, image.rect());
    for (int i = 0; i < 40; ++i) {
        const double x = std::fmod(i * 173.0, 960.0);
        const double y = std::fmod(i * 97.0, 448.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 18));
        // Radii cycle through 8, 14, 20, 26 and 32 as i % 5 goes from 0 to 4.
        p.drawEllipse(QPointF(x, y), 8 + i % 5 * 6, 8 + i % 5 * 6);
    }
    drawMark(p, QPointF(230, 210), 200);
    drawName(p, QRect(380, 130, 560, 120), 96, Qt::AlignLeft | Qt::AlignVCenter);
    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(26);
    p.setFont(small);
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(QRect(384, 250, 560, 40), Qt::AlignLeft, QStringLiteral("pictures · pages · text"));
    return image;
}

// A 960x549 picture: the backdrop lit towards the middle by a radial glow, a 5x3 grid of rounded
// frames, and the mark at the centre.
QImage decoration()
{
    QImage image(960, 549, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fillBackdrop(p, image.rect());
    QRadialGradient glow(QPointF(480, 274), 420);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(image.rect(), glow);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 5; ++col) {
            // Frames are 140x110 on a pitch of 160x140, which leaves 20-pixel gaps. The grid spans
            // x from 90 to 870 and y from 80 to 470.
            const QRectF frame(90 + col * 160, 80 + row * 140, 140, 110);
            p.setPen(QPen(QColor(255, 255, 255, 120), 3));
            // Fill alpha cycles through 25, 40, 55 and 70 along the cells in reading order,
            // following (row*5+col) % 4.
            p.setBrush(QColor(255, 255, 255, 25 + (row * 5 + col) % 4 * 15));
            p.drawRoundedRect(frame, 10, 10);
        }
    drawMark(p, QPointF(480, 274), 150);
    return image;
}

// A 160x60 strip with a small mark on the left and the name beside it.
QImage banner()
{
    QImage image(160, 60, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    fillBackdrop(p, image.rect());
    drawMark(p, QPointF(28, 32), 34);
    drawName(p, QRect(50, 0, 108, 60), 19, Qt::AlignLeft | Qt::AlignVCenter);
    return image;
}

// The icon is drawn on a grid of 32 units and scaled to each size.
constexpr double kIconGrid = 32;
// The tile is inset by half a unit on each side and is 31 units wide, so it stays inside the
// 32-unit grid.
const QRectF kIconTile(0.5, 0.5, 31, 31);
constexpr double kIconRadius = 6;
const QPointF kIconMarkCentre(16, 17);
constexpr double kIconMarkSize = 18;

// Draws in grid units and scales by size/32; icon(256), for example, multiplies every coordinate
// by 8. Outside the rounded tile the picture stays transparent, which is why it uses ARGB32 while
// the other pictures are opaque RGB32.
QImage icon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / kIconGrid, size / kIconGrid);
    QPainterPath tile;
    tile.addRoundedRect(kIconTile, kIconRadius, kIconRadius);
    QLinearGradient g(0, 0, kIconGrid, kIconGrid);
    g.setColorAt(0, kDeep);
    g.setColorAt(1, kTeal);
    p.fillPath(tile, g);
    drawMark(p, kIconMarkCentre, kIconMarkSize);
    return image;
}

// The same icon as SVG, for the sizes no PNG is drawn for.
QByteArray iconSvg()
{
    // Numbers are written with at most six significant digits, so 0.5 becomes "0.5" and 32 becomes
    // "32".
    const auto n = [](double v) {
        return QByteArray::number(v, 'g', 6);
    };
    const auto rgb = [](const QColor &c) {
        // Writes only #rrggbb; the sheet's alpha goes separately into fill-opacity.
        return c.name(QColor::HexRgb).toLatin1();
    };
    QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n(kIconGrid) +
                     "\" height=\"" + n(kIconGrid) + "\" viewBox=\"0 0 " + n(kIconGrid) + ' ' +
                     n(kIconGrid) + "\">\n";
    // The gradient runs in user-space units from (0,0) to (32,32), the same diagonal as the
    // painted icon's QLinearGradient.
    svg += "<defs><linearGradient id=\"tile\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" "
           "y1=\"0\" x2=\"" +
           n(kIconGrid) + "\" y2=\"" + n(kIconGrid) + "\"><stop offset=\"0\" stop-color=\"" +
           rgb(kDeep) + "\"/><stop offset=\"1\" stop-color=\"" + rgb(kTeal) +
           "\"/></linearGradient></defs>\n";
    svg += "<rect x=\"" + n(kIconTile.x()) + "\" y=\"" + n(kIconTile.y()) + "\" width=\"" +
           n(kIconTile.width()) + "\" height=\"" + n(kIconTile.height()) + "\" rx=\"" +
           n(kIconRadius) + "\" fill=\"url(#tile)\"/>\n";
    // The group's translation does the job of drawMark's translate(centre), placing the sheets
    // about (16, 17).
    svg += "<g transform=\"translate(" + n(kIconMarkCentre.x()) + ' ' + n(kIconMarkCentre.y()) +
           ")\">\n";
    for (int i = 0; i < kSheets; ++i) {
        const Sheet sheet = sheetOf(i, kIconMarkSize);
        // Each rect gets rotate and then translate, the same order drawMark applies to the
        // painter, so the SVG and the PNG icons match.
        svg += "<rect transform=\"rotate(" + n(sheet.angle) + ") translate(" + n(sheet.shift.x()) +
               ' ' + n(sheet.shift.y()) + ")\" x=\"" + n(sheet.rect.x()) + "\" y=\"" +
               n(sheet.rect.y()) + "\" width=\"" + n(sheet.rect.width()) + "\" height=\"" +
               n(sheet.rect.height()) + "\" rx=\"" + n(sheet.radius) + "\" fill=\"" +
               rgb(sheet.colour) + "\" fill-opacity=\"" + n(sheet.colour.alphaF()) + "\"/>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

// True only when the file opened and every byte was written; a short write counts as a failure.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// An 8x8 picture filled with kDeep alone.
QImage background()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(kDeep);
    return image;
}

} // namespace

// Writes every picture into the folder given as the first argument. It exits with 2 when that
// argument is missing, 1 when any file fails, and 0 otherwise.
int main(int argc, char **argv)
{
    // QFont and text drawing need a QGuiApplication to exist before they are used.
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    // The folder is not created here, so it must already exist.
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    // The steps are chained with &&, so the first failed write skips all the writes after it.
    bool ok = splash().save(out + QStringLiteral("splash.jpg"), "JPEG", 90) &&
              decoration().save(out + QStringLiteral("decor.jpg"), "JPEG", 90) &&
              banner().save(out + QStringLiteral("banner.jpg"), "JPEG", 92) &&
              background().save(out + QStringLiteral("background.jpg"), "JPEG", 90) &&
              icon(32).save(out + QStringLiteral("gleanfold.png"), "PNG") &&
              write(out + QStringLiteral("gleanfold.svg"), iconSvg());
    // The sizes a desktop's software centre and launcher show.
    for (const int size : {48, 64, 128, 256})
        ok = ok && icon(size).save(out + QStringLiteral("gleanfold-%1.png").arg(size), "PNG");
    // The resource list names the JPEGs and the 32-pixel PNG only; the SVG and the larger PNGs are
    // written beside it but not listed.
    ok = ok && write(out + QStringLiteral("artwork.qrc"),
                     "<RCC><qresource prefix=\"/artwork\">\n"
                     "<file>splash.jpg</file><file>decor.jpg</file><file>banner.jpg</file>\n"
                     "<file>background.jpg</file><file>gleanfold.png</file>\n"
                     "</qresource></RCC>\n");
    return ok ? 0 : 1;
}
