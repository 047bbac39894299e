#pragma once

#include "core/harvest/documentsnapshot.h"
#include "core/platform/downloader.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>

class PointerService;

// The browser pane as the window's areas see it. Tests stand a scripted one
// in its place that hands out snapshots built by hand. Downloads present its
// identity and cookies.
class WebBrowser : public QWidget, public RequestIdentity
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual void Navigate(const QString &url) = 0;
    virtual void Navigate2(const QUrl &url) = 0;
    // A fresh snapshot of the page shown now (waits for it, bounded).
    virtual DocumentSnapshot Document() = 0;
    virtual QString LocationName() = 0;
    // Runs script text in the page's own world; fire and forget.
    virtual void execScript(const QString &code) = 0;
    // Runs script in an isolated world and waits (bounded) for its result;
    // an invalid QVariant when it failed or timed out.
    virtual QVariant evaluate(const QString &script) = 0;
    virtual QString currentAddress() const = 0;

    // The same reads without a wait: the window goes on as usual, input and
    // pointer untouched, and done runs once the page has answered (an
    // invalid QVariant or a snapshot without document when it did not).
    // done never runs once the pane is gone.
    using ResultHandler = std::function<void(const QVariant &)>;
    using SnapshotHandler = std::function<void(const DocumentSnapshot &)>;
    virtual void evaluateLater(const QString &script, ResultHandler done) = 0;
    virtual void readDocument(SnapshotHandler done) = 0;

    // Snapshots carry the deep harvest (lazy and responsive sources, linked
    // pictures, backgrounds) too.
    void setDeepHarvest(bool deep) { m_deep = deep; }
    bool deepHarvest() const { return m_deep; }

    // Shown while a read waits for the page (may be null).
    void setPointerService(PointerService *pointer) { m_pointer = pointer; }
    // The window is closing: a wait for the page ends at once, unanswered,
    // and no new one starts.
    void closeDown()
    {
        m_closing = true;
        abortWaits();
    }
    bool isClosing() const { return m_closing; }

signals:
    // A page (or its error page) has finished loading, with its snapshot.
    void DocumentComplete(const DocumentSnapshot &document, const QUrl &url);
    // The page asked for a new window; the handler sets *cancel.
    void NewWindow2(bool *cancel);
    // The page has asked the network for something (a picture, a script, a
    // fetch of more content).
    void requestStarted();

protected:
    virtual void abortWaits() {}
    PointerService *pointer() const { return m_pointer; }

private:
    PointerService *m_pointer = nullptr;
    bool m_closing = false;
    bool m_deep = false;
};
