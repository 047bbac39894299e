#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

// The program's commands. Without arguments, or with Qt's own options only
// (they all begin with "-"), the program opens its window; a first argument
// that is a word, --help or --version is the command line's.
bool IsCommandLine(int argc, char **argv);
// Parses, runs and returns the exit code.
int RunCommandLine(int argc, char **argv);

namespace ExitCode {
constexpr int Done = 0;       // every picture stored (and compressed when asked)
constexpr int SomeFailed = 1; // some picture or page failed
constexpr int Usage = 2;
constexpr int NoPage = 3; // no page could be loaded
} // namespace ExitCode

struct CollectOptions
{
    QString out; // the storage folder, ending in "/"
    bool deep = false;
    bool scroll = false;
    QSize minSize; // invalid: no bound
    bool compress = false;
    bool backup = false;
    bool list = false;
    QStringList addresses;
    int jobs = 1;
    int timeoutSeconds = 60;
    bool json = false;
};

struct CompressOptions
{
    bool backup = false;
    QStringList paths;
};
