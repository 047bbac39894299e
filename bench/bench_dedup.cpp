// Removing duplicate picture links: the hashed RemoveDuplicates against the
// pairwise loop that list controls classically run, which grows with the
// square of the list.
#include "core/base/utils.h"
#include "pairwisededup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Page links as a gallery page yields them: a quarter distinct, each address
// repeated in several letter-case variants, shuffled.
QStringList makeLinks(int count, quint32 seed)
{
    // Every list from one seed is the same on each run, so timings and kept counts can be compared
    // across builds.
    QRandomGenerator random(seed);
    QStringList links;
    links.reserve(count);
    // One address in four is distinct: for 5000 links, n is drawn from 1250 numbers, so each
    // address appears about four times on average.
    const int distinct = count / 4;
    for (int i = 0; i < count; ++i) {
        const int n = random.bounded(distinct);
        // n % 97 spreads the addresses over 97 folder names, while n itself keeps each address
        // apart.
        QString link = u"http://img.example.com/gallery/%1/Photo_%2.jpg"_s.arg(n % 97).arg(n);
        for (qsizetype c = 0; c < link.size(); ++c) {
            // About one character in eight has its case flipped, so copies of one address usually
            // differ only in letter case and count as duplicates only under a case-insensitive
            // comparison.
            if (random.bounded(8) == 0)
                link[c] = link[c].isUpper() ? link[c].toLower() : link[c].toUpper();
        }
        links.append(link);
    }
    return links;
}

template <typename F> double seconds(F &&run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int small = 5000;
    const int large = 50000;

    const QStringList smallLinks = makeLinks(small, 1);
    const QStringList largeLinks = makeLinks(large, 2);

    QStringList fastSmall, slowSmall, fastLarge;
    const double fastSmallTime = seconds([&] { fastSmall = RemoveDuplicates(smallLinks, 0); });
    const double slowSmallTime =
        seconds([&] { slowSmall = pairwiseRemoveDuplicates(smallLinks, 0); });
    const double fastLargeTime = seconds([&] { fastLarge = RemoveDuplicates(largeLinks, 0); });
    // Pairwise work grows with the square of the count, so the large list's time is estimated
    // rather than run: scale is 10, and 0.5 s at 5000 links becomes about 50 s at 50000.
    const double scale = double(large) / small;
    const double slowLargeEstimate = slowSmallTime * scale * scale;

    // The results must match element for element, order included; only the small lists are
    // checked, since the large pairwise result is never computed.
    if (fastSmall != slowSmall) {
        std::fprintf(stderr, "results differ: %lld kept against %lld\n",
                     static_cast<long long>(fastSmall.size()),
                     static_cast<long long>(slowSmall.size()));
        return 1;
    }

    std::printf("RemoveDuplicates, flag 0 (case-insensitive)\n");
    std::printf("  %6d links: hashed %8.4f s, pairwise %8.4f s, ratio %.0fx (%lld kept)\n", small,
                fastSmallTime, slowSmallTime, slowSmallTime / fastSmallTime,
                static_cast<long long>(fastSmall.size()));
    std::printf("  %6d links: hashed %8.4f s, pairwise ~%7.2f s (extrapolated), ratio ~%.0fx "
                "(%lld kept)\n",
                large, fastLargeTime, slowLargeEstimate, slowLargeEstimate / fastLargeTime,
                static_cast<long long>(fastLarge.size()));
    // The pass mark is 0.25 s, well inside the stated 1 s.
    std::printf("  goal: %d links well under 1 s: %s\n", large,
                fastLargeTime < 0.25 ? "met" : "MISSED");
    return 0;
}
