/*
 * Makes thumbnails on a pool of the store's own threads and keeps them in a bounded cache. lookup
 * queues an ask, newest first, and calls startNext. startNext hands each ask whose file locate
 * resolves to a free worker, then fills any idle workers from the ahead list. Each worker posts
 * its result back to the store's thread, where finished records it as held or broken, emits
 * changed and starts the next.
 */
#include "core/collect/thumbnailstore.h"

#include "core/imaging/thumbnail.h"

#include <QThread>

ThumbnailStore::ThumbnailStore(QObject *parent) : QObject(parent)
{
    // idealThreadCount may report 0 or less, so the pool always keeps at least one worker.
    m_workers.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    m_locate = [](const QString &entry) {
        return Source{entry.trimmed(), false};
    };
}

ThumbnailStore::~ThumbnailStore()
{
    // A result posted after this is dropped with the store's events.
    m_workers.clear();
    m_workers.waitForDone();
}

void ThumbnailStore::setLocate(Locate locate)
{
    m_locate = std::move(locate);
    // Held and broken results came from the old locate function, so they cannot stand.
    clear();
}

ThumbnailStore::State ThumbnailStore::lookup(const QString &entry, QImage *image)
{
    if (const QImage *held = m_held.object(entry)) {
        *image = *held;
        return State::Ready;
    }
    if (m_broken.contains(entry))
        return State::Broken;
    if (!m_underWay.contains(entry)) {
        // Removing the entry first keeps one copy of it: an ask repeated while it waits moves to
        // the front instead of being listed twice.
        m_waiting.removeOne(entry);
        m_waiting.prepend(entry);
        if (m_waiting.size() > kWaiting)
            m_waiting.removeLast();
        startNext();
    }
    return State::Waiting;
}

void ThumbnailStore::sourcesChanged()
{
    startNext();
}

void ThumbnailStore::setAhead(QStringList entries)
{
    m_ahead = std::move(entries);
    startNext();
}

void ThumbnailStore::clear()
{
    // Workers still running carry the old generation, and finished drops whatever they return.
    ++m_generation;
    m_held.clear();
    m_broken.clear();
    m_waiting.clear();
    m_ahead.clear();
    m_underWay.clear();
}

void ThumbnailStore::startNext()
{
    // Each worker makes one thumbnail at a time; an ask whose file is still
    // being fetched stays waiting and is passed over until it arrives.
    for (qsizetype i = 0; i < m_waiting.size() && m_underWay.size() < m_workers.maxThreadCount();) {
        const QString entry = m_waiting.at(i);
        const Source source = m_locate(entry);
        if (source.failed) {
            m_waiting.removeAt(i);
            m_broken.insert(entry);
            emit changed(entry);
            continue;
        }
        if (!source.file) {
            ++i;
            continue;
        }
        m_waiting.removeAt(i);
        start(entry, *source.file);
    }
    // Then what lies ahead of the view, while a worker is free.
    while (!m_ahead.isEmpty() && m_underWay.size() < m_workers.maxThreadCount()) {
        const QString entry = m_ahead.takeFirst();
        if (m_held.contains(entry) || m_broken.contains(entry) || m_underWay.contains(entry))
            continue;
        if (const Source source = m_locate(entry); source.file)
            start(entry, *source.file);
    }
}

void ThumbnailStore::start(const QString &entry, const QString &file)
{
    m_underWay.insert(entry);
    // The generation is captured now, so a clear before the thumbnail is done makes finished
    // ignore it.
    m_workers.start([this, generation = m_generation, entry, file] {
        const QImage thumbnail = MakeThumbnail(file);
        QMetaObject::invokeMethod(
            this, [=, this] { finished(generation, entry, thumbnail); }, Qt::QueuedConnection);
    });
}

void ThumbnailStore::finished(quint64 generation, const QString &entry, const QImage &thumbnail)
{
    // clear has already emptied m_underWay, so a stale result must leave all state alone.
    if (generation != m_generation)
        return;
    m_underWay.remove(entry);
    if (thumbnail.isNull())
        m_broken.insert(entry);
    else
        m_held.insert(entry, new QImage(thumbnail));
    emit changed(entry);
    startNext();
}
