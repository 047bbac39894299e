#include "window/address/browserpane.h"

#include "window/platform/mousepointer.h"

#include <QApplication>
#include <QEventLoop>
#include <QNetworkCookie>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

namespace {

// Runs in the isolated world, so a page that replaces JSON, Array or the DOM
// prototypes in its own world cannot poison it; only the DOM is shared. One
// string comes back: the engine hands a string over far faster than a tree of
// objects. Each element is three strings in a row: tag, href, text.
const char snapshotScript[] = R"JS((function (deep) {
  var out = { url: '', title: '', links: -1, active: '', e: [], sz: [] };
  var d = document;
  try { out.url = String(d.URL); } catch (x) {}
  try { out.title = String(d.title); } catch (x) {}
  try { out.links = d.links.length; } catch (x) { out.links = -1; }
  try {
    var a = d.activeElement;
    if (a && typeof a.href === 'string') out.active = a.href;
  } catch (x) {}
  var e = out.e, sz = out.sz, found = deep ? [] : null;
  // An empty or blank src resolves to the page's own address; it is no
  // picture, so it reads as empty.
  var blank = /^[\t\n\f\r ]*$/;
  var space = /[\t\n\f\r ]/;
  var script = /^(data|javascript):/i;
  var cssUrl = /url\(\s*(['"]?)(.*?)\1\s*\)/;
  var base = '';
  try { base = String(d.baseURI); } catch (x) {}
  // An address as the browser resolves it; data:, javascript:, blank and
  // unparsable values are none (null). The URL parser itself drops the
  // blanks and control characters around the value, as the browser does.
  function parse(value) {
    if (typeof value !== 'string' || blank.test(value)) return null;
    try {
      var u = new URL(value, base);
      return u.protocol === 'data:' || u.protocol === 'javascript:' ? null : u;
    } catch (x) { return null; }
  }
  function resolve(value) {
    var u = parse(value);
    return u ? u.href : '';
  }
  // The candidates of a srcset as browsers split it: an address is a run of
  // non-blanks (commas inside it stay), its descriptors run to the next comma.
  // Each candidate is [address, width, density]; a bad descriptor drops it.
  function candidates(text, into) {
    if (typeof text !== 'string') return;
    var n = text.length, i = 0;
    while (i < n) {
      while (i < n && (space.test(text[i]) || text[i] === ',')) ++i;
      if (i >= n) break;
      var start = i;
      while (i < n && !space.test(text[i])) ++i;
      var url = text.slice(start, i), desc = '';
      if (url.charAt(url.length - 1) === ',') {
        url = url.replace(/,+$/, '');
      } else {
        var from = i, depth = 0;
        for (; i < n; ++i) {
          var c = text[i];
          if (c === '(') ++depth;
          else if (c === ')') { if (depth > 0) --depth; }
          else if (c === ',' && depth === 0) break;
        }
        desc = text.slice(from, i);
        ++i;
      }
      var w = 0, x = 0, ok = true, parts = desc.split(/[\t\n\f\r ]+/);
      for (var p = 0; p < parts.length && ok; ++p) {
        var t = parts[p];
        if (!t) continue;
        if (/^[0-9]+w$/.test(t) && !w && !x) { w = parseInt(t, 10); ok = w > 0 && isFinite(w); }
        else if (/^[0-9]*\.?[0-9]+(e[+-]?[0-9]+)?x$/i.test(t) && !w && !x) {
          x = parseFloat(t); ok = x > 0 && isFinite(x);
        }
        else if (/^[0-9]+h$/.test(t)) {}
        else ok = false;
      }
      if (ok) into.push([url, w, w ? 0 : (x || 1)]);
    }
  }
  // The largest width; with densities only, the largest density.
  function best(list) {
    var pick = '', w = 0, x = 0;
    for (var k = 0; k < list.length; ++k) {
      var c = list[k];
      if (c[1] ? c[1] <= w : (w || c[2] <= x)) continue;
      var r = resolve(c[0]);
      if (!r) continue;
      pick = r; w = c[1]; x = c[2];
    }
    return pick;
  }
  var lazy = ['data-src', 'data-original', 'data-lazy-src', 'data-lazy', 'data-url'];
  var pictureFile = /\.(jpe?g|png|gif|bmp|webp)$/i;
  function deepImg(el) {
    var list = [];
    candidates(el.getAttribute('srcset'), list);
    candidates(el.getAttribute('data-srcset'), list);
    var parent = el.parentElement;
    if (parent && String(parent.tagName).toLowerCase() === 'picture') {
      var kids = parent.children;
      for (var k = 0; k < kids.length; ++k) {
        if (String(kids[k].tagName).toLowerCase() !== 'source') continue;
        candidates(kids[k].getAttribute('srcset'), list);
        candidates(kids[k].getAttribute('data-srcset'), list);
      }
    }
    var pick = best(list);
    for (var l = 0; !pick && l < lazy.length; ++l) pick = resolve(el.getAttribute(lazy[l]));
    if (!pick) pick = resolve(String(el.currentSrc || ''));
    if (!pick && el.getAttribute('src') !== null) pick = resolve(el.getAttribute('src'));
    if (pick) found.push(pick);
  }
  // The browser hands out a link's address already resolved: its path ends
  // at the first ? or #, which spares parsing the links that are no picture.
  function deepAnchor(h) {
    if (!pictureFile.test(h.split(/[?#]/, 1)[0])) return;
    var u = parse(h);
    if (u && pictureFile.test(u.pathname)) found.push(u.href);
  }
  function deepBackgrounds(el) {
    var bg = el.getAttribute('data-bg');
    if (bg !== null) {
      var m = cssUrl.exec(bg);
      var r = resolve(m ? m[2] : bg);
      if (r) found.push(r);
    }
    var style = el.getAttribute('style');
    if (style !== null && style.indexOf('url(') >= 0) {
      var image = cssUrl.exec(String(el.style.backgroundImage || ''));
      var s = image ? resolve(image[2]) : '';
      if (s) found.push(s);
    }
  }
  // Only elements that carry something for the deep rules need their
  // attributes read one by one; the engine picks them out far faster.
  var special = null;
  if (deep) {
    try {
      special = new Set(d.querySelectorAll(
        'img[srcset],img[data-srcset],picture>img,img[data-src],img[data-original],' +
        'img[data-lazy-src],img[data-lazy],img[data-url],[data-bg],[style*="url("]'));
    } catch (x) { special = null; }
  }
  var all;
  try { all = d.getElementsByTagName('*'); } catch (x) { all = []; }
  var n = all.length;
  for (var i = 0; i < n; ++i) {
    var tag = '', href = '', text = '';
    try {
      var el = all[i];
      tag = String(el.tagName);
      var lower = tag.toLowerCase();
      if (lower === 'img') {
        var src = el.getAttribute('src');
        // Elements outside HTML (an XML document) have no src property.
        var s = el.src;
        if (src !== null && !blank.test(src) && typeof s === 'string') href = s;
        if (el.complete && el.naturalWidth > 0)
          sz.push(String(el.currentSrc || s), el.naturalWidth, el.naturalHeight);
      } else {
        var h = el.href;
        if (typeof h === 'string') href = h;
      }
      if (lower === 'h1' || lower === 'p' || lower === 'span') {
        var t = el.innerText;
        if (typeof t === 'string') text = t;
      }
      if (deep) {
        var plain = special && !special.has(el);
        if (lower !== 'img') {
          if (lower === 'a' && href) deepAnchor(href);
          if (!plain) deepBackgrounds(el);
        } else if (!plain) {
          deepImg(el);
        } else {
          // Mostly the current source is the src read above, which the
          // browser resolved: the entry is then that element's own address,
          // sent as its index. A src the browser could not parse comes back
          // as written, so one that reads as written is checked.
          var c = String(el.currentSrc || '');
          if ((!c || c === href || c === src) && href !== src) {
            if (href && !script.test(href)) found.push(i);
          } else {
            if (!c || c === src) c = href;
            c = resolve(c);
            if (c) found.push(c);
          }
        }
      }
    } catch (x) {}
    e.push(tag, href, text);
  }
  if (deep) out.deep = found;
  return JSON.stringify(out);
})(DEEP))JS";

// The snapshot script, with or without the deep harvest.
const QString &snapshotScriptFor(bool deep)
{
    static const QString plain = QString::fromUtf8(snapshotScript)
                                     .replace(QLatin1String("(DEEP)"), QLatin1String("(false)"));
    static const QString withDeep =
        QString::fromUtf8(snapshotScript).replace(QLatin1String("(DEEP)"), QLatin1String("(true)"));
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

// Holds back the user's input while a handler waits for the page, as a busy
// window would, but lets everything else through: a close request from the
// window manager must still reach the window.
class InputBlocker final : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        default:
            return false;
        }
    }
};

} // namespace

BrowserPane::BrowserPane(QWidget *parent, QWebEngineProfile *profile) : WebBrowser(parent)
{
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
    const QVariant result = runIsolated(snapshotScriptFor(deepHarvest()));
    if (result.typeId() != QMetaType::QString)
        return {};
    return DocumentSnapshot::fromJson(result.toString().toUtf8());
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
    DocumentSnapshot snapshot;
    if (result.typeId() == QMetaType::QString)
        snapshot = DocumentSnapshot::fromJson(result.toString().toUtf8());
    completeDocument(snapshot, url);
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
        InputBlocker blocker;
        qApp->installEventFilter(&blocker);
        ++m_waitDepth;
        m_waits.append(&loop);
        loop.exec();
        m_waits.removeOne(&loop);
        --m_waitDepth;
        qApp->removeEventFilter(&blocker);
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
    for (QEventLoop *loop : std::as_const(m_waits))
        loop->quit();
}
