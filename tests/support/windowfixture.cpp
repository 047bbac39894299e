#include "windowfixture.h"

#include "window/address/browserpane.h"
#include "window/widgets/imagebox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>

namespace {

template <typename T> void find(QWidget &main, T *&control, const char *name)
{
    control = main.findChild<T *>(QLatin1String(name));
    if (!control)
        qFatal("no control named %s", name);
}

} // namespace

Controls::Controls(QWidget &main)
{
    find(main, Frame1[0], "Frame1(0)");
    find(main, Frame1[1], "Frame1(1)");
    find(main, Frame2, "Frame2");
    find(main, Label1[0], "Label1(0)");
    find(main, Label1[1], "Label1(1)");
    find(main, Label1[2], "Label1(2)");
    find(main, Combo1, "Combo1");
    find(main, CmdOpen, "CmdOpen");
    find(main, Ck1[0], "Ck1(0)");
    find(main, Ck1[1], "Ck1(1)");
    find(main, Ck1[2], "Ck1(2)");
    find(main, Ck1[3], "Ck1(3)");
    find(main, CmdUD, "CmdUD");
    find(main, WebBrowser1, "WebBrowser1");
    find(main, ImgJM, "ImgJM");
    find(main, Op1[0], "Op1(0)");
    find(main, Op1[1], "Op1(1)");
    find(main, Text1[0], "Text1(0)");
    find(main, Text1[1], "Text1(1)");
    find(main, CmdXZ, "CmdXZ");
    find(main, CmdDel, "CmdDel");
    find(main, lstLinks, "lstLinks");
    find(main, ImgPic, "ImgPic");
    find(main, Labdx, "Labdx");
    find(main, Command1, "Command1");
    find(main, Command2, "Command2");
    find(main, Command3, "Command3");
    find(main, Command4, "Command4");
    find(main, Picture1, "Picture1");
    find(main, LabTxt, "LabTxt");
    find(main, Text2, "Text2");
    find(main, CmdSave, "CmdSave");
    find(main, ImgWeb, "ImgWeb");
}

WindowFixture::WindowFixture(WebBrowser *browser, const QString &startPage)
{
    MainServices services;
    services.messages = &messages;
    services.desktop = &desktop;
    services.pickers = &pickers;
    services.download = &download;
    services.pointer = &pointer;
    services.codec = &codec;
    services.browser = browser ? browser : new BrowserPane;
    services.toolFolder = ToolFolder(folder());
    services.startPage = startPage;
    main = std::make_unique<Main>(services);
    w = std::make_unique<Controls>(*main);
}

WindowFixture::~WindowFixture() = default;

void WindowFixture::load()
{
    main->Load();
    main->show();
}

QString WindowFixture::folder() const
{
    return dir.path() + QLatin1Char('/');
}

BrowserPane *WindowFixture::pane() const
{
    return qobject_cast<BrowserPane *>(w->WebBrowser1);
}

void WindowFixture::fill(const QStringList &entries, const QString &page) const
{
    list().fillFromPage(entries, -1, page);
}
