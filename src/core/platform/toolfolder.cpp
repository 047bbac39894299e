#include "core/platform/toolfolder.h"

#include "core/base/utils.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <QDir>
#include <QFileInfo>

namespace {

// The path as the file system resolves it: links followed, "." and ".."
// gone. For a file that does not exist yet, its folder is resolved and its
// name appended; with no folder either, the cleaned absolute path.
QString resolvedPath(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = info.absoluteDir().canonicalPath();
    if (!folder.isEmpty())
        return QDir(folder).filePath(info.fileName());
    return QDir::cleanPath(info.absoluteFilePath());
}

} // namespace

ToolFolder::ToolFolder(const QString &folder, const QString &executable)
    : m_path(FolderWithSeparator(folder)), m_executable(executable)
{
}

bool ToolFolder::isToolFile(const QString &path) const
{
    if (path.isEmpty() || m_path.isEmpty())
        return false;
    const QString resolved = resolvedPath(path);
    if (!m_executable.isEmpty() && resolved == resolvedPath(m_executable))
        return true;
    const QFileInfo info(resolved);
    if (info.absolutePath() != resolvedPath(m_path))
        return false;
    const QString name = info.fileName();
    return name == QLatin1String("info.ini") || name == QLatin1String("myurl.ini") ||
           name == QLatin1String("mylog.txt") || name == QLatin1String("me.jpg") ||
           name.startsWith(QLatin1String("temp."));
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
        return FolderWithSeparator(executableFolder);
    // A system-wide install: keep the files per user. If even that folder
    // cannot be made, the files simply fail to open later, as on a full disk.
    QDir().mkpath(userDataFolder);
    return FolderWithSeparator(userDataFolder);
}

ToolFolder ThisProgramsToolFolder()
{
    return ToolFolder(
        ResolveAppPath(QCoreApplication::applicationDirPath(),
                       QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)),
        QCoreApplication::applicationFilePath());
}
