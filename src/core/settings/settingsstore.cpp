/*
 * Reads and writes the tool's info.ini through IniStore. ReadSettings turns each SETUP value into
 * a Settings field: the five check box keys through IsOn, the size filter bounds through
 * filterBound, and deep, scroll and thumbs only when the value is exactly "1".
 * WriteDefaultSettings and WriteSettings both start from allValues, so the SYSTEM entries, the
 * check box numbers and the path are always written. WriteSettings then appends the later keys
 * after them.
 */
#include "core/settings/settingsstore.h"

#include "core/base/utils.h"
#include "core/base/windowtexts.h"
#include "core/platform/inistore.h"

const char *const kProductEmail = "tamberlin@gleanfold.org";
const char *const kMakerName = "Tamberlin";

namespace {

const QString kSystem = QStringLiteral("SYSTEM");
const QString kSetup = QStringLiteral("SETUP");

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number at the start of the text, read as far as it can be continued:
// blanks first, then sign, digits, decimal point and exponent. No number is 0.
double leadingNumber(const QString &text)
{
    // Worked through: " 1.4abc" skips the blank, counts the digits 1 and 4 around the point, stops
    // at "a" and converts "1.4".
    qsizetype i = 0;
    const qsizetype size = text.size();
    while (i < size && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    const qsizetype start = i;
    if (i < size && (text[i] == u'+' || text[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    for (; i < size && isDigit(text[i]); ++i)
        ++digits;
    if (i < size && text[i] == u'.') {
        ++i;
        for (; i < size && isDigit(text[i]); ++i)
            ++digits;
    }
    // A sign or point with no digit, such as "-" or ".", reads as 0 before any exponent is looked
    // at.
    if (digits == 0)
        return 0;
    if (i < size && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < size && (text[j] == u'+' || text[j] == u'-'))
            ++j;
        // The exponent counts only when a digit follows the e and its sign: "2e" and "2e+" read as
        // 2, and "2e3" reads as 2000.
        if (j < size && isDigit(text[j])) {
            while (j < size && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    bool ok = false;
    const double value = text.mid(start, i - start).toDouble(&ok);
    return ok ? value : 0;
}

QString setupValue(const QString &file, const QString &key)
{
    return TrimAtNul(IniStore::read(file, kSetup, key));
}

// A size filter bound as kept: a whole number from 0 to 100000, else the
// first value, 100.
int filterBound(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    // " 250 " trims to 250 and is kept; "-5", "200000" and "abc" all give 100.
    return ok && value >= 0 && value <= kMaxFilterSize ? value : 100;
}

QList<IniStore::Value> allValues(const SettingsToSave &v)
{
    // This is the shared start of every write: the four SYSTEM entries, then the five check box
    // numbers and the path. A check box value of 2 is written as "2" and reads back as off.
    return {
        {kSystem, QStringLiteral("soft"), WindowTexts::productName()},
        {kSystem, QStringLiteral("ver"), WindowTexts::version()},
        {kSystem, QStringLiteral("email"), QString::fromLatin1(kProductEmail)},
        {kSystem, QStringLiteral("copyright"), QString::fromLatin1(kMakerName)},
        {kSetup, QStringLiteral("web_home"), QString::number(v.webHome)},
        {kSetup, QStringLiteral("cj_1"), QString::number(v.localMode)},
        {kSetup, QStringLiteral("cj_2"), QString::number(v.batchAll)},
        {kSetup, QStringLiteral("cj_3"), QString::number(v.compress)},
        {kSetup, QStringLiteral("cj_4"), QString::number(v.backup)},
        {kSetup, QStringLiteral("path"), v.path},
    };
}

} // namespace

bool IsOn(const QString &value)
{
    // Examples: "1" and "0.6" are on; "2", an empty value and a non-numeric value are off.
    return RoundHalfEven(leadingNumber(value)) == 1;
}

void WriteDefaultSettings(const QString &file, const QString &appPath)
{
    SettingsToSave defaults;
    // webHome, localMode and backup keep SettingsToSave's 0. The later keys such as deep and min_w
    // are not written at all.
    defaults.batchAll = 1;
    defaults.compress = 1;
    defaults.path = appPath;
    IniStore::write(file, allValues(defaults));
}

Settings ReadSettings(const QString &file)
{
    Settings settings;
    settings.webHome = IsOn(setupValue(file, QStringLiteral("web_home")));
    settings.localMode = IsOn(setupValue(file, QStringLiteral("cj_1")));
    settings.batchAll = IsOn(setupValue(file, QStringLiteral("cj_2")));
    settings.compress = IsOn(setupValue(file, QStringLiteral("cj_3")));
    settings.backup = IsOn(setupValue(file, QStringLiteral("cj_4")));
    settings.path = setupValue(file, QStringLiteral("path"));
    // This is compared exactly with "1", so a value like "1.0", which IsOn would count as on,
    // leaves deep, scroll and thumbs off.
    settings.deep = setupValue(file, QStringLiteral("deep")) == QLatin1String("1");
    settings.minWidth = filterBound(setupValue(file, QStringLiteral("min_w")));
    settings.minHeight = filterBound(setupValue(file, QStringLiteral("min_h")));
    settings.scroll = setupValue(file, QStringLiteral("scroll")) == QLatin1String("1");
    settings.thumbs = setupValue(file, QStringLiteral("thumbs")) == QLatin1String("1");
    return settings;
}

void WriteSettings(const QString &file, const SettingsToSave &values)
{
    // Keys that came later stand after the first ones; a first start writes
    // the first ones only.
    QList<IniStore::Value> all = allValues(values);
    // Booleans go out as "1" or "0", the only form ReadSettings takes as on.
    all.append(
        {kSetup, QStringLiteral("deep"), values.deep ? QStringLiteral("1") : QStringLiteral("0")});
    all.append({kSetup, QStringLiteral("min_w"), QString::number(values.minWidth)});
    all.append({kSetup, QStringLiteral("min_h"), QString::number(values.minHeight)});
    all.append({kSetup, QStringLiteral("scroll"),
                values.scroll ? QStringLiteral("1") : QStringLiteral("0")});
    all.append({kSetup, QStringLiteral("thumbs"),
                values.thumbs ? QStringLiteral("1") : QStringLiteral("0")});
    IniStore::write(file, all);
}
