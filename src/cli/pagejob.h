#pragma once

#include "cli/commandline.h"
#include "core/collect/linkcandidates.h"
#include "core/collect/picturelist.h"
#include "core/harvest/documentsnapshot.h"
#include "core/imaging/sizeprobe.h"

#include <QObject>
#include <QSet>
#include <QTimer>

class BrowserPane;
class PictureCache;
class QWebEngineProfile;
class ScrollHarvest;

// One page of the collect command, from its load to its list: the page loads
// in a pane of its own, is harvested as the window harvests it (deep, with
// its links that may lead to a picture asked; scrolling), and its list loses
// the pictures known to be smaller than the bound. Sizes are known as the
// window knows them: from what the page loaded, and in the deep harvest from
// the servers too. Nothing here waits; the command looks at state() between
// events.
class PageJob final : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Loading,
        Harvesting,
        Ready,   // the list is final
        Failed,  // the page did not load
        TimedOut // nor complete in time
    };

    PageJob(const QString &address, const CollectOptions &options, QWebEngineProfile *profile);
    ~PageJob() override;

    State state() const { return m_state; }
    QString address() const { return m_address; }
    PictureList &list() { return m_list; }
    BrowserPane *pane() const { return m_pane; }
    // While the page loads, the pictures it shows so far are asked of cache,
    // so that they arrive alongside the browser's own loads rather than after
    // them.
    void prefetchInto(PictureCache *cache);

private:
    void onComplete(const DocumentSnapshot &document);
    void peek();
    void sized(const DocumentSnapshot &document);
    void askCandidates(const QStringList &links);
    void harvested();
    void ask(const QList<SizeProbe::Request> &requests);
    void onProbed(const QString &entry);
    void settle();

    QString m_address;
    const CollectOptions &m_options;
    BrowserPane *m_pane;
    PictureList m_list;
    ScrollHarvest *m_scroll = nullptr;
    SizeProbe m_probe;
    LinkCandidates m_candidates;
    QSet<QString> m_probing;
    bool m_harvested = false;
    QTimer m_timeout;
    PictureCache *m_prefetch = nullptr;
    QTimer m_peek;
    bool m_peeking = false;
    State m_state = State::Loading;
};
