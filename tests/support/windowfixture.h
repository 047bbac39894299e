#pragma once

#include "platform/downloader.h"
#include "scripted.h"
#include "shell/mainwindow.h"

#include <QTemporaryDir>

#include <memory>

class BrowserPane;

// The real main window in a temporary tool folder, with scripted message
// boxes, dialogs and desktop, the real download service and (by default) the
// real browser pane.
class WindowFixture
{
public:
    // browser: the pane to use; null makes a real BrowserPane.
    explicit WindowFixture(WebBrowser *browser = nullptr);
    ~WindowFixture();

    // Runs the load step and shows the window, as start-up does.
    void load();
    // The tool folder (AppPath), ending in "/".
    QString folder() const;
    // The real pane when one is used, else null.
    BrowserPane *pane() const;

    QTemporaryDir dir;
    ScriptedMessageBox messages;
    ScriptedDesktop desktop;
    ScriptedPickers pickers;
    CurlDownloader download;
    std::unique_ptr<Main> main;
};
