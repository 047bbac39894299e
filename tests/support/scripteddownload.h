#pragma once

#include "core/platform/downloader.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <atomic>

// A download service that answers from a table: an address it knows gets its
// bytes written whole to the target, any other address fails with 404 and
// leaves nothing behind. Every request is recorded with its context.
class ScriptedDownload final : public DownloadService
{
public:
    struct Request
    {
        QString url;
        QString path;
        DownloadContext context;
    };

    int URLDownloadToFile(const QString &url, const QString &path,
                          const DownloadContext &context = {}) override;

    void serve(const QString &url, const QByteArray &bytes) { m_bodies.insert(url, bytes); }
    QList<Request> requests;

private:
    QMap<QString, QByteArray> m_bodies;
};

// Holds a local server's answers back until the test lets them go (20 s at
// most), and counts the requests that reached it: a download the test can
// keep under way for as long as it needs.
class AnswerGate
{
public:
    // Called on the server's thread from a handler.
    void pass();
    void reset();
    void open() { m_open = true; }
    int arrived() const { return m_arrived; }
    // Whether an answer was let go only because the wait ran out.
    bool timedOut() const { return m_timedOut; }

private:
    std::atomic<bool> m_open{false};
    std::atomic<int> m_arrived{0};
    std::atomic<bool> m_timedOut{false};
};
