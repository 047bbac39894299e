#include "cli/pagejob.h"

#include "window/address/browserpane.h"
#include "window/pictures/scrollharvest.h"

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

void PageJob::onComplete(const DocumentSnapshot &document)
{
    // Only the first completion counts: a page that navigates on by itself
    // is taken as it first stood.
    if (m_state != State::Loading)
        return;
    m_timeout.stop();
    if (m_pane->loadFailed() || !document.hasDocument) {
        m_state = State::Failed;
        return;
    }
    m_state = State::Harvesting;
    m_list.fillFromPage(HarvestedLinks(document, m_options.deep), document.linksLength,
                        document.url);
    sized(document, 0);
    if (!m_options.scroll) {
        harvested();
        return;
    }
    m_scroll = new ScrollHarvest(m_pane, m_list, [this](const DocumentSnapshot &page) {
        return HarvestedLinks(page, m_options.deep);
    });
    connect(m_scroll, &ScrollHarvest::pageRead, this, &PageJob::sized);
    connect(m_scroll, &ScrollHarvest::finished, this, &PageJob::harvested);
    m_scroll->start();
}

void PageJob::sized(const DocumentSnapshot &document, int)
{
    for (const auto &[source, size] : document.loadedSizes)
        m_list.setPixelSizeOf(source, size);
}

void PageJob::harvested()
{
    if (!m_options.minSize.isValid()) {
        m_state = State::Ready;
        return;
    }
    // The bound needs sizes: what the page has not loaded is asked for.
    QList<SizeProbe::Request> requests;
    const DownloadContext context = MakeDownloadContext(m_pane, m_list.page());
    for (int row = 0; row < m_list.count(); ++row)
        if (!m_list.pixelSize(row).isValid() && !m_probing.contains(m_list.entries()[row])) {
            m_probing.insert(m_list.entries()[row]);
            requests.append({m_list.entries()[row], false, context});
        }
    if (requests.isEmpty()) {
        filter();
        return;
    }
    m_probe.probe(requests);
}

void PageJob::onProbed(const QString &entry)
{
    m_probing.remove(entry);
    if (m_probing.isEmpty() && m_state == State::Harvesting)
        filter();
}

void PageJob::filter()
{
    m_list.removeEntries(m_list.rowsSmallerThan(m_options.minSize));
    m_state = State::Ready;
}
