/*
 * Records how each scripted service is called and hands back queued answers first in, first out,
 * with empty or false results once a queue runs out.
 */
#include "scripted.h"

void ScriptedMessageBox::message(QWidget *, const QString &text)
{
    messages.append(text);
}

bool ScriptedMessageBox::question(QWidget *, const QString &text)
{
    questions.append(text);
    // Runs before the answer is taken, so the callback can still queue one with answerNext().
    if (duringQuestion)
        duringQuestion();
    return m_answers.isEmpty() ? false : m_answers.takeFirst();
}

QString ScriptedPickers::BrowseForFolder(QWidget *, const QString &title, const QString &)
{
    folderTitles.append(title);
    return nextFolders.isEmpty() ? QString() : FolderWithSeparator(nextFolders.takeFirst());
}

QString ScriptedPickers::ShowFileDialog(QWidget *, const QString &title, const QString &pattern,
                                        const QString &description, const QString &, int kind,
                                        const QString &)
{
    fileTitles.append(title);
    fileFilters.append(FileDialogFilter(description, pattern));
    // Kinds other than 1 and 2 return empty without using up a scripted file.
    if (kind != 1 && kind != 2)
        return QString();
    return nextFiles.isEmpty() ? QString() : nextFiles.takeFirst();
}

bool ScriptedPickers::AskSizeFilter(QWidget *, int &minWidth, int &minHeight)
{
    // Records the values passed in; on cancel they stay unchanged.
    sizeFiltersShown.append(QSize(minWidth, minHeight));
    if (nextSizeFilters.isEmpty())
        return false;
    const QSize next = nextSizeFilters.takeFirst();
    minWidth = next.width();
    minHeight = next.height();
    return true;
}
