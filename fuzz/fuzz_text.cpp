// The decoder of the text files the tool keeps (UTF-8, or GBK line by line):
// any bytes decode, and every line survives. Neither encoding uses CR or LF
// inside a character, so the decoded text has the line breaks of the bytes.

#include "core/platform/textfile.h"
#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString text = DecodeLocalText(bytes);
    if (text.count(u'\n') != bytes.count('\n') || text.count(u'\r') != bytes.count('\r'))
        FuzzSupport::Fail("decoding lost or made a line break");
    return 0;
}
