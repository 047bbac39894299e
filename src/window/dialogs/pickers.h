#pragma once

#include "core/base/utils.h"
#include "core/platform/toolfolder.h"

#include <QString>

class QWidget;

// The folder chooser and the open/save dialog. Both return an empty text when
// nothing was chosen.
// The kinds of ShowFileDialog.
constexpr int kOpenDialog = 1;
constexpr int kSaveDialog = 2;

class PickerService
{
public:
    virtual ~PickerService() = default;
    // The chosen folder ending in "/"; with no initial folder the tool's
    // folder is preselected.
    virtual QString BrowseForFolder(QWidget *owner, const QString &title,
                                    const QString &initialFolder = QString()) = 0;
    // kind 1 opens, 2 saves; any other kind shows nothing and returns empty.
    virtual QString ShowFileDialog(QWidget *owner, const QString &title, const QString &pattern,
                                   const QString &description, const QString &initialFolder,
                                   int kind, const QString &initialFile) = 0;
    // The size filter's bounds, shown with their current values; false when
    // cancelled (the values stay as they were).
    virtual bool AskSizeFilter(QWidget *owner, int &minWidth, int &minHeight) = 0;
};

class QtPickerService final : public PickerService
{
public:
    explicit QtPickerService(const ToolFolder &toolFolder) : m_toolFolder(toolFolder) {}

    QString BrowseForFolder(QWidget *owner, const QString &title,
                            const QString &initialFolder = QString()) override;
    QString ShowFileDialog(QWidget *owner, const QString &title, const QString &pattern,
                           const QString &description, const QString &initialFolder, int kind,
                           const QString &initialFile) override;
    bool AskSizeFilter(QWidget *owner, int &minWidth, int &minHeight) override;

private:
    ToolFolder m_toolFolder;
};

// "图片文件(*.bmp;*.png)" from a description and a pattern.
QString FileDialogFilter(const QString &description, const QString &pattern);
