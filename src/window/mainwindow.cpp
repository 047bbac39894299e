/*
 * Creates the window's three areas (address bar, picture panel and text panel) and connects their
 * signals so that a visit, a finished page, an enlarged picture, a new storage folder and the
 * enabled state of the commands pass between them. The picture panel gets the shared picture list
 * by reference. Load must follow construction: it writes default settings when the file is
 * missing, reads them into the areas, and opens the start page and the history. Settings are
 * written on close, or on quit when no close came first, with m_settingsSaved keeping them from
 * being written twice.
 */
#include "window/mainwindow.h"

#include "core/base/windowtexts.h"
#include "core/harvest/documentsnapshot.h"
#include "core/platform/textfile.h"
#include "core/settings/settingsstore.h"
#include "window/address/addressbar.h"
#include "window/address/webbrowser.h"
#include "window/pictures/picturepanel.h"
#include "window/text/textpanel.h"
#include "window/widgets/layout.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QShortcut>

// Kept as a free function outside any namespace, where Q_INIT_RESOURCE's declaration resolves; it
// must run before the window icon is read from the ":/artwork" path.
static void initArtwork()
{
    Q_INIT_RESOURCE(artwork);
}

namespace {
// The client area, held fixed: 15120 x 10710 twips.
constexpr int kClientWidth = 1008;
constexpr int kClientHeight = 714;
} // namespace

// CustomizeWindowHint turns off the default decorations, so only the hints listed here apply and
// there is no maximise button; changeEvent covers the maximising that is still possible.
Main::Main(const MainServices &services, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::CustomizeWindowHint),
      m_services(services)
{
    initArtwork();
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(WindowTexts::productName());
    setWindowIcon(QIcon(QStringLiteral(":/artwork/gleanfold.png")));
    setFont(Layout::songFont(10.5));

    m_address = new AddressBar(services.browser, *services.messages, services.toolFolder, this);
    m_pictures = new PicturePanel(m_list, services, this);
    m_text = new TextPanel(services.browser, *services.messages, *services.desktop,
                           services.toolFolder, this);
    // A missing browser is allowed: the pointer service is handed over only when a browser exists.
    if (services.browser)
        services.browser->setPointerService(services.pointer);

    // A visit empties the picture list and the text before the new page arrives, so nothing from
    // the previous page stays shown while it loads.
    connect(m_address, &AddressBar::visitStarted, this, [this] {
        m_pictures->prepareForVisit();
        m_text->clearText();
    });
    connect(m_address, &AddressBar::documentComplete, m_pictures,
            &PicturePanel::WebBrowser1_DocumentComplete);
    // An enlarged picture in the address area hides the whole picture panel, and shrinking it
    // shows the panel again.
    connect(m_address, &AddressBar::enlargedChanged, m_pictures,
            [this](bool enlarged) { m_pictures->setVisible(!enlarged); });
    connect(m_pictures, &PicturePanel::largePictureChanged, m_address,
            &AddressBar::showLargePicture);
    connect(m_pictures, &PicturePanel::largeAreaShown, m_address, &AddressBar::showLargeArea);
    connect(m_pictures, &PicturePanel::storageFolderChanged, m_text, &TextPanel::setStorageFolder);
    // One change of the picture panel's commands switches those of the address bar and the text
    // panel too, so all three areas are enabled or disabled together.
    connect(m_pictures, &PicturePanel::commandsEnabledChanged, this, [this](bool enabled) {
        m_address->setCommandsEnabled(enabled);
        m_text->setCommandsEnabled(enabled);
    });
    connect(m_pictures, &PicturePanel::runFinished, this, &Main::runFinished);
    // Esc anywhere in the window offers to stop a batch run.
    auto *stop = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(stop, &QShortcut::activated, m_pictures, &PicturePanel::askToStopRun);

    setFixedSize(kClientWidth, kClientHeight);
    // The session ending closes no window: save on the way out too.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        if (!m_settingsSaved)
            SaveSettings(m_services.toolFolder.settingsFile());
    });
}

Main::~Main() = default;

// Call once after construction. The caption gains " V" and the version: a product name N and
// version 2.1 give "N V2.1". A missing settings file is first written with defaults for the tool's
// folder, so LoadSettings has a file to read.
void Main::Load()
{
    setWindowTitle(windowTitle() + QStringLiteral(" V") + WindowTexts::version());
    const QString settingsFile = m_services.toolFolder.settingsFile();
    if (!FileExists(settingsFile))
        WriteDefaultSettings(settingsFile, m_services.toolFolder.AppPath());
    LoadSettings(settingsFile);
    m_address->openStartPage(m_services.startPage);
    m_address->LoadHistory();
    m_pictures->showStartPicture();
}

// webHome belongs to the address bar as its blank-page choice; every other setting is left for the
// picture panel to apply.
void Main::LoadSettings(const QString &file)
{
    const Settings settings = ReadSettings(file);
    m_address->setBlankPage(settings.webHome);
    m_pictures->applySettings(settings);
}

// The values are collected from the areas that own them, the blank-page choice as 1 or 0 and the
// rest from the picture panel, and written in one call.
void Main::SaveSettings(const QString &file)
{
    SettingsToSave values;
    values.webHome = m_address->blankPage() ? 1 : 0;
    m_pictures->saveSettings(values);
    WriteSettings(file, values);
}

bool Main::isRunning() const
{
    return m_pictures->isRunning();
}

void Main::closeEvent(QCloseEvent *event)
{
    // A run under way sees the request after its current picture and ends
    // itself, a wait for the page ends at once; the close is never refused.
    m_pictures->requestClose();
    // The browser is shut down before the settings are written. The flag set after the write stops
    // the aboutToQuit handler from saving a second time.
    if (m_services.browser)
        m_services.browser->closeDown();
    SaveSettings(m_services.toolFolder.settingsFile());
    m_settingsSaved = true;
    event->accept();
}

void Main::changeEvent(QEvent *event)
{
    // There is no maximise button, but a window manager can still maximise
    // (a double-click on the title bar): snap back.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
    QWidget::changeEvent(event);
}

// The caller must pass a browser; it is used here without a null check. Both reads hand the
// current document to ElementHrefs with a tag name: "a" for links, "img" for pictures.
QString Main::GetWebUrl(WebBrowser *browser)
{
    return ElementHrefs(browser->Document(), QLatin1String("a"));
}

QString Main::GetWebImg(WebBrowser *browser)
{
    return ElementHrefs(browser->Document(), QLatin1String("img"));
}

// The script joins the inner HTML of every element, each preceded by a carriage return, so nested
// markup appears once for each element that encloses it. For a div holding one p with the text
// "a", the div adds "<p>a</p>" and the p adds "a". An element whose innerHTML throws adds an empty
// part, and a result that is not a string gives an empty text.
QString Main::getWebHtml(WebBrowser *browser)
{
    const QVariant html = browser->evaluate(QStringLiteral(R"JS((function () {
  var all = document.getElementsByTagName('*'), parts = [];
  for (var i = 0; i < all.length; ++i) {
    var inner = '';
    try { inner = String(all[i].innerHTML); } catch (x) {}
    parts.push('\r', inner);
  }
  return parts.join('');
})())JS"));
    return html.typeId() == QMetaType::QString ? html.toString() : QString();
}
