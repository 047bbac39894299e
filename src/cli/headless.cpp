/*
 * Writes UTF-8 lines to standard output and error, flushing each one so that order is kept. It
 * also keeps a single progress line, redrawn in place on standard error while that is a terminal.
 * Progress::error clears the line first, so an error never lands after a half-drawn progress line.
 */
#include "cli/headless.h"

#include "cli/clitexts.h"
#include "core/base/utils.h"

#include <cstdio>

#include <unistd.h>

void PrintOut(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintError(const QString &line)
{
    std::fputs((line + u'\n').toUtf8().constData(), stderr);
    std::fflush(stderr);
}

// Checked once, when the object is built.
Progress::Progress() : m_terminal(::isatty(STDERR_FILENO) == 1) {}

void Progress::startPage(int page, int pages, const CollectionRun *run)
{
    m_page = pages > 0 ? CliTexts::pageProgress(page, pages) : QString();
    m_run = run;
    m_clock.start();
}

void Progress::showPicture(const QString &caption)
{
    if (!m_terminal)
        return;
    QString line = m_page.isEmpty() ? caption : m_page + u' ' + caption;
    if (m_run) {
        const qint64 bytes = m_run->tally().bytesBefore;
        // At least 1 ms, so the rate never divides by zero. For example, 2,000,000 bytes after 500
        // ms shows 4,000,000 bytes per second.
        const qint64 ms = std::max<qint64>(1, m_clock.elapsed());
        line += u' ' + CliTexts::bytesProgress(FormatSize(bytes), FormatSize(bytes * 1000 / ms));
    }
    // Carriage return and erase to the end: the line is redrawn in place.
    std::fputs((u"\r\x1b[K" + line).toUtf8().constData(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

void Progress::clear()
{
    // Nothing is written unless a line was drawn, so output that is not a terminal never gets
    // escape codes.
    if (!m_drawn)
        return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_drawn = false;
}

void Progress::error(const QString &text)
{
    clear();
    PrintError(text);
}
