#include "window/address/browserpane.h"

#include "window/address/heldinput.h"
#include "window/platform/mousepointer.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkCookie>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

namespace {

// Compiled into the program as a resource; the snapshot tests fail without it.
QString snapshotScript()
{
    QFile file(QStringLiteral(":/scripts/snapshot.js"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The snapshot script, with or without the deep harvest.
const QString &snapshotScriptFor(bool deep)
{
    static const QString plain =
        snapshotScript().replace(QLatin1String("(DEEP)"), QLatin1String("(false)"));
    static const QString withDeep =
        snapshotScript().replace(QLatin1String("(DEEP)"), QLatin1String("(true)"));
    return deep ? withDeep : plain;
}

QByteArray cookieKey(const QNetworkCookie &cookie)
{
    return cookie.domain().toUtf8() + '\t' + cookie.path().toUtf8() + '\t' + cookie.name();
}

// One line of a Netscape cookie file, as libcurl reads it.
QByteArray netscapeLine(const QNetworkCookie &cookie)
{
    const QByteArray domain = cookie.domain().toUtf8();
    const QByteArray path = cookie.path().isEmpty() ? QByteArray("/") : cookie.path().toUtf8();
    const qint64 expiry = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    QByteArray line;
    if (cookie.isHttpOnly())
        line += "#HttpOnly_";
    line += domain + '\t' + (domain.startsWith('.') ? "TRUE" : "FALSE") + '\t' + path + '\t' +
            (cookie.isSecure() ? "TRUE" : "FALSE") + '\t' + QByteArray::number(expiry) + '\t' +
            cookie.name() + '\t' + cookie.value();
    return line;
}

// The page a failed load leaves: nothing on it, no links. The engine's error
// page is no page of the site, and its pictures are none of the site's.
DocumentSnapshot emptyPage(const QUrl &url)
{
    DocumentSnapshot snapshot;
    snapshot.hasDocument = true;
    snapshot.linksLength = 0;
    snapshot.url = url.toString();
    return snapshot;
}

DocumentSnapshot snapshotOf(const QVariant &result)
{
    if (result.typeId() != QMetaType::QString)
        return {};
    return DocumentSnapshot::fromJson(result.toString().toUtf8());
}

// Tells of every request the page starts and lets it go on unchanged.
class RequestWatch final : public QWebEngineUrlRequestInterceptor
{
    Q_OBJECT

public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &) override { emit started(); }

signals:
    void started();
};

} // namespace

BrowserPane::BrowserPane(QWidget *parent, QWebEngineProfile *profile) : WebBrowser(parent)
{
    m_input = new HeldInput(this);
    m_view = new QWebEngineView(this);
    if (profile)
        m_view->setPage(new QWebEnginePage(profile, m_view));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    QWebEnginePage *page = m_view->page();
    // Downloads need the pane's cookies; the store tells only those who
    // listen before the first load, plus what loadAllCookies replays.
    QWebEngineCookieStore *store = page->profile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
        m_cookies.insert(cookieKey(cookie), netscapeLine(cookie));
    });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie &cookie) { m_cookies.remove(cookieKey(cookie)); });
    store->loadAllCookies();

    connect(m_view, &QWebEngineView::loadFinished, this, &BrowserPane::onLoadFinished);
    // Whichever thread the engine asks on, the pane hears it on its own.
    auto *watch = new RequestWatch(this);
    connect(watch, &RequestWatch::started, this, &WebBrowser::requestStarted);
    page->setUrlRequestInterceptor(watch);
    // The view makes no window of its own, so every request ends here. The
    // handler reads the document, which waits for the engine: answer it once
    // the engine's own call has returned.
    connect(page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &) {
        QTimer::singleShot(0, this, [this] {
            bool cancel = false;
            emit NewWindow2(&cancel);
        });
    });
}

BrowserPane::~BrowserPane()
{
    // The page answers its pending scripts while it is destroyed: they must
    // find the pane already gone.
    m_alive.reset();
    delete m_view;
    m_view = nullptr;
}

void BrowserPane::Navigate(const QString &url)
{
    m_view->load(QUrl::fromUserInput(url));
}

void BrowserPane::Navigate2(const QUrl &url)
{
    m_view->load(url);
}

DocumentSnapshot BrowserPane::Document()
{
    if (m_loadFailed)
        return emptyPage(m_view->url());
    return snapshotOf(runIsolated(snapshotScriptFor(deepHarvest())));
}

void BrowserPane::readDocument(SnapshotHandler done)
{
    if (m_loadFailed) {
        done(emptyPage(m_view->url()));
        return;
    }
    runIsolatedAsync(
        snapshotScriptFor(deepHarvest()),
        [done = std::move(done)](const QVariant &result) { done(snapshotOf(result)); });
}

