#include "core/platform/textfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>

#include <unistd.h>

QString DecodeLocalText(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;

    // Files carried over from a Chinese Windows system are GBK, and a file
    // edited since may mix both: each line is read as UTF-8 when it is valid
    // UTF-8, else as GBK. Should this Qt build lack the codec, the UTF-8
    // reading with replacement characters keeps every valid part of the text.
    QStringDecoder gbk("GBK");
    if (!gbk.isValid())
        return text;
    text.clear();
    text.reserve(bytes.size());
    qsizetype start = 0;
    while (start < bytes.size()) {
        // A line ends after LF, or after a CR that no LF follows.
        qsizetype end = start;
        while (end < bytes.size() && bytes[end] != '\n' &&
               !(bytes[end] == '\r' && (end + 1 == bytes.size() || bytes[end + 1] != '\n')))
            ++end;
        end = std::min(end + 1, bytes.size());
        const QByteArrayView line(bytes.constData() + start, end - start);
        QStringDecoder lineUtf8(QStringConverter::Utf8);
        const QString decoded = lineUtf8(line);
        // Each line on its own: a byte cut short at its end is never
        // swallowed into the next line.
        QStringDecoder lineGbk("GBK", QStringConverter::Flag::Stateless);
        text += lineUtf8.hasError() ? QString(lineGbk(line)) : decoded;
        start = end;
    }
    return text;
}

bool ReadTextLines(const QString &path, QStringList &lines)
{
    lines.clear();
    if (!QFileInfo(path).isFile())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;

    const QString text = DecodeLocalText(bytes);
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return true;
}

bool WriteFileAtomically(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes beside the target and renames on commit; without a
    // commit (or when it fails) it removes its temporary file again.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

QByteArray EncodeLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}

bool FileExists(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

qint64 FileLength(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isFile() ? info.size() : -1;
}

int WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        data += n;
        size -= size_t(n);
    }
    return 0;
}
