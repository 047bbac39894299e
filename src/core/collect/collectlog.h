#pragma once

#include <QDateTime>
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

// The collection log, opened for appending once per block. A log that cannot
// be opened drops its lines silently; the run goes on.
//
// Several writers share one log: the window and any number of command-line
// processes, each writing one block per run or page. Blocks never interleave,
// and nobody waits long for anybody:
// - A writer that finds the log free (flock taken at once) holds it for its
//   block and writes straight into it, line by line, so a crash half-way
//   keeps what was written. That is the window's usual case.
// - Otherwise, and always for the command line (whose processes run side by
//   side), the block goes line by line into a journal of its own beside the
//   log ("mylog.txt.journal.*", locked by its writer while it lives). At
//   close the journal is appended whole under the log's lock: at once when
//   the lock is free, else by a short-lived thread that waits for it, so the
//   window's thread never waits for another process. The lock is then held
//   for one write, so parallel processes never serialise their runs on it.
// - A journal whose lock can be taken belongs to a writer that died: whoever
//   next holds the log's lock appends it first and removes it.
class CollectLog
{
public:
    enum class Hold
    {
        WhenFree, // hold the log for the block when it is free, else journal
        Never     // always journal (writers that run side by side)
    };

    CollectLog() = default;
    CollectLog(const CollectLog &) = delete;
    CollectLog &operator=(const CollectLog &) = delete;
    ~CollectLog();

    bool open(const QString &path, Hold hold = Hold::WhenFree);
    // UTF-8 text and CR LF, flushed; control characters become blanks.
    void writeLine(const QString &line);
    // Never waits for another writer (see above).
    void close();
    bool isOpen() const { return m_log >= 0; }

    // Until every block of this process that waited for the lock is in its
    // log: a process that ends sooner leaves its journal for recovery.
    static void waitForAppends();

private:
    int m_log = -1;     // the log, for appending
    int m_journal = -1; // the block's journal while the log is not held
    QString m_logPath;
    QString m_journalPath;
};
