#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Text the tool keeps is UTF-8; bytes that are not valid UTF-8 are read as
// GBK so files carried over from a Chinese system keep their text.
QString DecodeLocalText(const QByteArray &bytes);

// Reads a text file's lines (CR LF, LF or CR alone end a line). False, with no
// lines, when the path is missing, not a regular file or unreadable.
bool ReadTextLines(const QString &path, QStringList &lines);

// Replaces the file with the bytes in one piece: a temporary file beside it,
// flushed, then renamed over it. On failure the old file stays whole and no
// temporary file is left behind.
bool WriteFileAtomically(const QString &path, const QByteArray &bytes);

// Encodes lines as UTF-8, each followed by CR LF.
QByteArray EncodeLines(const QStringList &lines);

// Writes all size bytes to the descriptor, again after a signal cuts a write
// short. Returns 0 or an errno value (EIO when nothing more goes).
int WriteAll(int fd, const char *data, size_t size);

bool FileExists(const QString &path);   // a regular file (or a link to one)
qint64 FileLength(const QString &path); // -1 when there is none
