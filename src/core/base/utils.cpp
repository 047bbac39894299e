#include "core/base/utils.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

// Integer division rounded to nearest, halves to the even neighbour. Floor
// division first, so negative counts and the whole qint64 range round the same
// way without going through a double.
qint64 divideHalfEven(qint64 value, qint64 divisor)
{
    qint64 quotient = value / divisor;
    qint64 remainder = value % divisor;
    if (remainder < 0) {
        --quotient;
        remainder += divisor;
    }
    if (2 * remainder > divisor || (2 * remainder == divisor && (quotient & 1)))
        ++quotient;
    return quotient;
}

} // namespace

void Delay(double seconds)
{
    if (!(seconds > 0))
        return;
    const double ms = std::min(seconds * 1000.0, double(std::numeric_limits<qint64>::max() / 2));
    QDeadlineTimer deadline(qint64(std::ceil(ms)), Qt::PreciseTimer);

    // Without an event loop on this thread there is nothing to keep responsive.
    if (!QThread::currentThread()->eventDispatcher()) {
        QThread::msleep(quint64(deadline.remainingTime()));
        return;
    }

    // Sleep in the event dispatcher instead of spinning: the timer makes sure
    // the wait for more events ends when the time is up.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        if (!wake.isActive())
            wake.start(int(std::min<qint64>(deadline.remainingTime(), 1 << 30)));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int CountOccurrences(const QString &text, const QString &needle)
{
    if (needle.isEmpty())
        throw std::invalid_argument("CountOccurrences: empty needle");
    int count = 0;
    for (qsizetype at = text.indexOf(needle); at >= 0;
         at = text.indexOf(needle, at + needle.size()))
        ++count;
    return count;
}

QList<qsizetype> RemoveDuplicatesKeep(const QStringList &entries, int flag)
{
    // Case folding makes "equal without regard to case" an equivalence, so
    // keeping the first of each folded key gives what comparing every pair
    // would, in linear time.
    const bool ignoreCase = flag == kCompareIgnoringCase;
    QSet<QString> seen;
    seen.reserve(entries.size());
    QList<qsizetype> keep;
    keep.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QString key = ignoreCase ? entries[i].toCaseFolded() : entries[i];
        if (seen.contains(key))
            continue;
        seen.insert(key);
        keep.append(i);
    }
    return keep;
}

QStringList RemoveDuplicates(const QStringList &entries, int flag)
{
    QStringList result;
    const QList<qsizetype> keep = RemoveDuplicatesKeep(entries, flag);
    result.reserve(keep.size());
    for (qsizetype i : keep)
        result.append(entries[i]);
    return result;
}

QString FormatSize(qint64 bytes)
{
    const qint64 kb = divideHalfEven(bytes, 1024);
    qint64 mb = 0;
    qint64 gb = 0;
    if (kb >= 1024) {
        mb = divideHalfEven(kb, 1024);
        if (mb >= 1024)
            gb = divideHalfEven(mb, 1024);
    }
    if (gb > 0)
        return QString::number(gb) + u"GB";
    if (mb > 0)
        return QString::number(mb) + u"MB";
    return QString::number(kb) + u"KB";
}

QString TrimAtNul(const QString &text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return nul < 0 ? text : text.left(nul);
}

qint64 RoundHalfEven(double value)
{
    if (std::isnan(value))
        return 0;
    // The default floating-point rounding mode is to nearest, halves to even.
    const double rounded = std::nearbyint(value);
    constexpr double limit = 9.2233720368547748e18; // 2^63
    if (rounded >= limit)
        return std::numeric_limits<qint64>::max();
    if (rounded < -limit)
        return std::numeric_limits<qint64>::min();
    return qint64(rounded);
}

bool IsWebAddress(const QString &text)
{
    const QString scheme = QUrl(text).scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString FolderWithSeparator(const QString &folder)
{
    if (folder.isEmpty() || folder.endsWith(u'/'))
        return folder;
    return folder + u'/';
}

QString ExtensionKey(const QString &pathOrAddress)
{
    return pathOrAddress.right(3).toLower();
}

QString NumberedName(const QString &name, int n)
{
    const qsizetype query = name.indexOf(u'?');
    const qsizetype end = query < 0 ? name.size() : query;
    const qsizetype dot = name.lastIndexOf(u'.', end - 1);
    const qsizetype at = dot < 0 ? end : dot;
    return name.left(at) + QStringLiteral(" (%1)").arg(n) + name.mid(at);
}
