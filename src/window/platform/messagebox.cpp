/*
 * Runs each box modally through exec, parented to owner; message is titled with the product name
 * and question with a fixed title, and any answer other than Yes reads as false.
 */
#include "window/platform/messagebox.h"

#include "core/base/windowtexts.h"

#include <QMessageBox>

void QtMessageBoxService::message(QWidget *owner, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, WindowTexts::productName(), text, QMessageBox::Ok, owner);
    box.exec();
}

bool QtMessageBoxService::question(QWidget *owner, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("【提示】"), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}
