#pragma once

#include <QString>

// Texts of the tool that more than one place writes.
namespace WindowTexts {
QString productName();                   // "Gleanfold"
QString version();                       // "1.0"
QString startPage();                     // the default start page
QString makerPage();                     // opened by the logo banner
QString listCaption();                   // "[采集图片列表]"
QString remoteCaption(int links, int n); // with the page's counts
QString scrollCaption(int links, int n); // while the pane scrolls for more
QString localCaption(int n);             // with the number of imported files
QString neutralSize();                   // "文件大小[..]"
QString noSelection();                   // asked to click the list first
} // namespace WindowTexts
