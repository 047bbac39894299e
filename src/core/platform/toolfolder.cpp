#include "core/platform/toolfolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString withTrailingSlash(const QString &folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

} // namespace

ToolFolder::ToolFolder(const QString &folder)
    : m_path(folder.isEmpty() ? QString() : withTrailingSlash(folder))
{
}

QString ToolFolder::settingsFile() const
{
    return file(QStringLiteral("info.ini"));
}

QString ToolFolder::historyFile() const
{
    return file(QStringLiteral("myurl.ini"));
}

QString ToolFolder::logFile() const
{
    return file(QStringLiteral("mylog.txt"));
}

QString ToolFolder::placeholderFile() const
{
    return file(QStringLiteral("me.jpg"));
}

QString ResolveAppPath(const QString &executableFolder, const QString &userDataFolder)
{
    const QFileInfo exe(executableFolder);
    if (!executableFolder.isEmpty() && exe.isDir() && exe.isWritable())
        return withTrailingSlash(executableFolder);
    // A system-wide install: keep the files per user. If even that folder
    // cannot be made, the files simply fail to open later, as on a full disk.
    QDir().mkpath(userDataFolder);
    return withTrailingSlash(userDataFolder);
}
