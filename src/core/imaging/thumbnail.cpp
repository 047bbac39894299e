/*
 * Asks LoadReduced for the picture at side, then smooth-scales it down only when either dimension
 * still exceeds side.
 */
#include "core/imaging/thumbnail.h"

#include "core/imaging/codec.h"

QImage MakeThumbnail(const QString &path, int side)
{
    const QImage picture = LoadReduced(path, side);
    if (picture.isNull() || (picture.width() <= side && picture.height() <= side))
        return picture;
    return picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}
