#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>

// The text of each kind of line in mylog.txt.
namespace LogLine {
QString dateTime(const QDateTime &when); // 2018/3/6 14:03:21, 2018/3/6 9:05:07
QString remoteStart(const QDateTime &when);
QString localStart(const QDateTime &when);
QString remoteEnd(const QDateTime &when);
QString localEnd(const QDateTime &when);
QString downloadSuccess(const QString &address, const QString &filePath);
QString downloadFailure(const QString &address);
QString compressionSuccess(const QString &filePath, const QString &sizeBefore,
                           const QString &sizeAfter);
QString compressionFailure(const QString &filePath);
} // namespace LogLine

// The collection log, opened for appending once per run. A log that cannot be
// opened drops its lines silently; the run goes on.
class CollectLog
{
public:
    bool open(const QString &path);
    // UTF-8 text and CR LF, flushed; control characters become blanks.
    void writeLine(const QString &line);
    void close();
    bool isOpen() const { return m_file.isOpen(); }

private:
    QFile m_file;
};
