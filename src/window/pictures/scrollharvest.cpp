#include "window/pictures/scrollharvest.h"

#include "core/collect/picturelist.h"
#include "core/harvest/documentsnapshot.h"
#include "window/address/webbrowser.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

constexpr int kQuietMs = 500;
constexpr int kWaitCapMs = 3000;
constexpr int kMaxSteps = 300;
constexpr int kMaxMs = 180000;

// Moves what scrolls on the page a screen down (or back to its top) and
// tells whether it stood at its bottom before, and how tall it was. A feed
// in a box of its own, as virtual lists keep theirs, scrolls that box when
// the document itself does not scroll: the largest such box in view.
QString scrollScript(bool toTop)
{
    static const QString script = QStringLiteral(R"JS((function (toTop) {
  var target = document.scrollingElement || document.documentElement;
  if (!target) return '';
  if (target.scrollHeight <= target.clientHeight + 1) {
    var best = null, bestArea = 0, all = document.querySelectorAll('*');
    for (var i = 0; i < all.length; ++i) {
      var e = all[i];
      if (e.scrollHeight <= e.clientHeight + 1) continue;
      var overflow = getComputedStyle(e).overflowY;
      if (overflow !== 'auto' && overflow !== 'scroll') continue;
      var r = e.getBoundingClientRect();
      var area = Math.max(0, Math.min(r.right, innerWidth) - Math.max(r.left, 0)) *
                 Math.max(0, Math.min(r.bottom, innerHeight) - Math.max(r.top, 0));
      if (area > bestArea) { best = e; bestArea = area; }
    }
    if (best) target = best;
  }
  var height = target.scrollHeight;
  var bottom = target.scrollTop + target.clientHeight >= height - 2;
  target.scrollTo({top: toTop ? 0 : target.scrollTop + target.clientHeight, behavior: 'instant'});
  return JSON.stringify([bottom, height]);
})(%1))JS");
    return script.arg(toTop ? QLatin1String("true") : QLatin1String("false"));
}

} // namespace

ScrollHarvest::ScrollHarvest(WebBrowser *browser, PictureList &list, Harvest harvest,
                             QObject *parent)
    : QObject(parent), m_browser(browser), m_list(list), m_harvest(std::move(harvest))
{
    m_quiet.setSingleShot(true);
    m_waitCap.setSingleShot(true);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kMaxMs);
    m_maxSteps = kMaxSteps;
    connect(&m_quiet, &QTimer::timeout, this, &ScrollHarvest::onQuiet);
    connect(&m_waitCap, &QTimer::timeout, this, &ScrollHarvest::onQuiet);
    connect(&m_deadline, &QTimer::timeout, this, [this] { end(true); });
    if (m_browser)
        connect(m_browser, &WebBrowser::requestStarted, this, [this] {
            if (m_waiting)
                m_quiet.start(kQuietMs);
        });
    // A list rebuilt (another page, a visit, the other mode) is no longer the
    // page being scrolled; its caption is the new list's.
    connect(&m_list, &QAbstractItemModel::modelReset, this, [this] {
        if (m_active)
            end(false);
    });
}

void ScrollHarvest::setBounds(int steps, int milliseconds)
{
    m_maxSteps = steps;
    m_deadline.setInterval(milliseconds);
}

void ScrollHarvest::start()
{
    if (!m_browser)
        return;
    if (m_active)
        end(true);
    ++m_generation;
    m_active = true;
    m_steps = 0;
    m_unchanged = 0;
    m_lastHeight = -1;
    m_deadline.start();
    m_list.appendFromPage({}, m_list.linksLength()); // the caption says it scrolls
    step();
}

bool ScrollHarvest::stop()
{
    if (!m_active)
        return false;
    end(true);
    return true;
}

void ScrollHarvest::step()
{
    if (m_steps >= m_maxSteps || !m_browser || m_browser->isClosing()) {
        end(true);
        return;
    }
    ++m_steps;
    m_browser->evaluateLater(scrollScript(false), guarded(&ScrollHarvest::onScrolled));
}

void ScrollHarvest::onScrolled(const QVariant &result)
{
    const QJsonArray answer = QJsonDocument::fromJson(result.toString().toUtf8()).array();
    if (answer.size() != 2) { // the page did not answer: nothing more to scroll
        end(true);
        return;
    }
    const bool bottom = answer[0].toBool();
    const double height = answer[1].toDouble();
    m_unchanged = bottom && height == m_lastHeight ? m_unchanged + 1 : 0;
    m_lastHeight = height;
    if (m_unchanged >= 2) {
        end(true);
        return;
    }
    m_waiting = true;
    m_quiet.start(kQuietMs);
    m_waitCap.start(kWaitCapMs);
}

void ScrollHarvest::onQuiet()
{
    m_waiting = false;
    m_quiet.stop();
    m_waitCap.stop();
    if (!m_active)
        return;
    if (!m_browser) {
        end(true);
        return;
    }
    m_browser->readDocument(guarded(&ScrollHarvest::onRead));
}

void ScrollHarvest::onRead(const DocumentSnapshot &document)
{
    if (document.hasDocument) {
        const int first = m_list.appendFromPage(m_harvest(document), document.linksLength);
        emit pageRead(document, first);
    }
    if (m_active)
        step();
}

void ScrollHarvest::end(bool listKept)
{
    m_active = false;
    m_waiting = false;
    ++m_generation;
    m_quiet.stop();
    m_waitCap.stop();
    m_deadline.stop();
    if (listKept)
        m_list.endScroll();
    if (m_browser && !m_browser->isClosing())
        m_browser->evaluateLater(scrollScript(true), [](const QVariant &) {});
    emit finished();
}
