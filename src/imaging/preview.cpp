#include "shell/mainwindow.h"

void Main::Command1_Click() {}

void Main::showFile(const QString &, const QString &) {}
