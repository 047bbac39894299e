#include "window/address/heldinput.h"

#include <QAbstractEventDispatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace {

bool isInput(const QObject *receiver, const QEvent *event)
{
    switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::InputMethod:
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Only as it comes from the window system. A window hands it on to
        // its widgets, and the browser's own widgets to windows of theirs,
        // with events of their own that must pass. Touch and tablet input
        // that no widget takes comes again as mouse input, held here; what
        // the browser view takes is the page's own and starts nothing of ours.
        return receiver->isWindowType() && event->spontaneous();
    default:
        return false;
    }
}

// The window an event is meant for; a shortcut's is its widget's.
QWindow *windowOf(QObject *receiver)
{
    if (auto *window = qobject_cast<QWindow *>(receiver))
        return window;
    auto *widget = qobject_cast<QWidget *>(receiver);
    if (!widget)
        widget = qobject_cast<QWidget *>(receiver->parent());
    return widget ? widget->window()->windowHandle() : nullptr;
}

} // namespace

// Where a mouse or wheel event happened. A copy of the event shares its
// point with Qt's own record of the device, which later input moves on: the
// copy is given a point of its own, made from these, when it is handed on.
HeldInput::Place HeldInput::placeOf(const QEvent *event)
{
    if (const auto *pointer = dynamic_cast<const QSinglePointEvent *>(event))
        return {pointer->position(), pointer->scenePosition(), pointer->globalPosition()};
    return {};
}

void HeldInput::restorePlace(QEvent *event, const Place &place)
{
    if (auto *mouse = dynamic_cast<QMouseEvent *>(event)) {
        QMouseEvent now(mouse->type(), place.position, place.scenePosition, place.globalPosition,
                        mouse->button(), mouse->buttons(), mouse->modifiers(),
                        mouse->pointingDevice());
        mouse->point(0) = now.point(0);
    } else if (auto *wheel = dynamic_cast<QWheelEvent *>(event)) {
        QWheelEvent now(place.position, place.globalPosition, wheel->pixelDelta(),
                        wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(),
                        wheel->inverted(), wheel->source(), wheel->pointingDevice());
        wheel->point(0) = now.point(0);
    }
}

HeldInput::HeldInput(QObject *parent) : QObject(parent) {}

HeldInput::~HeldInput()
{
    setFiltering(false);
}

void HeldInput::beginWait()
{
    ++m_waits;
    setFiltering(true);
}

void HeldInput::endWait()
{
    --m_waits;
    if (m_waits == 0)
        scheduleDelivery();
}

void HeldInput::drop()
{
    m_held.clear();
    if (!holding())
        setFiltering(false);
}

bool HeldInput::eventFilter(QObject *receiver, QEvent *event)
{
    // Input that comes while earlier input is still held waits behind it,
    // unless that earlier input waits for a modal window to close: this input
    // is then the modal window's, or the window system drops it anyway.
    if (!holding() || !isInput(receiver, event) || m_delivering.contains(event))
        return false;
    if (m_waits == 0 && nextIsBlocked())
        return false;
    m_held.push_back({receiver, std::unique_ptr<QEvent>(event->clone()), placeOf(event)});
    return true;
}

bool HeldInput::nextIsBlocked() const
{
    const QWindow *modal = QGuiApplication::modalWindow();
    return modal && !m_held.empty() && windowOf(m_held.front().receiver) != modal;
}

void HeldInput::setFiltering(bool on)
{
    if (on == m_filtering)
        return;
    m_filtering = on;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (on) {
        QCoreApplication::instance()->installEventFilter(this);
        // Whatever waited for a modal window goes once the loop is idle
        // without one.
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (m_waits == 0 && !m_held.empty() && !nextIsBlocked())
                scheduleDelivery();
        });
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
        disconnect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, nullptr);
    }
}

void HeldInput::scheduleDelivery()
{
    if (m_scheduled)
        return;
    m_scheduled = true;
    // From the event loop, as the input itself would have come: never
    // inside the handler whose wait has just ended.
    QTimer::singleShot(0, this, &HeldInput::deliverNext);
}

void HeldInput::deliverNext()
{
    m_scheduled = false;
    if (m_waits > 0)
        return; // the wait's end hands it on
    while (!m_held.empty() && !m_held.front().receiver)
        m_held.pop_front();
    if (m_held.empty()) {
        setFiltering(false);
        return;
    }
    if (nextIsBlocked())
        return;
    Held next = std::move(m_held.front());
    m_held.pop_front();
    // The rest follows from the event loop even when this one opens a loop
    // of its own (a question, a menu): it then reaches that loop, as it
    // would have without the wait.
    scheduleDelivery();
    restorePlace(next.event.get(), next.place);
    m_delivering.append(next.event.get());
    QCoreApplication::sendEvent(next.receiver, next.event.get());
    m_delivering.removeOne(next.event.get());
}
