#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class HttpServer;

// What the benchmarks share: photos to work on, the rival tools driven as
// processes, and medians over rounds.
namespace Bench {
// The far server's page and the local batch, alike in every benchmark.
constexpr int FarPictures = 48;
constexpr auto FarDelay = std::chrono::milliseconds(250);
constexpr int LocalPhotos = 12;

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
// aria2c -j 8 over the addresses of listFile into folder.
bool aria2(const QString &listFile, const QString &folder);

// The far server's page: FarPictures photos of 1600x1200 under /far/ on
// server, each answer FarDelay late, and the list of their addresses written
// to root + "far.txt" for the tools. False when the list cannot be written.
struct FarPage
{
    QStringList entries;
    QString listFile;
    qint64 bytes = 0; // of all the photos together
};
bool serveFarPage(HttpServer &server, const QString &root, FarPage *page);

struct LocalFigures
{
    double ours = 0;
    double loop = 0;
    double ratio = 0; // the median of the rounds' own
    bool ok = false;
};
// The local batch: photos of 4000x3000 written into root/photos/, then
// rounds that run ours (its copies beside the photos; it returns its time)
// and the loop (its copies into a folder of their own) in turn.
LocalFigures localRounds(const QString &root, int photos, int rounds,
                         const std::function<double(const QStringList &files)> &ours);
// False, with a line saying so, when one of the tools is not installed.
bool toolsInstalled(const QStringList &tools);

// The far rounds: ours stores into the folder it is given and returns its
// time, then aria2c fetches listFile's addresses and the loop makes copies.
struct FarFigures
{
    double ours = 0;
    double aria = 0;
    double loop = 0;
    double tools = 0;   // aria2c and the loop together
    double toTools = 0; // the medians of the rounds' own ratios
    double toAria = 0;
    bool ok = false;
};
FarFigures farRounds(const QString &root, const QString &listFile, int rounds,
                     const std::function<double(const QString &store)> &ours);
} // namespace Bench
