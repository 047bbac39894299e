/*
 * Shared font and style-sheet helpers. songFont hands Qt three families in order of preference, so
 * text falls back to a Noto CJK font when the first is missing.
 */
#include "window/widgets/layout.h"

namespace Layout {

QFont songFont(double points, bool bold)
{
    QFont font;
    font.setFamilies({QStringLiteral("SimSun"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

QString blackGreen()
{
    return QStringLiteral("background-color: rgb(0,0,0); color: rgb(0,255,0);");
}

QString lightYellow()
{
    return QStringLiteral("background-color: rgb(255,255,192);");
}

} // namespace Layout
