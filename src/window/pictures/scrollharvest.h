#pragma once

#include "window/address/webbrowser.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class PictureList;

// Scrolls the page shown in the pane down, a screen at a time, for feeds that
// load more pictures as they are scrolled (or drop the ones scrolled past):
// after each step, once the page has gone quiet, whatever it shows that the
// list lacks joins the list. Nothing here waits: each step goes on when the
// page answers, so the window stays free throughout.
class ScrollHarvest final : public QObject
{
    Q_OBJECT

public:
    // harvest: the picture links of a snapshot, as the list is filled.
    using Harvest = std::function<QStringList(const DocumentSnapshot &)>;

    ScrollHarvest(WebBrowser *browser, PictureList &list, Harvest harvest,
                  QObject *parent = nullptr);

    // Begins at the page's current place; a scroll under way ends first.
    void start();
    // Ends a scroll under way: the caption counts as usual and the page goes
    // back to its top. Returns whether one was under way.
    bool stop();
    bool isActive() const { return m_active; }
    // How long one scroll may go on at most.
    void setBounds(int steps, int milliseconds);

signals:
    // The entries from row first on came from document (first == the count
    // when none did).
    void pageRead(const DocumentSnapshot &document, int first);
    void finished();

private:
    void step();
    void onScrolled(const QVariant &result);
    void onQuiet();
    void onRead(const DocumentSnapshot &document);
    void end(bool listKept);
    // The page's answer reaches handler only while the scroll it was asked
    // for is still the one under way.
    template <typename Value>
    std::function<void(const Value &)> guarded(void (ScrollHarvest::*handler)(const Value &))
    {
        return [self = QPointer<ScrollHarvest>(this), generation = m_generation,
                handler](const Value &value) {
            if (self && self->m_active && self->m_generation == generation)
                (self->*handler)(value);
        };
    }

    QPointer<WebBrowser> m_browser;
    PictureList &m_list;
    Harvest m_harvest;
    QTimer m_quiet;    // restarted by every request the page starts
    QTimer m_waitCap;  // a page that never goes quiet is read all the same
    QTimer m_deadline; // the whole scroll
    int m_maxSteps = 300;
    int m_steps = 0;
    int m_unchanged = 0; // waits at the bottom that the page did not grow over
    double m_lastHeight = -1;
    quint64 m_generation = 0;
    bool m_active = false;
    bool m_waiting = false;
};
