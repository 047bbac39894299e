#pragma once

#include <QList>
#include <QString>

// The sectioned key=value settings file. Section and key names match without
// regard to letter case; a missing file, section or key reads as the default.
namespace IniStore {

struct Value
{
    QString section;
    QString key;
    QString value;
};

QString read(const QString &file, const QString &section, const QString &key,
             const QString &fallback = QString());

// Replaces an existing key in place, adds a missing key at the end of its
// section and a missing section at the end of the file, keeps every other line
// and creates the file. The file is rewritten whole, so a failed write leaves
// the old one intact. All values go out in one write.
bool write(const QString &file, const QList<Value> &values);
bool write(const QString &file, const QString &section, const QString &key, const QString &value);

} // namespace IniStore
