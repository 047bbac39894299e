#include "stalledlookup.h"

#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace {

struct Lookups
{
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    int begun = 0;
    int ranOut = 0;
    std::chrono::milliseconds hold = std::chrono::minutes(1);
};

// Never destroyed: lookups may still be held when the process exits, and
// destroying a condition variable waits for those who wait on it.
Lookups &lookups()
{
    static auto *state = new Lookups;
    return *state;
}

bool stalled(const char *node)
{
    return node && QByteArray(node).endsWith(StalledLookup::kStalledDomain);
}

} // namespace

// Found before the C library's by libcurl's resolver threads, as the test
// executable links this file.
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
{
    if (stalled(node)) {
        Lookups &l = lookups();
        std::unique_lock lock(l.mutex);
        ++l.begun;
        if (!l.released.wait_for(lock, l.hold, [&l] { return l.open; }))
            ++l.ranOut;
        return EAI_AGAIN;
    }
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}

namespace StalledLookup {

QByteArray host(int n)
{
    return QByteArray("host").append(QByteArray::number(n)).append(kStalledDomain);
}

int begun()
{
    std::lock_guard lock(lookups().mutex);
    return lookups().begun;
}

int ranOut()
{
    std::lock_guard lock(lookups().mutex);
    return lookups().ranOut;
}

void release()
{
    {
        std::lock_guard lock(lookups().mutex);
        lookups().open = true;
    }
    lookups().released.notify_all();
}

void rearm(std::chrono::milliseconds hold)
{
    std::lock_guard lock(lookups().mutex);
    lookups().open = false;
    lookups().hold = hold;
}

} // namespace StalledLookup
