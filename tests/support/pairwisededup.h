#pragma once

#include <QStringList>

// The pairwise duplicate removal that list controls classically run: keep
// entry i, drop every later entry equal to it, re-read the count after each
// removal. The hashed RemoveDuplicates must agree with it; the benchmark
// measures against it.
inline QStringList pairwiseRemoveDuplicates(QStringList list, int flag)
{
    const Qt::CaseSensitivity cs = flag == 0 ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (qsizetype i = 0; i < list.size() - 1; ++i) {
        const QString s = list[i];
        qsizetype j = i + 1;
        while (j < list.size()) {
            if (list[j].compare(s, cs) == 0)
                list.removeAt(j);
            else
                ++j;
        }
    }
    return list;
}
