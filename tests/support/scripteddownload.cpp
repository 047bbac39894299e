#include "scripteddownload.h"

#include "core/platform/textfile.h"

int ScriptedDownload::URLDownloadToFile(const QString &url, const QString &path,
                                        const DownloadContext &context)
{
    requests.append({url, path, context});
    const auto found = m_bodies.constFind(url);
    if (found == m_bodies.constEnd())
        return 1404;
    return WriteFileAtomically(path, *found) ? 0 : 2000;
}
