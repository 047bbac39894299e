// The real folder chooser and open dialog, driven while they are open.

#include "core/base/utils.h"
#include "testfiles.h"
#include "window/dialogs/pickers.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <type_traits>

namespace {

// Runs action on the dialog once it is open; the action closes it.
template <typename Dialog = QFileDialog>
void whenDialogOpens(std::function<void(std::type_identity_t<Dialog> *)> action,
                     std::function<bool(std::type_identity_t<Dialog> *)> ready = nullptr)
{
    // Polled from the dialog's own event loop, so the dialog keeps working
    // (listing its folder) while the test waits for it to be ready.
    auto *timer = new QTimer;
    timer->setInterval(20);
    // The deadline starts when this function is called, not when the dialog appears. Once ten
    // seconds have passed, the action runs even if ready still says no, so a dialog that never
    // finishes listing is closed and the checks fail instead of the test hanging.
    QDeadlineTimer deadline(10000);
    // The timer has no parent and is started before the caller's blocking call, so its ticks are
    // handled by the dialog's own modal loop.
    QObject::connect(timer, &QTimer::timeout, [timer, action, ready, deadline] {
        // Ticks before the dialog is the active modal widget, or while another kind of widget is,
        // do nothing and wait for the next tick.
        if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
            // With no ready check, the action runs on the first tick that finds the dialog.
            if (ready && !ready(dialog) && !deadline.hasExpired())
                return;
            // The timer is stopped before the action runs, so a tick can never start the action a
            // second time while the dialog is closing.
            timer->stop();
            // deleteLater is used because the timer is still inside its own timeout handler here.
            timer->deleteLater();
            // The action must close the dialog, or the caller's blocking call never returns.
            action(dialog);
        }
    });
    timer->start();
}

// Gives the sorted names of the files, not folders, that the dialog shows in its list view. The
// list is empty when the view or the file model is not found among the dialog's children.
QStringList listedNames(QFileDialog *dialog)
{
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    auto *model = dialog->findChild<QFileSystemModel *>();
    QStringList names;
    if (!view || !model)
        return names;
    // Only rows under the view's root index are counted, which is the folder the dialog is
    // showing.
    const QModelIndex root = view->rootIndex();
    for (int i = 0; i < model->rowCount(root); ++i) {
        const QModelIndex index = model->index(i, 0, root);
        // Rows the view hides are skipped, so a file the name filter keeps out is not counted even
        // though the model lists it.
        if (!model->isDir(index) && !view->isRowHidden(i))
            names.append(model->fileName(index));
    }
    // The sort is case-sensitive, so "IMG_0001.JPG" comes before "b.jpeg" because 'I' sorts below
    // 'b'. The expected lists are written in that order.
    names.sort();
    return names;
}

} // namespace

class TestPickers : public QObject
{
    Q_OBJECT

private slots:
    void filterText();
    void folderWithSeparator_data();
    void folderWithSeparator();
    void openDialogListsEveryPatternIgnoringCase();
    void openDialogCancelAndOtherKinds();
    void folderChooserStartsInToolFolder();
    void sizeFilterDialog();
};

void TestPickers::filterText()
{
    // The description is followed directly by the patterns in parentheses, with no space between
    // them.
    QCOMPARE(FileDialogFilter("图片文件", "*.bmp;*.png;*.jpg;*.gif;*.jpeg"),
             QStringLiteral("图片文件(*.bmp;*.png;*.jpg;*.gif;*.jpeg)"));
}

void TestPickers::folderWithSeparator_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("result");
    // A separator is added only when the chosen path does not already end in one. An empty choice
    // stays empty rather than becoming "/".
    QTest::newRow("folder") << "/srv/photos"
                            << "/srv/photos/";
    QTest::newRow("root") << "/"
                          << "/";
    QTest::newRow("already ends in /") << "/srv/"
                                       << "/srv/";
    QTest::newRow("nothing chosen") << ""
                                    << "";
}

void TestPickers::folderWithSeparator()
{
    QFETCH(QString, chosen);
    QFETCH(QString, result);
    QCOMPARE(FolderWithSeparator(chosen), result);
}

