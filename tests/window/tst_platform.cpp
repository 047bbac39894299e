// The window-side platform services: the real message boxes, answered while
// they are open, and the application-wide pointer.

#include "window/platform/messagebox.h"
#include "window/platform/mousepointer.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Holds what the open message box showed. It is filled by the timer and read after the blocking
// call returns.
struct Seen
{
    QString title;
    QString text;
    QList<QMessageBox::StandardButton> buttons;
    // Stays NoButton when the box has no default button.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Records the box once it is open, then presses the given button.
void whenBoxOpens(Seen *seen, QMessageBox::StandardButton press)
{
    // Polls every 20 ms from inside the box's modal loop. Unlike the picker helper, it has no
    // deadline, so it waits for a message box indefinitely.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, seen, press] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A tick with no message box open does nothing.
        if (!box)
            return;
        timer->stop();
        timer->deleteLater();
        seen->title = box->windowTitle();
        seen->text = box->text();
        seen->icon = box->icon();
        // Each button is mapped back to its standard button value, in the order the box lists its
        // buttons.
        for (QAbstractButton *button : box->buttons())
            seen->buttons.append(box->standardButton(button));
        if (box->defaultButton())
            seen->defaultButton = box->standardButton(box->defaultButton());
        // Clicking the button closes the box, which lets the service call under test return. The
        // pressed button must be one the box shows.
        box->button(press)->click();
    });
    timer->start();
}

} // namespace

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void plainMessage();
    void question_data();
    void question();
    void pointerIsASettingNotAStack();
};

void TestPlatform::plainMessage()
{
    QtMessageBoxService boxes;
    Seen seen;
    whenBoxOpens(&seen, QMessageBox::Ok);
    // A plain message shows only an OK button and no icon, with a fixed title.
    boxes.message(nullptr, "目标网址不能为空！");
    QCOMPARE(seen.title, QStringLiteral("Gleanfold"));
    QCOMPARE(seen.text, QStringLiteral("目标网址不能为空！"));
    QCOMPARE(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
}

void TestPlatform::question_data()
{
    QTest::addColumn<int>("press");
    QTest::addColumn<bool>("yes");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
}

void TestPlatform::question()
{
    QFETCH(int, press);
    QFETCH(bool, yes);
    QtMessageBoxService boxes;
    Seen seen;
    whenBoxOpens(&seen, QMessageBox::StandardButton(press));
    // question returns true only when Yes is pressed.
    QCOMPARE(boxes.question(nullptr, "下载（压缩）完毕！是否打开日志查看？"), yes);
    QCOMPARE(seen.title, QStringLiteral("【提示】"));
    QCOMPARE(seen.buttons.size(), 2);
    QVERIFY(seen.buttons.contains(QMessageBox::Yes) && seen.buttons.contains(QMessageBox::No));
    // Yes is the default, so pressing Enter answers yes.
    QCOMPARE(seen.defaultButton, QMessageBox::Yes);
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
}

void TestPlatform::pointerIsASettingNotAStack()
{
    QtPointer pointer;
    pointer.SetMousePointer(kPointerBusy);
    // Setting busy twice is meant to leave one setting, not two stacked cursors that each need
    // undoing.
    pointer.SetMousePointer(kPointerBusy);
    // kPointerBusy reads back as 11, and the application override cursor becomes the wait cursor.
    QCOMPARE(pointer.MousePointer(), 11);
    QVERIFY(QGuiApplication::overrideCursor());
    QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    // One 0 restores the default however often 11 was set, and whatever else
    // was stacked meanwhile.
    QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
    pointer.SetMousePointer(kPointerDefault);
    QCOMPARE(pointer.MousePointer(), 0);
    // After the reset, no override cursor is left at all.
    QVERIFY(!QGuiApplication::overrideCursor());
}

QTEST_MAIN(TestPlatform)
#include "tst_platform.moc"
