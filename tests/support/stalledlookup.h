#pragma once

#include <QByteArray>

#include <chrono>

// A name server that never answers, for the hosts under kStalledDomain: the
// process's getaddrinfo holds every lookup of such a name until release()
// (or the hold runs out), then reports it failed; every other name is looked up as
// usual. libcurl looks names up on threads of its own, so whoever gives up a
// transfer during its lookup and waits for that thread is held here.
namespace StalledLookup {

constexpr char kStalledDomain[] = ".stalled.test";

// A host name whose lookup never answers.
QByteArray host(int n);
// Lookups of such names begun since the process started.
int begun();
// Lookups that ended because their hold ran out, not by release(): someone
// waited for a lookup that whoever started it had given up.
int ranOut();
// Lets every held lookup, and any that begins from now on, fail at once.
void release();
// Holds lookups again from now on, each for at most hold.
void rearm(std::chrono::milliseconds hold = std::chrono::minutes(1));

} // namespace StalledLookup
