#pragma once

#include "harvest/webbrowser.h"

#include <QMap>

class QWebEngineView;
class QWebEngineProfile;
class QWebEngineCookieStore;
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

    QWebEngineView *view() const { return m_view; }
    // Bound on every wait for a script result.
    void setScriptTimeout(int milliseconds) { m_scriptTimeoutMs = milliseconds; }

private:
    void onLoadFinished(bool ok);
    QVariant runIsolated(const QString &script);

    QWebEngineView *m_view = nullptr;
    QMap<QByteArray, QByteArray> m_cookies; // key: domain, path, name
    int m_scriptTimeoutMs = 20000;
};
