#include "platform/mousepointer.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

namespace {
int g_pointer = 0;
}

void SetMousePointer(int pointer)
{
    // The pointer is a setting, not a stack: 11 twice needs one 0 to undo.
    if (pointer == 11 && g_pointer != 11) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        g_pointer = 11;
    } else if (pointer == 0) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        g_pointer = 0;
    }
}

int MousePointer()
{
    return g_pointer;
}

void DoEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
