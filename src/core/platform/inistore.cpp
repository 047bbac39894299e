#include "core/platform/inistore.h"

#include "core/platform/textfile.h"

namespace IniStore {
namespace {

// The name of a "[name]" line, or a null text when the line is no section.
QString sectionName(const QString &line)
{
    const QString text = line.trimmed();
    if (!text.startsWith(u'['))
        return QString();
    const qsizetype close = text.indexOf(u']');
    return text.mid(1, close < 0 ? -1 : close - 1).trimmed();
}

// The key of a "key=value" line, or a null text when the line holds none.
QString keyName(const QString &line)
{
    const QString text = line.trimmed();
    if (text.startsWith(u';') || text.startsWith(u'#'))
        return QString();
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0)
        return QString();
    return text.left(equals).trimmed();
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where the first section of that name starts and ends: the index of its
// header line and one past its last line. The header is -1 when missing.
struct SectionSpan
{
    qsizetype header = -1;
    qsizetype end = -1;
};

SectionSpan findSection(const QStringList &lines, const QString &section)
{
    SectionSpan span;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString name = sectionName(lines[i]);
        if (name.isNull())
            continue;
        if (span.header >= 0) {
            span.end = i;
            return span;
        }
        if (sameName(name, section))
            span.header = i;
    }
    if (span.header >= 0)
        span.end = lines.size();
    return span;
}

qsizetype findKey(const QStringList &lines, const SectionSpan &span, const QString &key)
{
    for (qsizetype i = span.header + 1; i < span.end; ++i) {
        if (sameName(keyName(lines[i]), key))
            return i;
    }
    return -1;
}

// A line break inside a name or value would split it into lines of its own
// and corrupt the file's layout.
QString oneLine(const QString &text)
{
    QString flat = text;
    flat.replace(u'\r', u' ');
    flat.replace(u'\n', u' ');
    return flat;
}

void setValue(QStringList &lines, const Value &value)
{
    const QString section = oneLine(value.section);
    const QString key = oneLine(value.key);
    const QString entry = key + u'=' + oneLine(value.value);

    const SectionSpan span = findSection(lines, section);
    if (span.header < 0) {
        lines.append(u'[' + section + u']');
        lines.append(entry);
        return;
    }
    const qsizetype at = findKey(lines, span, key);
    if (at >= 0) {
        lines[at] = entry;
        return;
    }
    // After the section's last non-blank line, so the blank lines that set it
    // apart from the next section stay where they are.
    qsizetype insertAt = span.end;
    while (insertAt > span.header + 1 && lines[insertAt - 1].trimmed().isEmpty())
        --insertAt;
    lines.insert(insertAt, entry);
}

} // namespace

QString read(const QString &file, const QString &section, const QString &key,
             const QString &fallback)
{
    QStringList lines;
    if (!ReadTextLines(file, lines))
        return fallback;
    const SectionSpan span = findSection(lines, section);
    if (span.header < 0)
        return fallback;
    const qsizetype at = findKey(lines, span, key);
    if (at < 0)
        return fallback;
    const QString &line = lines[at];
    return line.mid(line.indexOf(u'=') + 1).trimmed();
}

bool write(const QString &file, const QList<Value> &values)
{
    QStringList lines;
    if (FileExists(file) && !ReadTextLines(file, lines))
        return false; // never replace a file we could not read with a new one
    for (const Value &value : values)
        setValue(lines, value);
    return WriteFileAtomically(file, EncodeLines(lines));
}

bool write(const QString &file, const QString &section, const QString &key, const QString &value)
{
    return write(file, QList<Value>{{section, key, value}});
}

} // namespace IniStore
