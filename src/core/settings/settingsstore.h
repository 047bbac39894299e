#pragma once

#include <QString>

// The SETUP values of info.ini as the window applies them.
struct Settings
{
    bool webHome = false;   // Ck1(0): start with a blank, hidden pane
    bool localMode = false; // cj_1: Op1(1) selected
    bool batchAll = false;  // Ck1(1)
    bool compress = false;  // Ck1(2)
    bool backup = false;    // Ck1(3)
    QString path;           // storage folder, may be empty
    bool deep = false;      // the deep harvest: only "1" ticks it
    bool scroll = false;    // the scrolling harvest: only "1" ticks it
    bool thumbs = false;    // the list as thumbnails: only "1" ticks it
    int minWidth = 100;     // the size filter's last values
    int minHeight = 100;
};

// The values the window writes back at closing: check box values as numbers.
struct SettingsToSave
{
    int webHome = 0;
    int localMode = 0;
    int batchAll = 0;
    int compress = 0;
    int backup = 0;
    QString path;
    bool deep = false;
    int minWidth = 100;
    int minHeight = 100;
    bool scroll = false;
    bool thumbs = false;
};

// The size filter's bounds, 0 to 100000.
constexpr int kMaxFilterSize = 100000;

extern const char *const kProductEmail;
extern const char *const kMakerName;

// A value is on when its leading number rounds (half to even) to 1.
bool IsOn(const QString &value);

void WriteDefaultSettings(const QString &file, const QString &appPath);
Settings ReadSettings(const QString &file);
void WriteSettings(const QString &file, const SettingsToSave &values);
