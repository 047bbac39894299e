#pragma once

#include <QString>

// The tool's own folder, ending in "/": every file the tool keeps (settings,
// history, log, preview files, the placeholder picture) is named by appending
// to it. Start-up resolves it once and hands it to whoever needs it; tests
// point it at a temporary folder.
class ToolFolder
{
public:
    ToolFolder() = default;
    // executable: the program's own file, which nothing may write over
    // either (may be empty).
    explicit ToolFolder(const QString &folder, const QString &executable = QString());

    QString AppPath() const { return m_path; }
    QString file(const QString &name) const { return m_path + name; }
    QString settingsFile() const;    // info.ini
    QString historyFile() const;     // myurl.ini
    QString logFile() const;         // mylog.txt
    QString placeholderFile() const; // me.jpg

    // True when path names one of the tool's own files, whichever way it is
    // spelled ("./", "..", links): the settings, the history, the log, the
    // placeholder, the preview files and the executable. Downloads, captures
    // and compressions must never write them.
    bool isToolFile(const QString &path) const;

private:
    QString m_path;
    QString m_executable;
};

// The running program's tool folder, as ResolveAppPath finds it (the
// application's name must be set).
ToolFolder ThisProgramsToolFolder();

// The executable's folder when it is writable (a portable copy), else the
// per-user data folder, created on demand. Both end in "/".
QString ResolveAppPath(const QString &executableFolder, const QString &userDataFolder);
