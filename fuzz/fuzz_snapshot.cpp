// The document snapshot parsed from whatever the page's script returned, and
// everything the tool derives from it. A file name made from the title must
// never leave the storage folder; picture links are never blank.

#include "core/harvest/documentsnapshot.h"
#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const DocumentSnapshot snapshot = DocumentSnapshot::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (const QStringList &links : {PictureLinks(snapshot), DeepPictureLinks(snapshot)}) {
        for (const QString &link : links) {
            if (link.isEmpty() || link.endsWith(u'/') || link.startsWith(u' ') ||
                link.endsWith(u' '))
                FuzzSupport::Fail("a picture link that is blank, a folder or untrimmed");
        }
    }
    CapturedText(snapshot);
    ElementHrefs(snapshot, QLatin1String("a"));
    const QString title = CleanedTitle(snapshot.title);
    if (title.isEmpty() && !snapshot.title.trimmed().isEmpty())
        return 0; // a title of punctuation only: nothing of it is left
    for (QChar c : title) {
        if (c.unicode() < 128 && !c.isLetterOrNumber())
            FuzzSupport::Fail("a cleaned title keeps an ASCII character that is no letter or "
                              "digit");
    }
    return 0;
}
