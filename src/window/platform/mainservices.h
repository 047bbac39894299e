#pragma once

#include "core/platform/toolfolder.h"

#include <QString>

class DesktopService;
class DownloadService;
class MessageBoxService;
class PickerService;
class PictureCodec;
class PointerService;
class WebBrowser;

// The platform services the window and its areas stand on, picked in one
// place (main.cpp for the real tool, the tests for scripted ones).
struct MainServices
{
    MessageBoxService *messages = nullptr;
    DesktopService *desktop = nullptr;
    PickerService *pickers = nullptr;
    DownloadService *download = nullptr; // may be null: every download fails
    PointerService *pointer = nullptr;
    PictureCodec *codec = nullptr;
    WebBrowser *browser = nullptr; // may be null; the window takes ownership
    ToolFolder toolFolder;
    QString startPage; // the page the pane opens unless Ck1(0) is ticked
};
