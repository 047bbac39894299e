#pragma once

#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/toolfolder.h"
#include "scripted.h"
#include "window/mainwindow.h"
#include "window/platform/mousepointer.h"

#include <QTemporaryDir>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QAction;
class QLineEdit;
class QMenu;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class BrowserPane;
class ImageBox;

// The window's controls, found by their design names, for tests to drive
// and read as a user would.
struct Controls
{
    explicit Controls(QWidget &main);

    // Grouped by kind; the names are the window's design names.
    QGroupBox *Frame1[2] = {}, *Frame2 = nullptr;
    QLabel *Label1[3] = {}, *Labdx = nullptr;
    QComboBox *Combo1 = nullptr;
    QCheckBox *Ck1[4] = {};
    QRadioButton *Op1[2] = {};
    QLineEdit *Text1[2] = {};
    QListView *lstLinks = nullptr;
    QTextEdit *LabTxt = nullptr;
    QPlainTextEdit *Text2 = nullptr;
    WebBrowser *WebBrowser1 = nullptr;
    ImageBox *ImgJM = nullptr, *ImgPic = nullptr, *Picture1 = nullptr, *ImgWeb = nullptr;
    QPushButton *CmdOpen = nullptr, *CmdUD = nullptr, *CmdXZ = nullptr, *CmdDel = nullptr,
                *CmdSave = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command4 = nullptr;
};

// The environment the test command gives the browser engine, for the
// programs run outside it (the benchmarks); what is set already stays.
void UseTestEngineEnvironment();

// The real main window in a temporary tool folder, with scripted message
// boxes, dialogs and desktop, the real download service, pointer and codec,
// and (by default) the real browser pane. The pane starts on a blank page:
// no test reaches beyond this machine.
class WindowFixture
{
public:
    // browser: the pane to use; null makes a real BrowserPane.
    explicit WindowFixture(WebBrowser *browser = nullptr,
                           const QString &startPage = QStringLiteral("about:blank"));
    ~WindowFixture();

    // Runs the load step and shows the window, as start-up does.
    void load();
    // Sends the pane to address and waits (bounded) for the page's
    // completion; the window's own handler has run by then.
    bool visit(const QString &address, int timeoutMs = 20000) const;
    // Opens the picture list's context menu as a right-click over row does
    // (-1: below the entries) and hands it to act while it is shown. False
    // when no menu came.
    bool withListMenu(int row, const std::function<void(QMenu *)> &act) const;
    // The item of menu with this text, or null.
    static QAction *menuItem(QMenu *menu, const QString &text);
    // The tool folder (AppPath), ending in "/".
    QString folder() const;
    // The real pane when one is used, else null.
    BrowserPane *pane() const;
    PictureList &list() const { return main->pictureList(); }
    // The list's entries, in order.
    QStringList entries() const { return list().entries(); }
    // Stands entries in the list, as a page with no links count would.
    void fill(const QStringList &entries, const QString &page = QString()) const;

    QTemporaryDir dir;
    QTemporaryDir cacheHome; // XDG_CACHE_HOME while the window lives
    ScriptedMessageBox messages;
    ScriptedDesktop desktop;
    ScriptedPickers pickers;
    CurlDownloader download;
    QtPointer pointer;
    PictureCodec codec;
    std::unique_ptr<Main> main;
    std::unique_ptr<Controls> w;
};
