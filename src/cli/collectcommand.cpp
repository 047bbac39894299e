#include "cli/clitexts.h"
#include "cli/commands.h"
#include "cli/headless.h"
#include "cli/pagejob.h"
#include "core/collect/collectionrun.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/toolfolder.h"
#include "window/address/browserpane.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineProfile>

#include <memory>
#include <vector>

namespace {

struct PageResult
{
    QJsonObject json;
    bool loaded = false;
    bool failed = false; // the page, or any of its pictures
};

class Collector
{
public:
    explicit Collector(const CollectOptions &options)
        : m_options(options), m_toolFolder(ThisProgramsToolFolder()),
          // Off the record: processes side by side share no profile on disk.
          m_profile(new QWebEngineProfile(QCoreApplication::instance()))
    {
    }

    int run();

private:
    PageResult finish(PageJob &job);
    PageResult collect(PageJob &job, QJsonObject json);

    const CollectOptions &m_options;
    ToolFolder m_toolFolder;
    QWebEngineProfile *m_profile;
    Progress m_progress;
    CurlDownloader m_download;
    PictureCodec m_codec;
    int m_done = 0;
};

int Collector::run()
{
    // Pages load and are harvested up to --jobs at once; each collection
    // then runs in its turn, while the next pages go on loading, since a run
    // already fetches and encodes several pictures ahead of itself.
    const QStringList &addresses = m_options.addresses;
    std::vector<std::unique_ptr<PageJob>> jobs;
    qsizetype next = 0;
    int loaded = 0;
    bool anyFailed = false;
    while (next < addresses.size() || !jobs.empty()) {
        while (next < addresses.size() && qsizetype(jobs.size()) < m_options.jobs)
            jobs.push_back(std::make_unique<PageJob>(addresses[next++], m_options, m_profile));
        auto settled = std::find_if(jobs.begin(), jobs.end(), [](const auto &job) {
            return job->state() != PageJob::State::Loading &&
                   job->state() != PageJob::State::Harvesting;
        });
        if (settled == jobs.end()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            continue;
        }
        std::unique_ptr<PageJob> job = std::move(*settled);
        jobs.erase(settled);
        const PageResult result = finish(*job);
        loaded += result.loaded ? 1 : 0;
        anyFailed = anyFailed || result.failed;
        if (m_options.json)
            PrintOut(QString::fromUtf8(QJsonDocument(result.json).toJson(QJsonDocument::Compact)));
    }
    m_progress.clear();
    CollectLog::waitForAppends();
    if (loaded == 0)
        return ExitCode::NoPage;
    return anyFailed ? ExitCode::SomeFailed : ExitCode::Done;
}

PageResult Collector::finish(PageJob &job)
{
    ++m_done;
    QJsonObject json{{u"address"_qs, job.address()}};
    switch (job.state()) {
    case PageJob::State::Failed:
    case PageJob::State::TimedOut:
        m_progress.error(job.state() == PageJob::State::Failed
                             ? CliTexts::pageFailed(job.address())
                             : CliTexts::pageTimedOut(job.address(), m_options.timeoutSeconds));
        json.insert(u"loaded"_qs, false);
        return {json, false, true};
    default:
        json.insert(u"loaded"_qs, true);
        return collect(job, json);
    }
}

PageResult Collector::collect(PageJob &job, QJsonObject json)
{
    const PictureList &list = job.list();
    json.insert(u"entries"_qs, list.count());
    if (m_options.list) {
        if (m_options.json)
            json.insert(u"list"_qs, QJsonArray::fromStringList(list.entries()));
        else
            for (const QString &entry : list.entries())
                PrintOut(entry);
        return {json, true, false};
    }
    CollectionRun::Tally tally;
    // A page without pictures is refused by the run, as in the window, and
    // leaves no block.
    if (list.count() > 0) {
        CollectionOptions options;
        options.storageFolder = m_options.out;
        options.batchAll = true;
        options.compress = m_options.compress;
        options.backup = m_options.backup;
        HeadlessObserver observer(options, m_progress);
        CollectionRun run(job.list(), &m_download, m_codec, job.pane(), m_toolFolder, observer);
        run.setLogHold(CollectLog::Hold::Never);
        m_progress.startPage(m_done, int(m_options.addresses.size()), &run);
        run.run();
        m_progress.clear();
        tally = run.tally();
    }
    json.insert(u"stored"_qs, tally.stored);
    json.insert(u"compressed"_qs, tally.compressed);
    json.insert(u"failed"_qs, tally.failed);
    json.insert(u"bytesBefore"_qs, tally.bytesBefore);
    json.insert(u"bytesAfter"_qs, tally.bytesAfter);
    if (tally.failed > 0)
        m_progress.error(
            CliTexts::picturesFailed(job.address(), tally.failed, m_toolFolder.logFile()));
    return {json, true, tally.failed > 0};
}

} // namespace

int RunCollect(const CollectOptions &options)
{
    return Collector(options).run();
}
