#pragma once

#include <QCache>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <optional>

// Which thread owns what, and which calls may block: docs/threads.md.

// The thumbnails of the picture list's entries, made on threads of the
// store's own and held for the window to paint. Only what is asked for is
// made, the newest asks first: the cells painted now come before those that
// scrolled away. At most kHeld thumbnails are held; one let go is made again
// when it is asked for again.
class ThumbnailStore final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kHeld = 2000;
    // Asks waiting beyond this many are forgotten, the oldest first: they
    // belong to cells long scrolled past.
    static constexpr int kWaiting = 512;

    enum class State
    {
        Waiting, // not made yet
        Ready,
        Broken // its file cannot be fetched or decoded
    };

    // Where an entry's file stands: a file to decode, still on its way (none,
    // not failed), or failed (an empty path).
    struct Source
    {
        std::optional<QString> file;
        bool failed = false;
    };
    using Locate = std::function<Source(const QString &entry)>;

    explicit ThumbnailStore(QObject *parent = nullptr);
    // Waits for the thumbnails under way, one decode each at most.
    ~ThumbnailStore() override;

    // How an entry's file is found; local entries are their own file.
    void setLocate(Locate locate);
    // The thumbnail when held; otherwise asks for it.
    State lookup(const QString &entry, QImage *image);
    // Files have arrived or failed: the asks that waited for them go on.
    void sourcesChanged();
    // Entries to make, in order, while no ask waits: the cells just past the
    // view, so that scrolling finds them made and no worker idles meanwhile.
    // Only entries whose file is at hand belong here. Replaces the last list.
    void setAhead(QStringList entries);
    // The list was rebuilt: everything held, failed or asked for goes.
    void clear();
    int held() const { return int(m_held.size()); }

signals:
    // The thumbnail of entry is ready or broken: its cell is painted again.
    void changed(const QString &entry);

private:
    void startNext();
    void start(const QString &entry, const QString &file);
    void finished(quint64 generation, const QString &entry, const QImage &thumbnail);

    Locate m_locate;
    QCache<QString, QImage> m_held{kHeld};
    QSet<QString> m_broken;
    QStringList m_waiting; // newest first
    QStringList m_ahead;
    QSet<QString> m_underWay;
    QThreadPool m_workers;
    quint64 m_generation = 0;
};
