#include "core/collect/collectlog.h"

#include "core/platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogLine {

QString dateTime(const QDateTime &when)
{
    const QDate date = when.date();
    return QString::number(date.year()) + u'/' + QString::number(date.month()) + u'/' +
           QString::number(date.day()) + u' ' + when.time().toString(QStringLiteral("H:mm:ss"));
}

QString remoteStart(const QDateTime &when)
{
    return u"[采集图片开始]-" + dateTime(when);
}

QString localStart(const QDateTime &when)
{
    return u"[压缩图片开始]-" + dateTime(when);
}

QString remoteEnd(const QDateTime &when)
{
    return u"[采集图片结束]-" + dateTime(when);
}

QString localEnd(const QDateTime &when)
{
    return u"[压缩图片结束]-" + dateTime(when);
}

QString downloadSuccess(const QString &address, const QString &filePath)
{
    return u"采集：" + address.trimmed() + u" 保存：" + filePath + u" 下载成功！";
}

QString downloadFailure(const QString &address)
{
    return u"采集：" + address.trimmed() + u" 下载失败！";
}

QString compressionSuccess(const QString &filePath, const QString &sizeBefore,
                           const QString &sizeAfter)
{
    return u"压缩：" + filePath + u" 成功！[原大小：" + sizeBefore + u"，现大小：" + sizeAfter +
           u']';
}

QString compressionFailure(const QString &filePath)
{
    return u"压缩：" + filePath + u" 失败！";
}

} // namespace LogLine

namespace {

constexpr char kJournalInfix[] = ".journal.";

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, n);
        at += n;
    }
}

bool lockNow(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

void lockWaiting(int fd)
{
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

// With the log's lock held: the journals of writers that died go in first,
// each whole, in the order the folder lists them.
void recoverJournals(int logFd, const QString &logPath)
{
    const QFileInfo log(logPath);
    const QDir folder = log.dir();
    const QStringList names = folder.entryList(
        {log.fileName() + QLatin1String(kJournalInfix) + u'*'}, QDir::Files | QDir::Hidden);
    for (const QString &name : names) {
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        // A live writer holds its journal's lock; and a journal that another
        // recovery removed between our open and our lock is not ours to add.
        struct stat opened, named;
        if (lockNow(fd) && ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
            opened.st_ino == named.st_ino && opened.st_dev == named.st_dev) {
            const QByteArray block = readAll(fd);
            if (WriteAll(logFd, block.constData(), size_t(block.size())) == 0)
                ::unlink(path.constData());
        }
        ::close(fd);
    }
}

// With the log's lock held: the block goes in whole, then its journal goes.
void appendJournal(int logFd, const QString &logPath, int journalFd, const QString &journalPath)
{
    recoverJournals(logFd, logPath);
    const QByteArray block = readAll(journalFd);
    // A journal that could not be added stays for a later recovery.
    if (WriteAll(logFd, block.constData(), size_t(block.size())) == 0)
        ::unlink(QFile::encodeName(journalPath).constData());
    ::flock(logFd, LOCK_UN);
    ::close(journalFd);
    ::close(logFd);
}

struct PendingBlock
{
    int log;
    QString logPath;
    int journal;
    QString journalPath;
};

// Blocks whose log was busy at close, appended in the order they closed by
// one thread that lives while there are any. Never destroyed: the thread
// may still wait on a lock while the process ends.
struct Appender
{
    std::mutex mutex;
    std::condition_variable idle;
    std::deque<PendingBlock> queue;
    bool running = false;

    static Appender &get()
    {
        static auto *appender = new Appender;
        return *appender;
    }

    void push(PendingBlock block)
    {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(block));
        if (running)
            return;
        running = true;
        std::thread([this] { work(); }).detach();
    }

    void work()
    {
        std::unique_lock lock(mutex);
        while (!queue.empty()) {
            const PendingBlock block = queue.front();
            lock.unlock();
            lockWaiting(block.log);
            appendJournal(block.log, block.logPath, block.journal, block.journalPath);
            lock.lock();
            queue.pop_front();
        }
        running = false;
        idle.notify_all();
    }

    bool busy()
    {
        std::lock_guard lock(mutex);
        return running;
    }
};

// A new journal beside the log, already locked when it takes its name, so no
// recovery ever sees it unlocked.
int createJournal(const QString &logPath, QString &journalPath)
{
    QByteArray draft = QFile::encodeName(logPath) + ".new.XXXXXX";
    const int fd = ::mkostemp(draft.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    const QByteArray suffix = draft.right(6);
    const QByteArray named =
        QFile::encodeName(logPath) + kJournalInfix + QByteArray::number(::getpid()) + '.' + suffix;
    if (!lockNow(fd) || ::rename(draft.constData(), named.constData()) != 0) {
        ::unlink(draft.constData());
        ::close(fd);
        return -1;
    }
    journalPath = QFile::decodeName(named);
    return fd;
}

} // namespace

CollectLog::~CollectLog()
{
    close();
}

bool CollectLog::open(const QString &path, Hold hold)
{
    close();
    m_logPath = path;
    const QByteArray name = QFile::encodeName(path);
    m_log = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_log < 0)
        return false;
    struct stat info;
    if (::fstat(m_log, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(m_log);
        m_log = -1;
        return false;
    }
    if (hold == Hold::WhenFree && lockNow(m_log)) {
        recoverJournals(m_log, m_logPath);
        return true;
    }
    m_journal = createJournal(path, m_journalPath);
    if (m_journal < 0) {
        // No journal to be had (a full disk): the block still reaches the
        // log whole, the caller then waiting for the lock.
        lockWaiting(m_log);
        recoverJournals(m_log, m_logPath);
    }
    return true;
}

void CollectLog::writeLine(const QString &line)
{
    if (m_log < 0)
        return;
    // Names and addresses come from web pages and file systems: a CR, LF or
    // any other control character in them would break a line or fake one.
    QString text = line;
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    // Written through at once so the record of a run survives a crash half-way.
    const QByteArray bytes = text.toUtf8() + "\r\n";
    WriteAll(m_journal >= 0 ? m_journal : m_log, bytes.constData(), size_t(bytes.size()));
}

void CollectLog::close()
{
    if (m_log < 0)
        return;
    if (m_journal < 0) {
        ::flock(m_log, LOCK_UN);
        ::close(m_log);
    } else {
        Appender &appender = Appender::get();
        // Blocks of one process keep their order: while older ones wait,
        // this one waits behind them.
        if (!appender.busy() && lockNow(m_log))
            appendJournal(m_log, m_logPath, m_journal, m_journalPath);
        else
            appender.push({m_log, m_logPath, m_journal, m_journalPath});
    }
    m_log = -1;
    m_journal = -1;
    m_journalPath.clear();
}

void CollectLog::waitForAppends()
{
    Appender &appender = Appender::get();
    std::unique_lock lock(appender.mutex);
    appender.idle.wait(lock, [&] { return !appender.running; });
}
