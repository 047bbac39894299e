#pragma once

#include "window/dialogs/pickers.h"
#include "window/platform/desktop.h"
#include "window/platform/messagebox.h"

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

// Message boxes that never block: every text is recorded, questions take the
// next scripted answer (No when none is left).
class ScriptedMessageBox final : public MessageBoxService
{
public:
    void message(QWidget *owner, const QString &text) override;
    bool question(QWidget *owner, const QString &text) override;

    void answerNext(bool yes) { m_answers.append(yes); }
    QStringList messages;
    QStringList questions;
    // Runs while a question is open, as the user or a page would meanwhile.
    std::function<void()> duringQuestion;

private:
    QList<bool> m_answers;
};

class ScriptedDesktop final : public DesktopService
{
public:
    void open(const QString &fileOrAddress) override { opened.append(fileOrAddress); }
    QStringList opened;
};

// Dialogs that return the next scripted choice (empty: cancelled) and record
// how they were asked.
class ScriptedPickers final : public PickerService
{
public:
    QString BrowseForFolder(QWidget *owner, const QString &title,
                            const QString &initialFolder = QString()) override;
    QString ShowFileDialog(QWidget *owner, const QString &title, const QString &pattern,
                           const QString &description, const QString &initialFolder, int kind,
                           const QString &initialFile) override;

    QStringList nextFolders;
    QStringList nextFiles;
    QStringList folderTitles;
    QStringList fileTitles;
    QStringList fileFilters; // as FileDialogFilter builds them

    bool AskSizeFilter(QWidget *owner, int &minWidth, int &minHeight) override;
    // The next answers of the size filter; none left: cancelled.
    QList<QSize> nextSizeFilters;
    QList<QSize> sizeFiltersShown; // the values the dialog opened with
};
