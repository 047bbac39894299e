/*
 * Fills in the scripted download, which logs each request before answering from its table, and the
 * answer gate, which counts each arrival and then waits for open().
 */
#include "scripteddownload.h"

#include "core/platform/textfile.h"

#include <chrono>
#include <thread>

int ScriptedDownload::URLDownloadToFile(const QString &url, const QString &path,
                                        const DownloadContext &context)
{
    requests.append({url, path, context});
    const auto found = m_bodies.constFind(url);
    if (found == m_bodies.constEnd())
        return 1404;
    return WriteFileAtomically(path, *found) ? 0 : 2000;
}

void AnswerGate::pass()
{
    ++m_arrived;
    // 2000 waits of 10 ms give the 20 s limit.
    for (int i = 0; i < 2000 && !m_open; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!m_open)
        m_timedOut = true;
}

void AnswerGate::reset()
{
    m_open = false;
    m_arrived = 0;
    m_timedOut = false;
}
