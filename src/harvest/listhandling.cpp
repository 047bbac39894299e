#include "shell/mainwindow.h"

void Main::lstLinks_Click() {}

void Main::lstLinks_DblClick() {}

void Main::CmdDel_Click()
{
    lstLinks_DblClick();
}
