#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// A picture by the last three characters of its name, lower-cased: gif, bmp,
// jpg, png and peg (so .jpeg, and .mpeg, count); or by an extension of the
// newer formats, case ignored: .webp, .avif, .heic, .heif.
bool IsPictureName(const QString &name);

// Every picture below folder, in the order the file system gives them, a
// subfolder's pictures where the subfolder is met. Links to folders are not
// followed; unreadable folders contribute nothing. folder gets a trailing "/"
// when it has none. Paths reach sink in batches so a caller can fill a list
// without a repaint per entry. The scan stays on the folder's file system.
// Returns how many pictures were left out because their path is not text
// (not UTF-8) and could not be opened again.
int ScanPictureFolder(QString &folder, const std::function<void(const QStringList &)> &sink);
