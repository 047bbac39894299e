#include "core/collect/collectlog.h"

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

bool CollectLog::open(const QString &path)
{
    close();
    m_file.setFileName(path);
    return m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void CollectLog::writeLine(const QString &line)
{
    if (!m_file.isOpen())
        return;
    // Names and addresses come from web pages and file systems: a CR, LF or
    // any other control character in them would break a line or fake one.
    QString text = line;
    for (QChar &c : text)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    // Flushed line by line so the record of a run survives a crash half-way.
    m_file.write(text.toUtf8() + "\r\n");
    m_file.flush();
}

void CollectLog::close()
{
    if (m_file.isOpen())
        m_file.close();
}
