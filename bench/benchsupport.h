#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// What the benchmarks share: photos to work on, the rival tools driven as
// processes, and medians over rounds.
namespace Bench {
// Coloured light, a few shapes and sensor grain, as a JPEG of quality 92.
QByteArray photo(int width, int height, quint32 seed);
double median(QList<double> values);
double seconds(const QElapsedTimer &timer);
// The time work took; ok turns false when it failed.
double timed(const std::function<bool()> &work, bool *ok);
// Runs a program to its end; true when it exited with 0.
bool run(const QString &program, const QStringList &arguments);
// The djpeg | cjpeg -quality 80 loop over every p*.jpg of from, one photo
// after the other, the copies into to as 压缩_<name>.
bool transcodeLoop(const QString &from, const QString &to);
int copiesIn(const QString &folder);
// False, with a line saying so, when one of the tools is not installed.
bool toolsInstalled(const QStringList &tools);
} // namespace Bench
