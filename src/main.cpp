/*
 * Starts the tool. When IsCommandLine accepts the arguments, RunCommandLine's result is the exit
 * code and no window is built. Otherwise the application, the platform services and the main
 * window are built in turn, and the Logo runs with the window before the event loop starts. The
 * services live in main's frame, so they outlive the window.
 */
#include "cli/commandline.h"
#include "core/base/windowtexts.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/toolfolder.h"
#include "window/address/browserpane.h"
#include "window/dialogs/pickers.h"
#include "window/mainwindow.h"
#include "window/platform/desktop.h"
#include "window/platform/messagebox.h"
#include "window/platform/mousepointer.h"
#include "window/splash.h"

#include <QApplication>

int main(int argc, char **argv)
{
    if (IsCommandLine(argc, argv))
        return RunCommandLine(argc, argv);
    // Qt reads this attribute only before the QApplication is created, so it must come first.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(WindowTexts::productName());
    const ToolFolder toolFolder = ThisProgramsToolFolder();

    QtMessageBoxService messages;
    QtDesktopService desktop;
    QtPickerService pickers(toolFolder);
    CurlDownloader download;
    QtPointer pointer;
    PictureCodec codec;
    MainServices services{&messages,       &desktop,   &pickers,
                          &download,       &pointer,   &codec,
                          new BrowserPane, toolFolder, WindowTexts::startPage()};

    Main main(services);
    Logo logo;
    logo.run(main);
    return app.exec();
}
