#include "shell/mainwindow.h"

void Main::Command3_Click() {}

void Main::Command4_Click() {}

void Main::ScanPictureFolder(QString &) {}
