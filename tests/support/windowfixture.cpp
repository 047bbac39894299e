/*
 * Finds the main window's controls and builds the window for tests. WindowFixture fills
 * MainServices with its own scripted and real members and points the cache at a temporary folder.
 * It builds Main, and only then Controls over it, which looks up each named child widget of the
 * kind it needs. Its helpers drive the window as a user would: navigate and wait, open the picture
 * list's context menu and act in it, or fill the list directly.
 */
#include "windowfixture.h"

#include "window/address/browserpane.h"
#include "window/widgets/imagebox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QTimer>

namespace {

// Each control of one kind by its name; a missing one ends the test run.
template <typename T>
void find(QWidget &main, std::initializer_list<std::pair<T **, const char *>> controls)
{
    // findChild searches all descendants, so a control nested inside a group box is found by its
    // name alone.
    for (const auto &[control, name] : controls) {
        *control = main.findChild<T *>(QLatin1String(name));
        if (!*control)
            qFatal("no control named %s", name);
    }
}

} // namespace

// Names with a parenthesised index, such as Ck1(2), fill the matching array slot, Ck1[2].
Controls::Controls(QWidget &main)
{
    find<QGroupBox>(main,
                    {{&Frame1[0], "Frame1(0)"}, {&Frame1[1], "Frame1(1)"}, {&Frame2, "Frame2"}});
    find<QLabel>(main, {{&Label1[0], "Label1(0)"},
                        {&Label1[1], "Label1(1)"},
                        {&Label1[2], "Label1(2)"},
                        {&Labdx, "Labdx"}});
    find<QComboBox>(main, {{&Combo1, "Combo1"}});
    find<QCheckBox>(
        main, {{&Ck1[0], "Ck1(0)"}, {&Ck1[1], "Ck1(1)"}, {&Ck1[2], "Ck1(2)"}, {&Ck1[3], "Ck1(3)"}});
    find<QRadioButton>(main, {{&Op1[0], "Op1(0)"}, {&Op1[1], "Op1(1)"}});
    find<QLineEdit>(main, {{&Text1[0], "Text1(0)"}, {&Text1[1], "Text1(1)"}});
    find<QListView>(main, {{&lstLinks, "lstLinks"}});
    find<QTextEdit>(main, {{&LabTxt, "LabTxt"}});
    find<QPlainTextEdit>(main, {{&Text2, "Text2"}});
    find<WebBrowser>(main, {{&WebBrowser1, "WebBrowser1"}});
    find<ImageBox>(
        main,
        {{&ImgJM, "ImgJM"}, {&ImgPic, "ImgPic"}, {&Picture1, "Picture1"}, {&ImgWeb, "ImgWeb"}});
    find<QPushButton>(main, {{&CmdOpen, "CmdOpen"},
                             {&CmdUD, "CmdUD"},
                             {&CmdXZ, "CmdXZ"},
                             {&CmdDel, "CmdDel"},
                             {&CmdSave, "CmdSave"},
                             {&Command1, "Command1"},
                             {&Command2, "Command2"},
                             {&Command3, "Command3"},
                             {&Command4, "Command4"}});
}

void UseTestEngineEnvironment()
{
    // The sandbox is always switched off; the other two variables are set only when empty, so a
    // value the caller gave stays.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking "
                                              "--disable-component-update --no-first-run");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

WindowFixture::WindowFixture(WebBrowser *browser, const QString &startPage)
{
    // The session's picture cache is emptied at start: each window's goes in
    // its own folder, never the user's.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
    MainServices services;
    services.messages = &messages;
    services.desktop = &desktop;
    services.pickers = &pickers;
    services.download = &download;
    services.pointer = &pointer;
    services.codec = &codec;
    // A browser passed in is used as it is; without one, a new BrowserPane is made here and handed
    // to the window.
    services.browser = browser ? browser : new BrowserPane;
    services.toolFolder = ToolFolder(folder());
    services.startPage = startPage;
    main = std::make_unique<Main>(services);
    // Controls are looked up only once Main exists, since they are found among its children; a
    // missing name ends the run here.
    w = std::make_unique<Controls>(*main);
}

WindowFixture::~WindowFixture() = default;

void WindowFixture::load()
{
    main->Load();
    main->show();
}

bool WindowFixture::visit(const QString &address, int timeoutMs) const
{
    // The spy is connected before Navigate, so a completion that comes quickly is still caught;
    // wait gives false if none comes within timeoutMs.
    QSignalSpy completed(w->WebBrowser1, &WebBrowser::DocumentComplete);
    w->WebBrowser1->Navigate(address);
    return completed.wait(timeoutMs);
}

bool WindowFixture::withListMenu(int row, const std::function<void(QMenu *)> &act) const
{
    QListView *list = w->lstLinks;
    // A real row is hit at the centre of its cell; -1 aims 5 pixels in from the viewport's bottom
    // left corner.
    const QPoint at = row >= 0 ? list->visualRect(list->model()->index(row, 0)).center()
                               : QPoint(5, list->viewport()->height() - 5);
    bool acted = false;
    // The menu runs a loop of its own: it is handed over from inside it.
    QTimer::singleShot(0, list, [&] {
        // The zero-delay timer fires only once the menu's loop is running, so the active popup is
        // that menu; without one, act is never called and acted stays false.
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        act(menu);
        acted = true;
        // Closing ends the menu's loop, which lets sendEvent below return; act may already have
        // closed it by triggering an item.
        if (menu->isVisible())
            menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    return acted;
}

QAction *WindowFixture::menuItem(QMenu *menu, const QString &text)
{
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

QString WindowFixture::folder() const
{
    return dir.path() + QLatin1Char('/');
}

BrowserPane *WindowFixture::pane() const
{
    // qobject_cast gives null when the fixture was built with some other WebBrowser.
    return qobject_cast<BrowserPane *>(w->WebBrowser1);
}

void WindowFixture::fill(const QStringList &entries, const QString &page) const
{
    list().fillFromPage(entries, -1, page);
}
