#pragma once

#include "window/address/webbrowser.h"

#include <QMap>

#include <functional>
#include <memory>

class HeldInput;
class QEventLoop;
class QWebEngineView;
class QWebEngineProfile;
class QNetworkCookie;

// The real pane on Qt WebEngine.
class BrowserPane final : public WebBrowser
{
    Q_OBJECT

public:
    // profile: null uses the default profile.
    explicit BrowserPane(QWidget *parent = nullptr, QWebEngineProfile *profile = nullptr);
    ~BrowserPane() override;

    void Navigate(const QString &url) override;
    void Navigate2(const QUrl &url) override;
    DocumentSnapshot Document() override;
    QString LocationName() override;
    void execScript(const QString &code) override;
    QVariant evaluate(const QString &script) override;
    QByteArray userAgent() const override;
    QList<QByteArray> netscapeCookies() const override;
    QString currentAddress() const override;
    void evaluateLater(const QString &script, ResultHandler done) override;
    void readDocument(SnapshotHandler done) override;

    QWebEngineView *view() const { return m_view; }
    // The last load failed (the engine shows its error page).
    bool loadFailed() const { return m_loadFailed; }
    // Bound on every wait for a script result.
    void setScriptTimeout(int milliseconds) { m_scriptTimeoutMs = milliseconds; }

protected:
    void abortWaits() override;

private:
    void onLoadFinished(bool ok);
    // Runs script in the isolated world; done gets the result, or an invalid
    // QVariant after the time-out. Never called once the pane is gone.
    void runIsolatedAsync(const QString &script, ResultHandler done);
    QVariant runIsolated(const QString &script);
    void completeDocument(const QVariant &result, const QUrl &url);
    void completeDocument(const DocumentSnapshot &snapshot, const QUrl &url);
    void flushCompletions();

    QWebEngineView *m_view = nullptr;
    // The user's input while a read waits for the page, handed on after it.
    HeldInput *m_input = nullptr;
    QMap<QByteArray, QByteArray> m_cookies; // key: domain, path, name
    int m_scriptTimeoutMs = 20000;
    // Callbacks hold a weak reference: the engine may answer while the pane
    // is being torn down, or long after a wait gave up.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    int m_waitDepth = 0;
    QList<QEventLoop *> m_waits; // innermost last
    QList<std::pair<DocumentSnapshot, QUrl>> m_heldCompletions;
    // The page shown is the engine's error page: it reads as an empty page.
    bool m_loadFailed = false;
};