void TestPickers::openDialogListsEveryPatternIgnoringCase()
{
    QTemporaryDir dir;
    // Eight files are written. The five with picture suffixes, in mixed case, should be listed;
    // the .tif, .webp and .txt files should not.
    for (const char *name :
         {"IMG_0001.JPG", "b.jpeg", "c.Png", "d.bmp", "e.gif", "f.tif", "g.webp", "notes.txt"})
        QVERIFY(TestFiles::write(dir.filePath(QString::fromLatin1(name)), "x"));
    QtPickerService pickers(ToolFolder(dir.path()));
    QStringList filters;
    QStringList listed;
    QString directory;
    // The folder is listed asynchronously, so the action waits until at least five files are shown
    // before it reads the list.
    whenDialogOpens(
        [&](QFileDialog *dialog) {
            filters = dialog->nameFilters();
            directory = dialog->directory().absolutePath();
            listed = listedNames(dialog);
            dialog->selectFile(dir.filePath(QStringLiteral("IMG_0001.JPG")));
            // If the dialog refuses the accept and stays open, it is rejected so that the call
            // returns and the comparisons below fail instead of the test hanging.
            static_cast<QDialog *>(dialog)->accept();
            if (dialog->isVisible())
                dialog->reject();
        },
        [](QFileDialog *dialog) { return listedNames(dialog).size() >= 5; });
    // Kind 1 opens a file for reading. The empty strings leave the remaining options unset.
    const QString chosen =
        pickers.ShowFileDialog(nullptr, "选择一个待压缩图片文件", "*.bmp;*.png;*.jpg;*.gif;*.jpeg",
                               "图片文件", QString(), 1, QString());
    QCOMPARE(filters, QStringList{"图片文件(*.bmp;*.png;*.jpg;*.gif;*.jpeg)"});
    QCOMPARE(directory, QDir(dir.path()).absolutePath());
    // "IMG_0001.JPG" and "c.Png" are listed, so the patterns match regardless of case.
    QCOMPARE(listed, (QStringList{"IMG_0001.JPG", "b.jpeg", "c.Png", "d.bmp", "e.gif"}));
    QCOMPARE(chosen, dir.filePath(QStringLiteral("IMG_0001.JPG")));
}

void TestPickers::openDialogCancelAndOtherKinds()
{
    QtPickerService pickers{ToolFolder()};
    whenDialogOpens([](QFileDialog *dialog) { dialog->reject(); });
    // A cancelled open dialog returns an empty string.
    QVERIFY(pickers.ShowFileDialog(nullptr, "t", "*.jpg", "d", QString(), 1, QString()).isEmpty());
    // Neither open nor save: nothing is shown at all.
    QVERIFY(pickers.ShowFileDialog(nullptr, "t", "*.jpg", "d", QString(), 3, QString()).isEmpty());
}

void TestPickers::folderChooserStartsInToolFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("pictures")));
    // The chooser should start in the "pictures" subfolder that was just created.
    QtPickerService pickers(ToolFolder(dir.filePath(QStringLiteral("pictures"))));
    QStringList selected;
    whenDialogOpens([&](QFileDialog *dialog) {
        // The selection is read before accepting, so it shows which folder the chooser
        // preselected: the start folder.
        selected = dialog->selectedFiles();
        static_cast<QDialog *>(dialog)->accept();
        if (dialog->isVisible()) // refused: fail the checks, not hang
            dialog->reject();
    });
    const QString chosen = pickers.BrowseForFolder(nullptr, "选择待压缩批量图片所在文件夹路径");
    QCOMPARE(selected, QStringList{dir.filePath(QStringLiteral("pictures"))});
    // The accepted folder comes back with a trailing '/', the same way FolderWithSeparator returns
    // it.
    QCOMPARE(chosen, dir.filePath(QStringLiteral("pictures")) + QLatin1Char('/'));

    whenDialogOpens([](QFileDialog *dialog) { dialog->reject(); });
    // A cancelled folder chooser returns an empty string.
    QVERIFY(pickers.BrowseForFolder(nullptr, "t").isEmpty());
}

void TestPickers::sizeFilterDialog()
{
    QtPickerService pickers{ToolFolder()};
    // Width and height are passed in and written back. The starting value of 100 is what the width
    // spin box is expected to show.
    int width = 100;
    int height = 100;
    QString title;
    QStringList labels;
    QStringList buttons;
    // The plain QDialog type is given because the size dialog is not a file dialog.
    whenDialogOpens<QDialog>([&](QDialog *dialog) {
        title = dialog->windowTitle();
        for (QLabel *label : dialog->findChildren<QLabel *>())
            labels << label->text();
        for (QPushButton *button : dialog->findChildren<QPushButton *>())
            buttons << button->text();
        auto *minWidth = dialog->findChild<QSpinBox *>(QStringLiteral("minWidth"));
        auto *minHeight = dialog->findChild<QSpinBox *>(QStringLiteral("minHeight"));
        QCOMPARE(minWidth->value(), 100);
        QCOMPARE(minWidth->maximum(), 100000);
        QCOMPARE(minHeight->minimum(), 0);
        minWidth->setValue(640);
        minHeight->setValue(200000); // held to its range
        dialog->accept();
    });
    // An accepted dialog returns true and writes the spin box values into width and height.
    QVERIFY(pickers.AskSizeFilter(nullptr, width, height));
    QCOMPARE(title, QStringLiteral("按尺寸筛选"));
    QCOMPARE(labels, (QStringList{QStringLiteral("最小宽度："), QStringLiteral("最小高度：")}));
    // The buttons are sorted so the check does not depend on the order of the child widgets.
    buttons.sort();
    QCOMPARE(buttons, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    QCOMPARE(QSize(width, height), QSize(640, 100000));

    whenDialogOpens<QDialog>([](QDialog *dialog) { dialog->reject(); });
    // A rejected dialog returns false and leaves the values from the accepted run unchanged.
    QVERIFY(!pickers.AskSizeFilter(nullptr, width, height));
    QCOMPARE(QSize(width, height), QSize(640, 100000));
}

QTEST_MAIN(TestPickers)
#include "tst_pickers.moc"
