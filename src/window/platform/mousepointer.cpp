#include "window/platform/mousepointer.h"

#include <QCursor>
#include <QGuiApplication>

void QtPointer::SetMousePointer(int pointer)
{
    // The pointer is a setting, not a stack: busy twice needs one default to
    // undo.
    if (pointer == kPointerBusy && m_pointer != kPointerBusy) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_pointer = kPointerBusy;
    } else if (pointer == kPointerDefault) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        m_pointer = kPointerDefault;
    }
}
