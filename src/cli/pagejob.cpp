#include "cli/pagejob.h"

#include "core/collect/picturecache.h"
#include "core/platform/downloader.h"
#include "window/address/browserpane.h"
#include "window/pictures/scrollharvest.h"

#include <QPointer>

namespace {

// How often a loading page is read for the pictures it shows so far.
constexpr int kPeekMilliseconds = 50;

} // namespace

PageJob::PageJob(const QString &address, const CollectOptions &options, QWebEngineProfile *profile)
    : m_address(address), m_options(options), m_pane(new BrowserPane(nullptr, profile))
{
    m_pane->setDeepHarvest(options.deep);
    // The pane's size in the window: a page lays itself out, lazy-loads and
    // scrolls (a screen at a time) here as it does there.
    m_pane->resize(673, 297);
    m_pane->show();
    connect(m_pane, &WebBrowser::DocumentComplete, this, &PageJob::onComplete);
    connect(&m_probe, &SizeProbe::sizeFound, &m_list, &PictureList::setPixelSizeOf);
    connect(&m_probe, &SizeProbe::probed, this, &PageJob::onProbed);
    connect(&m_probe, &SizeProbe::linkChecked, this,
            [this](const QString &link, QSize size) { m_candidates.answer(m_list, link, size); });
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        if (m_state == State::Loading)
            m_state = State::TimedOut;
    });
    m_timeout.start(options.timeoutSeconds * 1000);
    m_pane->Navigate(address);
}

PageJob::~PageJob()
{
    delete m_scroll;
    m_probe.cancel();
    m_pane->closeDown();
    delete m_pane;
}

void PageJob::prefetchInto(PictureCache *cache)
{
    m_prefetch = cache;
    m_peek.setInterval(kPeekMilliseconds);
    connect(&m_peek, &QTimer::timeout, this, &PageJob::peek, Qt::UniqueConnection);
    m_peek.start();
}

// The browser fetches a page's pictures several at a time over the whole of
// its load, and the list is final only after it; asking the cache for them
// meanwhile lets the run find most of them already fetched. The asks are
// for the page and identity the run will present, so anything that changes
// before it (cookies set on the way) makes the run fetch afresh.
void PageJob::peek()
{
    if (m_state != State::Loading) {
        m_peek.stop();
        return;
    }
    if (m_peeking)
        return;
    m_peeking = true;
    m_pane->readDocument([job = QPointer<PageJob>(this)](const DocumentSnapshot &document) {
        if (!job)
            return;
        job->m_peeking = false;
        if (job->m_state != State::Loading || !document.hasDocument)
            return;
        const DownloadContext context = MakeDownloadContext(job->m_pane, document.url);
        for (const QString &link : HarvestedLinks(document, job->m_options.deep))
            job->m_prefetch->want({link, document.url, context}, false);
    });
}

void PageJob::onComplete(const DocumentSnapshot &document)
{
    // Only the first completion counts: a page that navigates on by itself
    // is taken as it first stood.
    if (m_state != State::Loading)
        return;
    m_timeout.stop();
    m_peek.stop();
    if (m_pane->loadFailed() || !document.hasDocument) {
        m_state = State::Failed;
        return;
    }
    m_state = State::Harvesting;
    m_list.fillFromPage(HarvestedLinks(document, m_options.deep), document.linksLength,
                        document.url);
    sized(document);
    if (m_options.deep && document.hasDeepLinks) {
        m_candidates.reset(DeepPictureLinks(document), DeepCandidates(document));
        askCandidates(m_candidates.pending());
    }
    if (!m_options.scroll) {
        harvested();
        return;
    }
    m_scroll = new ScrollHarvest(m_pane, m_list, [this](const DocumentSnapshot &page) {
        return HarvestedLinks(page, m_options.deep);
    });
    connect(m_scroll, &ScrollHarvest::pageRead, this, [this](const DocumentSnapshot &page) {
        if (m_options.deep && page.hasDeepLinks)
            askCandidates(m_candidates.add(DeepPictureLinks(page), DeepCandidates(page)));
        sized(page);
    });
    connect(m_scroll, &ScrollHarvest::finished, this, &PageJob::harvested);
    m_scroll->start();
}

void PageJob::sized(const DocumentSnapshot &document)
{
    for (const auto &[source, size] : document.loadedSizes)
        m_list.setPixelSizeOf(source, size);
}

void PageJob::askCandidates(const QStringList &links)
{
    ask(LinkCandidates::checks(links, MakeDownloadContext(m_pane, m_list.page())));
}

void PageJob::harvested()
{
    m_harvested = true;
    if (m_options.minSize.isValid() && m_options.deep) {
        QList<SizeProbe::Request> requests;
        const DownloadContext context = MakeDownloadContext(m_pane, m_list.page());
        for (int row = 0; row < m_list.count(); ++row)
            if (!m_list.pixelSize(row).isValid())
                requests.append({m_list.entries()[row], false, context});
        ask(requests);
    }
    settle();
}

void PageJob::ask(const QList<SizeProbe::Request> &requests)
{
    QList<SizeProbe::Request> fresh;
    for (const SizeProbe::Request &request : requests)
        if (!m_probing.contains(request.entry)) {
            m_probing.insert(request.entry);
            fresh.append(request);
        }
    if (!fresh.isEmpty())
        m_probe.add(fresh);
}

void PageJob::onProbed(const QString &entry)
{
    m_probing.remove(entry);
    settle();
}

// The list is final once the harvest is over and every question to a server
// has its answer: a candidate may still join it, a size still put a picture
// under the bound.
void PageJob::settle()
{
    if (!m_harvested || !m_probing.isEmpty() || m_state != State::Harvesting)
        return;
    if (m_options.minSize.isValid())
        m_list.removeEntries(m_list.rowsSmallerThan(m_options.minSize));
    m_state = State::Ready;
}
