#pragma once

#include "cli/commandline.h"
#include "core/collect/picturelist.h"
#include "core/harvest/documentsnapshot.h"
#include "core/imaging/sizeprobe.h"

#include <QObject>
#include <QSet>
#include <QTimer>

class BrowserPane;
class QWebEngineProfile;
class ScrollHarvest;

// One page of the collect command, from its load to its list: the page loads
// in a pane of its own, is harvested as the window harvests it (deep,
// scrolling), and its list loses the pictures known to be smaller than the
// bound. Nothing here waits; the command looks at state() between events.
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

private:
    void onComplete(const DocumentSnapshot &document);
    void sized(const DocumentSnapshot &document, int first);
    void harvested();
    void onProbed(const QString &entry);
    void filter();

    QString m_address;
    const CollectOptions &m_options;
    BrowserPane *m_pane;
    PictureList m_list;
    ScrollHarvest *m_scroll = nullptr;
    SizeProbe m_probe;
    QSet<QString> m_probing;
    QTimer m_timeout;
    State m_state = State::Loading;
};
