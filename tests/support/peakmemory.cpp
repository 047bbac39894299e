/*
 * Reads this process's peak resident set size through getrusage().
 */
#include "peakmemory.h"

#include <sys/resource.h>

qint64 PeakResidentKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
