// The INI store reading a settings file of any content, then writing a value
// into it: for names the format can hold, the value must read back.
//
// Input: section, key and value as libFuzzer's backslash-ended strings, then
// the file's bytes.

#include "core/platform/inistore.h"
#include "fuzzsupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>

namespace {

QString text(const std::string &bytes)
{
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// A name that stands on its own line: not blank, no line break, no spaces a
// read would trim, nothing that ends the name or makes the line a section or
// a comment.
bool holdsName(const QString &name, bool key)
{
    if (name.isEmpty() || name != name.trimmed() || name.contains(u'\r') || name.contains(u'\n'))
        return false;
    if (key)
        return !name.contains(u'=') && !name.startsWith(u'[') && !name.startsWith(u';') &&
               !name.startsWith(u'#');
    return !name.contains(u']');
}

QString oneLine(QString value)
{
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value.trimmed();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString file = FuzzSupport::ScratchFile("info.ini");
    FuzzedDataProvider input(data, size);
    const QString section = text(input.ConsumeRandomLengthString(64));
    const QString key = text(input.ConsumeRandomLengthString(64));
    const QString value = text(input.ConsumeRandomLengthString(256));
    const std::string content = input.ConsumeRemainingBytesAsString();
    if (!FuzzSupport::WriteFile(file, reinterpret_cast<const uint8_t *>(content.data()),
                                content.size()))
        FuzzSupport::Fail("cannot write the scratch file");

    IniStore::read(file, section, key);
    IniStore::read(file, QStringLiteral("SYSTEM"), QStringLiteral("path"));
    if (!holdsName(section, false) || !holdsName(key, true))
        return 0;
    if (!IniStore::write(file, section, key, value))
        FuzzSupport::Fail("writing a value failed");
    const QString missing = QStringLiteral("\x01missing");
    if (IniStore::read(file, section, key, missing) != oneLine(value))
        FuzzSupport::Fail("the value written does not read back");
    return 0;
}
