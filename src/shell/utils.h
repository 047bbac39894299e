#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The tool's own folder, ending in "/": every file the tool keeps is named by
// appending to it.
QString AppPath();
// Fixes the folder AppPath reports; start-up picks it once (see ResolveAppPath),
// tests point it at a temporary folder.
void SetAppPath(const QString &folder);
// The executable's folder when it is writable (a portable copy), else the
// per-user data folder, created on demand. Both end in "/".
QString ResolveAppPath(const QString &executableFolder, const QString &userDataFolder);

// Waits the given seconds while window events keep being handled; 0 or less
// returns at once without handling any.
void Delay(double seconds);

// Non-overlapping, case-sensitive occurrences of needle in text. An empty
// needle throws std::invalid_argument: the caller skips its statement.
int CountOccurrences(const QString &text, const QString &needle);

// The indexes of the entries that stay when later duplicates are removed:
// flag 0 compares without regard to letter case, any other flag exactly. The
// first of each group of equal entries stays and the order is unchanged.
QList<qsizetype> RemoveDuplicatesKeep(const QStringList &entries, int flag);
QStringList RemoveDuplicates(const QStringList &entries, int flag);

// "{n}KB", "{n}MB" or "{n}GB", each step rounded half to even.
QString FormatSize(qint64 bytes);

// The text before the first NUL, or the whole text.
QString TrimAtNul(const QString &text);

// Rounds half to even, as the tool's number conversions do.
qint64 RoundHalfEven(double value);

// An http or https address: one a browser would open.
bool IsWebAddress(const QString &text);

// The last three characters, lower-cased ("jpeg" gives "peg").
QString ExtensionKey(const QString &pathOrAddress);
