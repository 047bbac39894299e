#pragma once

#include "core/platform/downloader.h"
#include "core/platform/downloadqueue.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <deque>
#include <memory>
#include <optional>

// Which thread owns what, and which calls may block: docs/threads.md.

// A picture fetched into the cache. Its file stays while anyone holds it,
// even once the cache has let it go.
class CachedFile
{
public:
    explicit CachedFile(QString path) : m_path(std::move(path)) {}
    ~CachedFile();
    CachedFile(const CachedFile &) = delete;
    CachedFile &operator=(const CachedFile &) = delete;
    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Remote pictures fetched once for the session, so that the thumbnails and
// a run that follows share one download. A picture counts as the same only
// for the same address, page and identity (cookies, User-Agent) presented
// to the server, as for a picture made ahead. Fetches go through the run's
// download queue and its limits; the asks of cells in view first, the rest
// in the order given. The folder is emptied when the cache starts and ends;
// past its bound in bytes, the pictures fetched first go first.
class PictureCache final : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kBytes = qint64(2) << 30;

    struct Key
    {
        QString address;
        QString page;
        DownloadContext context;
    };

    // This process's folder in the user's cache folder for the tool, ending
    // in "/"; folders of processes that have ended are removed.
    static QString sessionFolder();

    explicit PictureCache(const QString &folder, qint64 bytes = kBytes, QObject *parent = nullptr);
    ~PictureCache() override;

    // The queue the fetches go through; null stops them (the queue is
    // replaced). What was under way is asked for again on the next queue.
    void setQueue(DownloadQueue *queue);
    // The picture fetched for key, if it is held.
    std::shared_ptr<const CachedFile> find(const Key &key) const;
    bool failed(const Key &key) const;
    // Fetches key's picture unless it is held, failed or on its way: an
    // urgent ask before every other.
    void want(const Key &key, bool urgent);
    // Whether key's picture is being fetched now.
    bool underWay(const Key &key) const;
    // What a run does with key's picture: takes the file held; or, with
    // *fetching set, waits for the fetch under way rather than make it a
    // second time; or else fetches it itself, the cache's ask, if not yet
    // started, given up.
    std::shared_ptr<const CachedFile> claim(const Key &key, bool *fetching);
    // The asks not yet started are forgotten (the list was rebuilt).
    void forgetAsks();
    qint64 bytes() const { return m_bytes; }

signals:
    // A picture arrived or failed.
    void fetched();

private:
    struct Held
    {
        std::shared_ptr<const CachedFile> file;
        qint64 bytes = 0;
    };
    static QByteArray digest(const Key &key);
    bool fetching(const QByteArray &id) const;
    void pump();
    void collect();

    QString m_folder;
    qint64 m_limit;
    DownloadQueue *m_queue = nullptr;
    QHash<QByteArray, Held> m_held;
    std::deque<QByteArray> m_order; // of m_held, oldest first
    qint64 m_bytes = 0;
    QSet<QByteArray> m_failed;
    QList<Key> m_urgent; // newest first
    std::deque<Key> m_rest;
    QSet<QByteArray> m_asked; // in either list
    QHash<DownloadQueue::Id, std::pair<QByteArray, Key>> m_underWay;
};

// Copies a cached picture to path as a download would leave it: the whole
// file renamed into place, an older one kept on failure. 0, or
// CurlDownloader::LocalErrorBase + errno.
int PlaceCachedCopy(const CachedFile &file, const QString &path);
