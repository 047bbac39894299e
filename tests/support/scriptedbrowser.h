#pragma once

#include "window/address/webbrowser.h"

#include <QStringList>

// A pane that loads nothing: it hands out the snapshot and identity it is
// given and records where it was sent. complete() raises DocumentComplete as
// a finished load would.
class ScriptedBrowser final : public WebBrowser
{
public:
    void Navigate(const QString &url) override { navigated.append(url); }
    void Navigate2(const QUrl &url) override { navigated.append(url.toString()); }
    DocumentSnapshot Document() override { return document; }
    QString LocationName() override { return document.title; }
    void execScript(const QString &code) override { scripts.append(code); }
    QVariant evaluate(const QString &) override { return {}; }
    QByteArray userAgent() const override { return agent; }
    QList<QByteArray> netscapeCookies() const override { return cookies; }
    QString currentAddress() const override { return address; }
    void evaluateLater(const QString &code, ResultHandler done) override
    {
        scripts.append(code);
        done({});
    }
    void readDocument(SnapshotHandler done) override { done(document); }

    // Makes snapshot the document and reports it as loaded.
    void complete(const DocumentSnapshot &snapshot);

    DocumentSnapshot document;
    QByteArray agent = "scripted";
    QList<QByteArray> cookies;
    QString address;
    QStringList navigated;
    QStringList scripts;
};
