/*
 * Provides the picker service on Qt's own, non-native file dialogs: a folder chooser, an open or
 * save file chooser, and the minimum-size question. Each runs modally and returns once it closes.
 * A cancel leaves an empty string or false. An empty starting folder falls back to the tool
 * folder's AppPath.
 */
#include "window/dialogs/pickers.h"

#include "window/dialogs/sizefilterdialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>

QString FileDialogFilter(const QString &description, const QString &pattern)
{
    // Example: "Pictures" and "*.jpg;*.png" give "Pictures(*.jpg;*.png)", the form setNameFilter
    // reads as a description followed by patterns.
    return description + QLatin1Char('(') + pattern + QLatin1Char(')');
}

QString QtPickerService::BrowseForFolder(QWidget *owner, const QString &title,
                                         const QString &initialFolder)
{
    const QString start = initialFolder.isEmpty() ? m_toolFolder.AppPath() : initialFolder;
    QFileDialog dialog(owner, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Preselect the initial folder itself, not only open its parent.
    const QString folder = QDir::cleanPath(start);
    QDir parent(folder);
    // cdUp fails at a root such as "/": the dialog then opens at start with nothing preselected.
    if (parent.cdUp()) {
        dialog.setDirectory(parent);
        dialog.selectFile(QFileInfo(folder).fileName());
    }
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // Cancel, or an accepted dialog with no selection, gives an empty string.
    return chosen.isEmpty() ? QString() : FolderWithSeparator(QDir::cleanPath(chosen.first()));
}

QString QtPickerService::ShowFileDialog(QWidget *owner, const QString &title,
                                        const QString &pattern, const QString &description,
                                        const QString &initialFolder, int kind,
                                        const QString &initialFile)
{
    // Any other kind shows no dialog and returns an empty string.
    if (kind != kOpenDialog && kind != kSaveDialog)
        return QString();
    QFileDialog dialog(owner, title,
                       initialFolder.isEmpty() ? m_toolFolder.AppPath() : initialFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setNameFilter(FileDialogFilter(description, pattern));
    // The entry shows the patterns as given, but Qt reads them as separated by
    // blanks: hand the file list every ";"-separated pattern itself. Its
    // matching ignores letter case, so IMG_0001.JPG is listed under *.jpg.
    const QStringList patterns = pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const auto applyPatterns = [&dialog, patterns] {
        // The patterns reach only the file list's model, found among the dialog's children;
        // without that model, Qt's blank-separated reading of the entry stands.
        if (auto *model = dialog.findChild<QFileSystemModel *>())
            model->setNameFilters(patterns);
    };
    applyPatterns();
    // Choosing the filter entry sets the list's filters again, so they are applied anew each time
    // it is chosen.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, applyPatterns);
    if (kind == kOpenDialog) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (!initialFile.isEmpty())
        dialog.selectFile(initialFile);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    // Surrounding blanks are trimmed from the chosen path.
    return chosen.isEmpty() ? QString() : chosen.first().trimmed();
}

bool QtPickerService::AskSizeFilter(QWidget *owner, int &minWidth, int &minHeight)
{
    SizeFilterDialog dialog(owner);
    dialog.setValues(minWidth, minHeight);
    // On cancel, minWidth and minHeight keep the values passed in.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    minWidth = dialog.minWidth();
    minHeight = dialog.minHeight();
    return true;
}
