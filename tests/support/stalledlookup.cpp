#include "stalledlookup.h"

#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <netdb.h>

namespace {

std::mutex g_mutex;
std::condition_variable g_released;
bool g_open = false;
int g_begun = 0;
int g_ranOut = 0;
std::chrono::milliseconds g_hold = std::chrono::minutes(1);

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
        std::unique_lock lock(g_mutex);
        ++g_begun;
        if (!g_released.wait_for(lock, g_hold, [] { return g_open; }))
            ++g_ranOut;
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
    std::lock_guard lock(g_mutex);
    return g_begun;
}

int ranOut()
{
    std::lock_guard lock(g_mutex);
    return g_ranOut;
}

void release()
{
    {
        std::lock_guard lock(g_mutex);
        g_open = true;
    }
    g_released.notify_all();
}

void rearm(std::chrono::milliseconds hold)
{
    std::lock_guard lock(g_mutex);
    g_open = false;
    g_hold = hold;
}

} // namespace StalledLookup
