#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Waits the given seconds while window events keep being handled; 0 or less
// returns at once without handling any.
void Delay(double seconds);

// Handles the pending events, then returns.
void DoEvents();

// Non-overlapping, case-sensitive occurrences of needle in text. An empty
// needle throws std::invalid_argument: the caller skips its statement.
int CountOccurrences(const QString &text, const QString &needle);

// How RemoveDuplicates compares: without regard to letter case, or exactly
// (any flag but 0).
constexpr int kCompareIgnoringCase = 0;
constexpr int kCompareExactly = 1;

// The indexes of the entries that stay when later duplicates are removed,
// compared as flag says. The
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

// A folder with its trailing "/" (the root stays "/"); empty stays empty.
QString FolderWithSeparator(const QString &folder);

// The last three characters, lower-cased ("jpeg" gives "peg").
QString ExtensionKey(const QString &pathOrAddress);

// The file name with " (n)" before its last "." (a query after "?" does not
// count: "large.jpg?a=b" gives "large (2).jpg?a=b"); a name without "." has
// it at its end, before any query.
QString NumberedName(const QString &name, int n);
