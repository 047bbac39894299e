#pragma once

#include "core/collect/collectionrun.h"

#include <QElapsedTimer>
#include <QString>

// What the command line shows on standard error: while it is a terminal, one
// line of progress redrawn in place; otherwise errors only.
class Progress
{
public:
    Progress();
    void startPage(int page, int pages, const CollectionRun *run);
    void showPicture(const QString &caption); // the run's [进度：k/n]
    void error(const QString &text);
    void clear();

private:
    bool m_terminal;
    bool m_drawn = false;
    QString m_page;
    const CollectionRun *m_run = nullptr;
    QElapsedTimer m_clock;
};

// The window as a run sees it, without a window: fixed options, progress on
// the terminal, messages as errors, and No to the closing question.
class HeadlessObserver final : public CollectionObserver
{
public:
    HeadlessObserver(const CollectionOptions &options, Progress &progress)
        : m_options(options), m_progress(progress)
    {
    }
    CollectionOptions options() const override { return m_options; }
    void showProgress(const QString &caption) override { m_progress.showPicture(caption); }
    void showPicture(const Picture &) override {}
    void showPlaceholder() override {}
    void setWorkingPicture(const Picture &) override {}
    void setCommandsEnabled(bool) override {}
    void setBusy(bool) override {}
    void message(const QString &text) override { m_progress.error(text); }
    bool question(const QString &) override { return false; }
    void openFile(const QString &) override {}

private:
    CollectionOptions m_options;
    Progress &m_progress;
};

// Standard output and error take UTF-8 text, a line at a time.
void PrintOut(const QString &line);
void PrintError(const QString &line);
