#include "shell/mainwindow.h"

void Main::Command2_Click() {}
