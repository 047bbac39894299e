#pragma once

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <deque>
#include <memory>

class QEvent;

// Holds the user's input back while a handler waits for the page, and hands
// it on in the order it came once the wait is over. A busy window may keep
// input waiting, never lose it; but input handled during the wait would start
// a second handler inside the first.
//
// What the window system sends reaches a window first, and the window hands
// it to its widgets: input is held there, so a replayed click finds the
// widget under it and a replayed key the widget with the focus when it is
// handed on. Shortcuts are matched as a key comes, and the shortcut event
// that results is held in its place among the rest. A modal window opened
// after the input came (a question the handler asks once its wait is over)
// would swallow what is meant for the window behind it: that input waits
// until the modal window is gone, and the modal window takes its own input.
class HeldInput final : public QObject
{
public:
    explicit HeldInput(QObject *parent = nullptr);
    ~HeldInput() override;

    // Waits may nest; input is handed on once the outermost one is over.
    void beginWait();
    void endWait();
    // Nobody is left to take what is held (the window is closing).
    void drop();

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override;

private:
    // Where a mouse or wheel event happened.
    struct Place
    {
        QPointF position, scenePosition, globalPosition;
    };
    struct Held
    {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
        Place place;
    };

    static Place placeOf(const QEvent *event);
    static void restorePlace(QEvent *event, const Place &place);

    bool holding() const { return m_waits > 0 || !m_held.empty(); }
    bool nextIsBlocked() const;
    void setFiltering(bool on);
    void scheduleDelivery();
    void deliverNext();

    std::deque<Held> m_held;
    QList<const QEvent *> m_delivering; // handed on now: they pass
    int m_waits = 0;
    bool m_filtering = false;
    bool m_scheduled = false;
};
