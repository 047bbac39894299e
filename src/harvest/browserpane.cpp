/*
 * Implements the WebBrowser interface with no page behind it. Navigation, script runs and load
 * handling do nothing. Every query returns a default-constructed value, so callers get an empty
 * snapshot, address, user agent, cookie list and script result.
 */
#include "harvest/browserpane.h"

#include <QWebEngineView>

BrowserPane::BrowserPane(QWidget *parent, QWebEngineProfile *) : WebBrowser(parent) {}
BrowserPane::~BrowserPane() = default;
void BrowserPane::Navigate(const QString &) {}
void BrowserPane::Navigate2(const QUrl &) {}
DocumentSnapshot BrowserPane::Document()
{
    return {};
}
QString BrowserPane::LocationName()
{
    return {};
}
void BrowserPane::execScript(const QString &) {}
QVariant BrowserPane::evaluate(const QString &)
{
    return {};
}
QByteArray BrowserPane::userAgent() const
{
    return {};
}
QList<QByteArray> BrowserPane::netscapeCookies() const
{
    return {};
}
QString BrowserPane::currentAddress() const
{
    return {};
}
void BrowserPane::onLoadFinished(bool) {}
QVariant BrowserPane::runIsolated(const QString &)
{
    return {};
}