QString BrowserPane::LocationName()
{
    // The view's own title falls back to the address; the document's does not.
    const QVariant title = runIsolated(QStringLiteral("String(document.title)"));
    return title.typeId() == QMetaType::QString ? title.toString() : QString();
}

void BrowserPane::execScript(const QString &code)
{
    m_view->page()->runJavaScript(code, QWebEngineScript::MainWorld);
}

QVariant BrowserPane::evaluate(const QString &script)
{
    return runIsolated(script);
}

void BrowserPane::evaluateLater(const QString &script, ResultHandler done)
{
    runIsolatedAsync(script, std::move(done));
}

QByteArray BrowserPane::userAgent() const
{
    return m_view->page()->profile()->httpUserAgent().toUtf8();
}

QList<QByteArray> BrowserPane::netscapeCookies() const
{
    return m_cookies.values();
}

QString BrowserPane::currentAddress() const
{
    return m_view->url().toString();
}

void BrowserPane::onLoadFinished(bool ok)
{
    const QUrl url = m_view->url();
    m_loadFailed = !ok;
    if (m_loadFailed) {
        completeDocument(emptyPage(url), url);
        return;
    }
    runIsolatedAsync(snapshotScriptFor(deepHarvest()),
                     [this, url](const QVariant &result) { completeDocument(result, url); });
}

void BrowserPane::completeDocument(const QVariant &result, const QUrl &url)
{
    completeDocument(snapshotOf(result), url);
}

void BrowserPane::completeDocument(const DocumentSnapshot &snapshot, const QUrl &url)
{
    m_heldCompletions.append({snapshot, url});
    flushCompletions();
}

void BrowserPane::flushCompletions()
{
    // A handler waiting for a document must not see the list rebuilt under
    // it: completions that arrive during a wait are reported after it.
    if (m_waitDepth > 0)
        return;
    while (!m_heldCompletions.isEmpty()) {
        const auto [snapshot, url] = m_heldCompletions.takeFirst();
        emit DocumentComplete(snapshot, url);
    }
}

void BrowserPane::runIsolatedAsync(const QString &script, ResultHandler done)
{
    struct Pending
    {
        bool answered = false;
        QPointer<QTimer> timer;
        ResultHandler done;
    };
    auto pending = std::make_shared<Pending>();
    pending->done = std::move(done);
    std::weak_ptr<int> alive = m_alive;
    // Whichever comes first, the answer or the time-out, is the result; the
    // other finds the request answered.
    auto finish = [pending, alive](const QVariant &result) {
        if (pending->answered || alive.expired())
            return;
        pending->answered = true;
        if (pending->timer)
            pending->timer->deleteLater();
        pending->done(result);
    };
    pending->timer = new QTimer(this);
    pending->timer->setSingleShot(true);
    connect(pending->timer, &QTimer::timeout, this, [finish] { finish(QVariant()); });
    pending->timer->start(m_scriptTimeoutMs);
    m_view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, finish);
}

QVariant BrowserPane::runIsolated(const QString &script)
{
    if (isClosing())
        return {};
    struct Wait
    {
        bool finished = false;
        QVariant result;
        QEventLoop *loop = nullptr;
    };
    auto wait = std::make_shared<Wait>();
    QEventLoop loop;
    wait->loop = &loop;
    runIsolatedAsync(script, [wait](const QVariant &result) {
        wait->finished = true;
        wait->result = result;
        if (wait->loop)
            wait->loop->quit();
    });
    if (!wait->finished) {
        PointerService *busy = pointer();
        const int before = busy ? busy->MousePointer() : kPointerDefault;
        if (busy)
            busy->SetMousePointer(kPointerBusy);
        m_input->beginWait();
        ++m_waitDepth;
        m_waits.append(&loop);
        loop.exec();
        m_waits.removeOne(&loop);
        --m_waitDepth;
        m_input->endWait();
        if (busy && before != kPointerBusy)
            busy->SetMousePointer(kPointerDefault);
    }
    wait->loop = nullptr;
    if (!wait->finished)
        wait->result = QVariant(); // the wait was cut short
    if (m_waitDepth == 0 && !m_heldCompletions.isEmpty())
        QTimer::singleShot(0, this, &BrowserPane::flushCompletions);
    return wait->result;
}

void BrowserPane::abortWaits()
{
    m_input->drop();
    for (QEventLoop *loop : std::as_const(m_waits))
        loop->quit();
}

#include "browserpane.moc"
