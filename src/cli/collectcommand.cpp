#include "cli/clitexts.h"
#include "cli/commands.h"
#include "cli/headless.h"
#include "cli/pagejob.h"
#include "core/collect/collectionrun.h"
#include "core/collect/picturecache.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/toolfolder.h"
#include "window/address/browserpane.h"

#include <QCoreApplication>
#include <QDir>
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

// A page from its load to its collection. The run is made with the page, so
// that its download queue fetches the pictures the page shows into a cache of
// the page's own while the browser is still loading them; the run then takes
// them from there. Members are destroyed run first, the page last.
struct PageWork
{
    std::unique_ptr<PageJob> job;
    std::unique_ptr<HeadlessObserver> observer;
    std::unique_ptr<PictureCache> cache;
    std::unique_ptr<CollectionRun> run;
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
    ~Collector() { QDir().rmdir(m_cacheFolder); }

    int run();

private:
    std::unique_ptr<PageWork> start(const QString &address, int index);
    PageResult finish(PageWork &work);
    PageResult collect(PageWork &work, QJsonObject json);

    const CollectOptions &m_options;
    const QString m_cacheFolder = PictureCache::sessionFolder();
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
    std::vector<std::unique_ptr<PageWork>> jobs;
    qsizetype next = 0;
    int loaded = 0;
    bool anyFailed = false;
    while (next < addresses.size() || !jobs.empty()) {
        while (next < addresses.size() && qsizetype(jobs.size()) < m_options.jobs) {
            jobs.push_back(start(addresses[next], int(next)));
            ++next;
        }
        auto settled = std::find_if(jobs.begin(), jobs.end(), [](const auto &work) {
            return work->job->state() != PageJob::State::Loading &&
                   work->job->state() != PageJob::State::Harvesting;
        });
        if (settled == jobs.end()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            continue;
        }
        std::unique_ptr<PageWork> work = std::move(*settled);
        jobs.erase(settled);
        const PageResult result = finish(*work);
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

std::unique_ptr<PageWork> Collector::start(const QString &address, int index)
{
    auto work = std::make_unique<PageWork>();
    work->job = std::make_unique<PageJob>(address, m_options, m_profile);
    if (m_options.list)
        return work; // nothing is downloaded
    CollectionOptions options;
    options.storageFolder = m_options.out;
    options.batchAll = true;
    options.compress = m_options.compress;
    options.backup = m_options.backup;
    work->observer = std::make_unique<HeadlessObserver>(options, m_progress);
    work->cache = std::make_unique<PictureCache>(m_cacheFolder + QStringLiteral("page-") +
                                                 QString::number(index) + u'/');
    work->run = std::make_unique<CollectionRun>(work->job->list(), &m_download, m_codec,
                                                work->job->pane(), m_toolFolder, *work->observer);
    work->run->setLogHold(CollectLog::Hold::Never);
    work->run->setCache(work->cache.get());
    work->job->prefetchInto(work->cache.get());
    return work;
}

PageResult Collector::finish(PageWork &work)
{
    PageJob &job = *work.job;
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
        return collect(work, json);
    }
}

PageResult Collector::collect(PageWork &work, QJsonObject json)
{
    const PictureList &list = work.job->list();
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
        m_progress.startPage(m_done, int(m_options.addresses.size()), work.run.get());
        work.run->run();
        m_progress.clear();
        tally = work.run->tally();
    }
    json.insert(u"stored"_qs, tally.stored);
    json.insert(u"compressed"_qs, tally.compressed);
    json.insert(u"failed"_qs, tally.failed);
    json.insert(u"bytesBefore"_qs, tally.bytesBefore);
    json.insert(u"bytesAfter"_qs, tally.bytesAfter);
    if (tally.failed > 0)
        m_progress.error(
            CliTexts::picturesFailed(work.job->address(), tally.failed, m_toolFolder.logFile()));
    return {json, true, tally.failed > 0};
}

} // namespace

int RunCollect(const CollectOptions &options)
{
    return Collector(options).run();
}
