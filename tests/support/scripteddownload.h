#pragma once

#include "core/platform/downloader.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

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
