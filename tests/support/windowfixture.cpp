#include "windowfixture.h"

#include "harvest/browserpane.h"
#include "shell/utils.h"

WindowFixture::WindowFixture(WebBrowser *browser)
{
    SetAppPath(folder());
    MainServices services;
    services.messages = &messages;
    services.desktop = &desktop;
    services.pickers = &pickers;
    services.download = &download;
    services.browser = browser ? browser : new BrowserPane;
    main = std::make_unique<Main>(services);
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
    return qobject_cast<BrowserPane *>(main->WebBrowser1);
}
