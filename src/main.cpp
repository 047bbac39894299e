#include "dialogs/pickers.h"
#include "harvest/browserpane.h"
#include "platform/desktop.h"
#include "platform/downloader.h"
#include "platform/messagebox.h"
#include "shell/mainwindow.h"
#include "shell/splash.h"
#include "shell/utils.h"
#include "shell/windowtexts.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(WindowTexts::productName());
    SetAppPath(ResolveAppPath(QCoreApplication::applicationDirPath(),
                              QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));

    QtMessageBoxService messages;
    QtDesktopService desktop;
    QtPickerService pickers;
    CurlDownloader download;
    MainServices services;
    services.messages = &messages;
    services.desktop = &desktop;
    services.pickers = &pickers;
    services.download = &download;
    services.browser = new BrowserPane;

    Main main(services);
    Logo logo;
    logo.run(main);
    return app.exec();
}
