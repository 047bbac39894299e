#pragma once

#include <QImage>
#include <QString>

// The side of the square a thumbnail fits in.
constexpr int kThumbnailSide = 128;

// The picture of a file scaled to fit side × side pixels (aspect kept, never
// enlarged), as it is to be seen; the null image for a file that cannot be
// read. Slow: for worker threads, never the window's.
QImage MakeThumbnail(const QString &path, int side = kThumbnailSide);
