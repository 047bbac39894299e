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

const QColor kDeep(0x12, 0x2b, 0x3a);
const QColor kTeal(0x1f, 0x8a, 0x8a);
const QColor kAmber(0xf2, 0xb1, 0x34);

void fillBackdrop(QPainter &p, const QRect &r)
{
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kDeep);
    g.setColorAt(1, kTeal);
    p.fillRect(r, g);
}

// Overlapping folded sheets: the product's mark.
void drawMark(QPainter &p, const QPointF &centre, double size)
{
    p.save();
    p.translate(centre);
    for (int i = 0; i < 3; ++i) {
        QPainterPath sheet;
        sheet.addRoundedRect(QRectF(-size / 2, -size / 2, size, size * 0.8), size * 0.08,
                             size * 0.08);
        p.save();
        p.rotate(-12 + i * 12);
        p.translate(i * size * 0.06, -i * size * 0.05);
        QColor c = i == 2 ? kAmber : QColor(255, 255, 255, 90 + i * 60);
        p.fillPath(sheet, c);
        p.restore();
    }
    p.restore();
}

void drawName(QPainter &p, const QRect &r, int pixelSize, Qt::Alignment align)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(pixelSize);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(r, align, QStringLiteral("Gleanfold"));
}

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
            const QRectF frame(90 + col * 160, 80 + row * 140, 140, 110);
            p.setPen(QPen(QColor(255, 255, 255, 120), 3));
            p.setBrush(QColor(255, 255, 255, 25 + (row * 5 + col) % 4 * 15));
            p.drawRoundedRect(frame, 10, 10);
        }
    drawMark(p, QPointF(480, 274), 150);
    return image;
}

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

QImage icon()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(0.5, 0.5, 31, 31), 6, 6);
    QLinearGradient g(0, 0, 32, 32);
    g.setColorAt(0, kDeep);
    g.setColorAt(1, kTeal);
    p.fillPath(tile, g);
    drawMark(p, QPointF(16, 17), 18);
    return image;
}

QImage background()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(kDeep);
    return image;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
    bool ok = splash().save(out + QStringLiteral("splash.jpg"), "JPEG", 90) &&
              decoration().save(out + QStringLiteral("decor.jpg"), "JPEG", 90) &&
              banner().save(out + QStringLiteral("banner.jpg"), "JPEG", 92) &&
              background().save(out + QStringLiteral("background.jpg"), "JPEG", 90) &&
              icon().save(out + QStringLiteral("gleanfold.png"), "PNG");
    QFile qrc(out + QStringLiteral("artwork.qrc"));
    ok = ok && qrc.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (ok)
        qrc.write("<RCC><qresource prefix=\"/artwork\">\n"
                  "<file>splash.jpg</file><file>decor.jpg</file><file>banner.jpg</file>\n"
                  "<file>background.jpg</file><file>gleanfold.png</file>\n"
                  "</qresource></RCC>\n");
    return ok ? 0 : 1;
}
