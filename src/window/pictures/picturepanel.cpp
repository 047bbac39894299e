/*
 * Builds and drives the picture area: a list view over the shared PictureList, a preview box, a
 * size label and the command buttons, plus the collection run, the size probe, the deep-link
 * candidates, the scroll harvester and a thumbnail cache. A finished page refills the list through
 * harvestOf, and sizeEntries then queues unsized rows and candidate links on the probe, whose
 * answers set sizes in the list or go to the candidates. A model reset cancels the probe, clears
 * the candidates and thumbnails and restarts cache fetching. Every row change bumps m_rowsChanges,
 * so an action confirmed after a nested question can tell that its rows are stale. The panel also
 * serves the run as its surface for progress, pictures, messages and the busy pointer.
 */
#include "window/pictures/picturepanel.h"

#include "core/base/utils.h"
#include "core/base/windowtexts.h"
#include "core/collect/thumbnailstore.h"
#include "core/harvest/documentsnapshot.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/textfile.h"
#include "core/settings/settingsstore.h"
#include "window/address/webbrowser.h"
#include "window/dialogs/pickers.h"
#include "window/pictures/scrollharvest.h"
#include "window/pictures/thumbnaildelegate.h"
#include "window/platform/desktop.h"
#include "window/platform/messagebox.h"
#include "window/platform/mousepointer.h"
#include "window/widgets/imagebox.h"
#include "window/widgets/layout.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <functional>
#include <limits>

using namespace Layout;

namespace {

// The list as the user drives it: a selection moved with the keyboard counts
// as a click on the entry it lands on, so the selected picture always is the
// one shown selected.
class PictureListView final : public QListView
{
public:
    using QListView::QListView;
    // Called only when a key press changed the current row or its selected state; mouse clicks
    // arrive through the view's clicked signal instead.
    std::function<void()> onKeyboardSelection;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The current index is paired with its selected state, so a key that only toggles the
        // selection of the same row still counts as a change.
        const auto selected = [this] {
            const QModelIndex current = currentIndex();
            return std::pair(current, current.isValid() && selectionModel()->isSelected(current));
        };
        const auto before = selected();
        QListView::keyPressEvent(event);
        if (selected() != before && onKeyboardSelection)
            onKeyboardSelection();
    }
};

// Each entry with its pixel size in grey at the right end; the entry's text
// stays the address or path alone.
class SizeDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The standard entry is drawn first, then the size text is painted over its right end. For a
    // text 40 pixels wide, the background box is 52 wide: it starts 48 left of the edge inset by 4
    // and reaches back over that inset to the row's right end. The fill follows the selection
    // colour, so the box blends with the row. Entries without a valid size are drawn plainly.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const QSize size = index.data(PictureList::PixelSizeRole).toSize();
        if (!size.isValid())
            return;
        const QString text = PixelSizeText(size);
        const QRect area = option.rect.adjusted(0, 0, -4, 0);
        const int width = option.fontMetrics.horizontalAdvance(text) + 8;
        painter->save();
        // Over a long address, the size keeps a background of its own.
        painter->fillRect(QRect(area.right() - width, area.top(), width + 4, area.height()),
                          option.state & QStyle::State_Selected ? option.palette.highlight()
                                                                : option.palette.base());
        painter->setPen(Qt::gray);
        painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, text);
        painter->restore();
    }
};

bool ticked(const QCheckBox *box)
{
    // A grey (partly checked) box does not count.
    return box->checkState() == Qt::Checked;
}

// Gives a checkbox as 1 or 0 for the settings file.
int valueOf(const QCheckBox *box)
{
    return box->isChecked() ? 1 : 0;
}

} // namespace

// buildControls comes first because the connections below use the widgets it creates. m_run
// receives the panel itself as the surface it reports through.
PicturePanel::PicturePanel(PictureList &list, const MainServices &services, QWidget *parent)
    : QGroupBox(parent), m_list(list), m_services(services),
      m_run(list, services.download, *services.codec, services.browser, services.toolFolder, *this)
{
    buildControls();

    // toggled fires for both radio buttons; only the one becoming selected acts. Option 0 selects
    // remote mode, option 1 local mode.
    for (int i = 0; i < 2; ++i)
        connect(Op1[i], &QRadioButton::toggled, this, [this, i](bool selected) {
            if (selected)
                m_list.setMode(i == 0 ? PictureList::Mode::Remote : PictureList::Mode::Local);
        });
    connect(&m_list, &PictureList::modeChanged, this, &PicturePanel::onModeChanged);
    connect(&m_list, &PictureList::captionChanged, this, &QGroupBox::setTitle);
    // A move without a pressed button reaches a widget only while mouse tracking is on;
    // eventFilter then sets each box's tooltip to its full text.
    for (QLineEdit *box : Text1) {
        box->setMouseTracking(true);
        box->installEventFilter(this);
    }
    // Every change of the storage folder text, whether from the picker or from the settings, is
    // passed on through storageFolderChanged.
    connect(Text1[0], &QLineEdit::textChanged, this, &PicturePanel::storageFolderChanged);
    connect(CmdXZ, &QPushButton::clicked, this, &PicturePanel::CmdXZ_Click);
    connect(lstLinks, &QListView::clicked, this, &PicturePanel::lstLinks_Click);
    connect(lstLinks, &QListView::doubleClicked, this, &PicturePanel::lstLinks_DblClick);
    // The 移除 button shares the double-click handler, so both ask before removing the selected
    // entry.
    connect(CmdDel, &QPushButton::clicked, this, &PicturePanel::lstLinks_DblClick);
    connect(Command1, &QPushButton::clicked, this, &PicturePanel::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &PicturePanel::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &PicturePanel::Command3_Click);
    connect(Command4, &QPushButton::clicked, this, &PicturePanel::Command4_Click);
    connect(lstLinks, &QWidget::customContextMenuRequested, this, &PicturePanel::showListMenu);
    connect(&m_probe, &SizeProbe::sizeFound, &m_list, &PictureList::setPixelSizeOf);
    // Probes of a list that is gone are dropped with it.
    connect(&m_list, &QAbstractItemModel::modelReset, &m_probe, &SizeProbe::cancel);
    // The candidates belong to the page whose list was just reset.
    connect(&m_list, &QAbstractItemModel::modelReset, this, [this] { m_candidates.clear(); });
    connect(&m_probe, &SizeProbe::linkChecked, this,
            [this](const QString &link, QSize size) { m_candidates.answer(m_list, link, size); });
    // A counter rather than a flag: filterBySize compares it before and after its question to
    // detect any rebuild or row change in between.
    const auto rowsChanged = [this] {
        ++m_rowsChanges;
    };
    connect(&m_list, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(&m_list, &QAbstractItemModel::rowsInserted, this, rowsChanged);
    connect(&m_list, &QAbstractItemModel::rowsRemoved, this, rowsChanged);
    connect(&m_list, &QAbstractItemModel::rowsMoved, this, rowsChanged);
    connect(&m_list, &QAbstractItemModel::layoutChanged, this, rowsChanged);

    // Pages read while scrolling go through the same harvestOf as a completion, so deep harvesting
    // applies to them too. Each report carries the first new row, and only rows from there on are
    // sized.
    m_scroll = new ScrollHarvest(
        services.browser, m_list, [this](const DocumentSnapshot &page) { return harvestOf(page); },
        this);
    connect(m_scroll, &ScrollHarvest::pageRead, this,
            [this](const DocumentSnapshot &page, int first) {
                askScrolledCandidates(page);
                sizeEntries(&page, first);
            });
}

// The run holds a plain pointer into m_cache; detaching it before the members are destroyed leaves
// the run no pointer to a freed cache.
PicturePanel::~PicturePanel()
{
    m_run.setCache(nullptr);
}

// Creates and places every child widget. Controls that repeat a pattern are built from small
// tables.
void PicturePanel::buildControls()
{
    setObjectName(QStringLiteral("Frame1(1)"));
    setTitle(m_list.caption());
    place(this, 0, 5280, 10335, 5415);

    Op1[0] = make<QRadioButton>(this, "Op1(0)");
    Op1[0]->setText(QStringLiteral("采集远程图片 "));
    // The starting option follows the list's current mode.
    Op1[0]->setChecked(m_list.isRemote());
    place(Op1[0], 120, 240, 1695, 255);

    Op1[1] = make<QRadioButton>(this, "Op1(1)");
    Op1[1]->setText(QStringLiteral("压缩本地图片 "));
    Op1[1]->setChecked(!m_list.isRemote());
    place(Op1[1], 1800, 240, 1695, 255);

    const struct
    {
        int index;
        const char *name;
        const char *caption;
        int left, width;
    } options[] = {{1, "Ck1(1)", "批量采集全部图片", 3960, 2055},
                   {2, "Ck1(2)", "自动压缩采集图片", 6120, 2055},
                   {3, "Ck1(3)", "压缩前备份图片", 8280, 1935}};
    // Only indices 1 to 3 of Ck1 are created here.
    for (const auto &option : options) {
        Ck1[option.index] = make<QCheckBox>(this, option.name);
        Ck1[option.index]->setText(QString::fromUtf8(option.caption));
        place(Ck1[option.index], option.left, 240, option.width, 255);
    }

    // Two rows alike: the storage folder with 选择, the selected picture with
    // 移除. Both boxes are read-only and never cut a path short.
    const struct
    {
        int index;
        const char *label, *labelName, *boxName, *buttonName, *buttonCaption;
        int top;
        QPushButton **button;
    } rows[] = {{1, "存放路径 ：", "Label1(1)", "Text1(0)", "CmdXZ", "选择", 600, &CmdXZ},
                {2, "选定图片 ：", "Label1(2)", "Text1(1)", "CmdDel", "移除", 960, &CmdDel}};
    for (const auto &row : rows) {
        Label1[row.index] = make<QLabel>(this, row.labelName);
        Label1[row.index]->setText(QString::fromUtf8(row.label));
        place(Label1[row.index], 120, row.top + 120, 1215, 255);
        // Row index 1 fills Text1[0], the storage folder; index 2 fills Text1[1], the selected
        // picture.
        QLineEdit *box = Text1[row.index - 1] = make<QLineEdit>(this, row.boxName);
        box->setReadOnly(true);
        box->setMaxLength(std::numeric_limits<int>::max());
        box->setStyleSheet(lightYellow());
        place(box, 1320, row.top, 5535, 375);
        *row.button = make<QPushButton>(this, row.buttonName);
        (*row.button)->setText(QString::fromUtf8(row.buttonCaption));
        place(*row.button, 6960, row.top, 1095, 375);
    }

    auto *view = make<PictureListView>(this, "lstLinks");
    // A keyboard selection runs the same handler as a click.
    view->onKeyboardSelection = [this] {
        lstLinks_Click();
    };
    // Both delegates are created once with the view as parent; setThumbnailView only swaps which
    // of them draws.
    m_textDelegate = new SizeDelegate(view);
    view->setItemDelegate(m_textDelegate);
    m_thumbnails = new ThumbnailStore(this);
    m_thumbnailDelegate = new ThumbnailDelegate(*m_thumbnails, view);
    connect(m_thumbnails, &ThumbnailStore::changed, view->viewport(),
            qOverload<>(&QWidget::update));
    connect(&m_list, &QAbstractItemModel::modelReset, m_thumbnails, &ThumbnailStore::clear);
    m_cache = std::make_unique<PictureCache>(PictureCache::sessionFolder());
    m_run.setCache(m_cache.get());
    // Tells the thumbnail store where an entry's picture is. A local entry is its trimmed path. A
    // remote one is the cached file once fetched, nothing with the failure flag when its fetch
    // failed, or nothing for now after asking the cache with true (fetchEntries asks with false).
    // A finished fetch reaches the store through sourcesChanged.
    m_thumbnails->setLocate([this](const QString &entry) -> ThumbnailStore::Source {
        if (!m_list.isRemote())
            return {entry.trimmed(), false};
        const PictureCache::Key key = cacheKey(entry);
        if (const std::shared_ptr<const CachedFile> file = m_cache->find(key))
            return {file->path(), false};
        if (m_cache->failed(key))
            return {std::nullopt, true};
        m_cache->want(key, true);
        return {};
    });
    connect(m_cache.get(), &PictureCache::fetched, m_thumbnails, &ThumbnailStore::sourcesChanged);
    // A fetch, a scroll or a new scroll range can each bring new cells into view, so each
    // recomputes the look-ahead.
    connect(m_cache.get(), &PictureCache::fetched, this, &PicturePanel::lookAhead);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &PicturePanel::lookAhead);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &PicturePanel::lookAhead);
    // On a reset, earlier asks are dropped and fetching restarts from row 0, which also takes a
    // fresh download context. Inserted rows are asked for from their first row on.
    connect(&m_list, &QAbstractItemModel::modelReset, this, [this] {
        m_cache->forgetAsks();
        fetchEntries(0);
    });
    connect(&m_list, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first) { fetchEntries(first); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    lstLinks = view;
    lstLinks->setModel(&m_list);
    lstLinks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstLinks->setToolTip(QStringLiteral("双击移除该图片"));
    lstLinks->setFont(QApplication::font());
    // With uniform item sizes the view sizes every row from one, which keeps a long list of
    // one-line entries cheap to lay out.
    lstLinks->setUniformItemSizes(true);
    place(lstLinks, 120, 1440, 7935, 3840);

    ImgPic = make<ImageBox>(this, "ImgPic");
    ImgPic->setFrameShape(QFrame::Box);
    place(ImgPic, 8160, 600, 2055, 2055);

    Labdx = make<QLabel>(this, "Labdx");
    Labdx->setText(WindowTexts::neutralSize());
    Labdx->setFrameShape(QFrame::Box);
    Labdx->setAlignment(Qt::AlignCenter);
    Labdx->setStyleSheet(blackGreen());
    place(Labdx, 8160, 2640, 2055, 255);

    const struct
    {
        QPushButton **button;
        const char *name;
        const char *caption;
        int top;
    } commands[] = {{&Command1, "Command1", "预览图片", 3000},
                    {&Command2, "Command2", "开始采集/压缩", 3600},
                    {&Command3, "Command3", "压缩单个图片", 4200},
                    {&Command4, "Command4", "批量压缩图片", 4800}};
    for (const auto &command : commands) {
        *command.button = make<QPushButton>(this, command.name);
        (*command.button)->setText(QString::fromUtf8(command.caption));
        place(*command.button, 8400, command.top, 1575, 495);
    }

    Picture1 = make<ImageBox>(this, "Picture1");
    place(Picture1, 9480, 720, 615, 495);
    // Hidden; it holds the picture the run works on, set through setWorkingPicture.
    Picture1->setVisible(false);
}

// Events are only watched, never consumed: each is passed on after a mouse move has updated the
// tooltip.
bool PicturePanel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        for (int i = 0; i < 2; ++i)
            if (watched == Text1[i])
                Text1_MouseMove(i);
    }
    return QGroupBox::eventFilter(watched, event);
}

void PicturePanel::applySettings(const Settings &settings)
{
    // Selecting an option runs the mode switch; at start-up the list and the
    // boxes are still empty, so nothing visible changes.
    Op1[settings.localMode ? 1 : 0]->setChecked(true);
    Ck1[1]->setChecked(settings.batchAll);
    Ck1[2]->setChecked(settings.compress);
    Ck1[3]->setChecked(settings.backup);
    // An empty saved path falls back to the tool's own folder.
    Text1[0]->setText(settings.path.isEmpty() ? m_services.toolFolder.AppPath() : settings.path);
    m_deep = settings.deep;
    m_scrollTicked = settings.scroll;
    // Applying the view here also sets m_thumbs, which saveSettings reads back.
    setThumbnailView(settings.thumbs);
    if (m_services.browser)
        m_services.browser->setDeepHarvest(m_deep);
    m_minWidth = settings.minWidth;
    m_minHeight = settings.minHeight;
}

// The counterpart of applySettings: localMode is 0 while the remote option is checked and 1
// otherwise.
void PicturePanel::saveSettings(SettingsToSave &values) const
{
    values.localMode = Op1[0]->isChecked() ? 0 : 1;
    values.batchAll = valueOf(Ck1[1]);
    values.compress = valueOf(Ck1[2]);
    values.backup = valueOf(Ck1[3]);
    values.path = Text1[0]->text();
    values.deep = m_deep;
    values.scroll = m_scrollTicked;
    values.thumbs = m_thumbs;
    values.minWidth = m_minWidth;
    values.minHeight = m_minHeight;
}

// A start placeholder that fails to load leaves the preview as it is, and the large area is not
// touched at all.
void PicturePanel::showStartPicture()
{
    const Picture placeholder =
        m_services.codec->LoadPicture(m_services.toolFolder.placeholderFile());
    if (!placeholder.isNull())
        ImgPic->setPicture(placeholder);
}

// The file is checked for existence before decoding. With inLargeArea, the placeholder also
// replaces the large picture in the address area.
void PicturePanel::showPlaceholder(bool inLargeArea)
{
    const QString path = m_services.toolFolder.placeholderFile();
    if (!FileExists(path))
        return;
    const Picture placeholder = m_services.codec->LoadPicture(path);
    if (placeholder.isNull())
        return;
    ImgPic->setPicture(placeholder);
    if (inLargeArea)
        emit largePictureChanged(placeholder);
}

void PicturePanel::onModeChanged(PictureList::Mode mode)
{
    // The list and its caption are the model's; the rest of the switch is here.
    Op1[mode == PictureList::Mode::Remote ? 0 : 1]->setChecked(true);
    Text1[1]->clear();
    Labdx->setText(WindowTexts::neutralSize());
}

// The list goes remote and empty, and the view stays disabled until WebBrowser1_DocumentComplete
// enables it again.
void PicturePanel::prepareForVisit()
{
    m_list.setMode(PictureList::Mode::Remote);
    lstLinks->setEnabled(false);
    m_list.clear();
    Text1[1]->clear();
    showPlaceholder(true);
}

void PicturePanel::WebBrowser1_DocumentComplete(const DocumentSnapshot &document)
{
    // Each step stands alone: whatever the page lacks, the list is enabled
    // again and the pointer restored at the end. A run under way may be
    // reading the list; it looks each entry up afresh, so refilling it here
    // is safe.
    m_list.clear();
    m_services.pointer->SetMousePointer(kPointerBusy);
    if (document.hasDocument) {
        // Sizes the page already knows are written right after the fill, before anything is
        // probed.
        m_list.fillFromPage(harvestOf(document), document.linksLength, document.url);
        sizeEntries(&document);
    }
    lstLinks->setEnabled(true);
    // When the page has deep candidates, checkCandidates calls sizeEntries again, starting a probe
    // that puts the candidate checks ahead of the sizes.
    checkCandidates(document);
    m_services.pointer->SetMousePointer(kPointerDefault);
    // Scrolling starts only once the list and its candidates are in place.
    if (document.hasDocument)
        startScrolling();
}

QStringList PicturePanel::harvestOf(const DocumentSnapshot &document) const
{
    return HarvestedLinks(document, m_deep);
}

// Sizes of pictures the page has already loaded are written first. A remote list without deep
// harvesting stops there. Otherwise, every row from first on that lacks a valid size is queued,
// local rows marked by !remote and remote rows with a download context for the list's page.
// Example: first 0 over rows 0 to 9, where rows 3 and 7 are sized, queues eight requests.
void PicturePanel::sizeEntries(const DocumentSnapshot *document, int first)
{
    if (document)
        for (const auto &[source, size] : document->loadedSizes)
            m_list.setPixelSizeOf(source, size);
    const bool remote = m_list.isRemote();
    if (remote && !m_deep)
        return;
    QList<SizeProbe::Request> requests;
    const DownloadContext context =
        remote ? MakeDownloadContext(m_services.browser, m_list.page()) : DownloadContext();
    for (int row = first; row < m_list.count(); ++row)
        if (!m_list.pixelSize(row).isValid())
            requests.append({m_list.entries()[row], !remote, context});
    // A scroll step adds the rows it brought to what is asked already: the
    // answers under way for the rows before stay.
    if (first > 0) {
        m_probe.add(requests);
        return;
    }
    // A link that may be a picture goes first: an entry matters more than a
    // size.
    m_probe.probe(LinkCandidates::checks(m_candidates.pending(), context) + requests);
}

// Called for each page the scroller reads. Only the links that add reports as new are checked,
// queued behind what the probe already holds.
void PicturePanel::askScrolledCandidates(const DocumentSnapshot &page)
{
    if (!m_deep || !page.hasDeepLinks || !m_list.isRemote())
        return;
    const QStringList fresh = m_candidates.add(DeepPictureLinks(page), DeepCandidates(page));
    if (!fresh.isEmpty())
        m_probe.add(
            LinkCandidates::checks(fresh, MakeDownloadContext(m_services.browser, m_list.page())));
}

// Candidate checking needs a document, deep harvesting, deep links on the page and a remote list.
// A page without candidates leaves m_candidates as it was.
void PicturePanel::checkCandidates(const DocumentSnapshot &document)
{
    if (!document.hasDocument || !m_deep || !document.hasDeepLinks || !m_list.isRemote())
        return;
    const QList<DeepCandidate> candidates = DeepCandidates(document);
    if (candidates.isEmpty())
        return;
    m_candidates.reset(DeepPictureLinks(document), candidates);
    sizeEntries(&document);
}

void PicturePanel::Text1_MouseMove(int index)
{
    // The box is narrower than a long path, so its tooltip shows the whole text.
    Text1[index]->setToolTip(Text1[index]->text());
}

void PicturePanel::CmdXZ_Click()
{
    const QString folder = m_services.pickers->BrowseForFolder(
        window(), QStringLiteral("选择待采集图片(文字)下载保存在本地的文件夹路径"));
    // An empty answer, a cancel, leaves the folder unchanged.
    if (!folder.isEmpty())
        Text1[0]->setText(folder);
}

int PicturePanel::selectedRow() const
{
    // The current entry alone is not enough: a ctrl-click can deselect it
    // while it stays current.
    const QModelIndex current = lstLinks->currentIndex();
    if (!current.isValid() || !lstLinks->selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

// The selected entry is shown trimmed in the second box. In local mode a click also previews it at
// once; a remote entry waits for 预览图片, because previewing downloads it. With no selection or an
// empty entry, the box stays cleared.
void PicturePanel::lstLinks_Click()
{
    Text1[1]->clear();
    if (m_list.count() == 0)
        return;
    const std::optional<QString> entry = m_list.entryAt(selectedRow());
    if (!entry || entry->isEmpty())
        return;
    Text1[1]->setText(entry->trimmed());
    if (!m_list.isRemote())
        Command1_Click();
}

void PicturePanel::lstLinks_DblClick()
{
    // Removal needs a non-empty selected entry and a yes. Whatever the outcome, the list is
    // recounted afterwards with the page's link count in remote mode, or -1 when the list is local
    // or there is no browser.
    if (m_list.count() == 0)
        return;
    const std::optional<QString> asked = m_list.entryAt(selectedRow());
    if (asked && !asked->isEmpty() &&
        m_services.messages->question(window(),
                                      QStringLiteral("是否从待下载（压缩）列表移除该图片？"))) {
        Text1[1]->clear();
        Labdx->setText(WindowTexts::neutralSize());
        showPlaceholder(true);
        // A page completion while the question was open may have rebuilt the
        // list: what goes is whatever is selected now, nothing after a rebuild.
        if (m_list.remove(selectedRow()))
            // Text1(1) is empty now; no entry stays marked as if it were chosen.
            lstLinks->selectionModel()->clear();
    }
    const int links =
        m_list.isRemote() && m_services.browser ? m_services.browser->Document().linksLength : -1;
    m_list.recount(links);
}

void PicturePanel::Command1_Click()
{
    const QString selected = Text1[1]->text();
    if (selected.isEmpty()) {
        m_services.messages->message(window(), WindowTexts::noSelection());
        return;
    }
    // The key is taken before trimming: a trailing space is part of it.
    const QString extensionKey = ExtensionKey(selected);

    QString file;
    if (m_list.isRemote()) {
        const QString address = selected.trimmed();
        // The key comes from the address, so it may hold a "/" ("…/a/b" gives
        // "a/b"); left as it is, it would put the temporary file into a
        // subfolder or outside the tool folder altogether.
        QString name = QStringLiteral("temp.") + extensionKey;
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        file = m_services.toolFolder.file(name);
        // The file left by an earlier preview under this name is deleted before the download
        // writes a new one.
        if (FileExists(file))
            QFile::remove(file);
        // -1 stands for having no downloader. Only a result of 0 counts as success; anything else
        // empties file and leads to the fallback below.
        int result = -1;
        if (m_services.download) {
            const QString page =
                m_services.browser ? m_services.browser->currentAddress() : QString();
            result = m_services.download->URLDownloadToFile(
                address, file, MakeDownloadContext(m_services.browser, page));
        }
        if (result != 0)
            file.clear();
    } else if (FileExists(selected)) {
        file = selected;
    }

    // Without a file, the preview, the label and the large area all go back to their neutral
    // state.
    if (file.isEmpty()) {
        showPlaceholder(true);
        Labdx->setText(WindowTexts::neutralSize());
        emit largeAreaShown(false);
        return;
    }

    showFile(file, extensionKey);
    // The label shows the file's length on disk, not its pixel size.
    Labdx->setText(QStringLiteral("文件大小：") + FormatSize(FileLength(file)));
    emit largeAreaShown(true);
}

void PicturePanel::showFile(const QString &path, const QString &extensionKey)
{
    static const QStringList standardKeys = {QStringLiteral("bmp"), QStringLiteral("gif"),
                                             QStringLiteral("jpg"), QStringLiteral("peg")};
    if (standardKeys.contains(extensionKey)) {
        // The standard loader's failure keeps what the views showed before;
        // the formats younger than it are read by content all the same.
        const Picture picture = m_services.codec->LoadPictureOrNewFormat(path);
        if (!picture.isNull()) {
            ImgPic->setPicture(picture);
            emit largePictureChanged(picture);
        }
        return;
    }
    // Any other format by content; a file it cannot read empties both views.
    const Picture picture = m_services.codec->LoadPictureOnWhite(path);
    ImgPic->setPicture(picture);
    emit largePictureChanged(picture);
}

// A refused run emits nothing; every other ending tells the window that the run finished.
void PicturePanel::Command2_Click()
{
    if (m_run.run() != CollectionRun::Ending::Refused)
        emit runFinished();
}

// Esc first stops scroll harvesting when stop reports that one was going. Otherwise it asks before
// stopping, and only during a batch run.
void PicturePanel::askToStopRun()
{
    if (m_scroll->stop())
        return;
    if (!m_run.isRunning() || !m_run.isBatch())
        return;
    if (m_services.messages->question(window(), QStringLiteral("是否停止本次采集？")))
        m_run.requestStop();
}

// A cancelled dialog changes nothing. A chosen file becomes the whole local list, with batch
// unticked, and waits for a command instead of being previewed.
void PicturePanel::Command3_Click()
{
    const QString path = m_services.pickers->ShowFileDialog(
        window(), QStringLiteral("选择一个待压缩图片文件"),
        QStringLiteral("*.bmp;*.png;*.jpg;*.gif;*.jpeg;*.webp;*.avif;*.heic;*.heif"),
        QStringLiteral("图片文件"), QString(), kOpenDialog, QString());
    if (path.isEmpty())
        return;
    m_list.setMode(PictureList::Mode::Local); // the mode switch runs when this changes the mode
    m_list.clear();
    m_list.addFile(path);
    // Without a document no page sizes apply; the single local row is probed from row 0.
    sizeEntries(nullptr);
    Text1[1]->setText(path);
    Labdx->setText(WindowTexts::neutralSize());
    showPlaceholder(true);
    Ck1[1]->setChecked(false);
}

// The folder's pictures become the local list and batch is ticked. fillFromFolder returns how many
// files it left out, and that count is reported only when above zero.
void PicturePanel::Command4_Click()
{
    QString folder = m_services.pickers->BrowseForFolder(
        window(), QStringLiteral("选择待压缩批量图片所在文件夹路径"));
    if (folder.isEmpty())
        return;
    m_list.setMode(PictureList::Mode::Local);
    m_list.clear();
    Labdx->setText(WindowTexts::neutralSize());
    showPlaceholder(true);
    m_services.pointer->SetMousePointer(kPointerBusy);
    const int leftOut = m_list.fillFromFolder(folder);
    sizeEntries(nullptr);
    m_services.pointer->SetMousePointer(kPointerDefault);
    Ck1[1]->setChecked(true);
    if (leftOut > 0)
        m_services.messages->message(
            window(), QStringLiteral("有%1个图片的文件名无法识别，未列入列表！").arg(leftOut));
}

// Each toggle acts at once through the panel's setters. The copy item appears only over an entry,
// and it copies the entry's text captured when the menu opened.
void PicturePanel::showListMenu(const QPoint &position)
{
    QMenu menu(this);
    QAction *deep = menu.addAction(QStringLiteral("深度采集（懒加载、高清、大图链接）"));
    deep->setCheckable(true);
    deep->setChecked(m_deep);
    connect(deep, &QAction::toggled, this, &PicturePanel::setDeepHarvest);
    QAction *scroll = menu.addAction(QStringLiteral("自动滚动加载（无限滚动页面）"));
    scroll->setCheckable(true);
    scroll->setChecked(m_scrollTicked);
    connect(scroll, &QAction::toggled, this, &PicturePanel::setScrollHarvest);
    QAction *thumbs = menu.addAction(QStringLiteral("缩略图视图"));
    thumbs->setCheckable(true);
    thumbs->setChecked(m_thumbs);
    connect(thumbs, &QAction::toggled, this, &PicturePanel::setThumbnailView);
    connect(menu.addAction(QStringLiteral("按尺寸筛选…")), &QAction::triggered, this,
            &PicturePanel::filterBySize);
    const std::optional<QString> entry = m_list.entryAt(lstLinks->indexAt(position).row());
    if (entry)
        connect(menu.addAction(QStringLiteral("复制图片地址")), &QAction::triggered, this,
                [text = *entry] { QGuiApplication::clipboard()->setText(text); });
    menu.exec(lstLinks->viewport()->mapToGlobal(position));
}

void PicturePanel::setDeepHarvest(bool deep)
{
    m_deep = deep;
    if (!m_services.browser)
        return;
    m_services.browser->setDeepHarvest(deep);
    // The page shown now, harvested again as a completion would. A local
    // list stays: it came from the disk, not from the page.
    if (m_list.isRemote())
        WebBrowser1_DocumentComplete(m_services.browser->Document());
}

// Unticking stops a harvest under way. Ticking starts one at once when startScrolling's conditions
// hold.
void PicturePanel::setScrollHarvest(bool scroll)
{
    m_scrollTicked = scroll;
    if (scroll)
        startScrolling();
    else
        m_scroll->stop();
}

void PicturePanel::setThumbnailView(bool thumbs)
{
    m_thumbs = thumbs;
    // The selection, the current entry and the scroll position stay: only
    // the drawing changes.
    lstLinks->setItemDelegate(thumbs ? m_thumbnailDelegate : m_textDelegate);
    lstLinks->setViewMode(thumbs ? QListView::IconMode : QListView::ListMode);
    lstLinks->setMovement(QListView::Static);
    lstLinks->setDragEnabled(false);
    lstLinks->setResizeMode(thumbs ? QListView::Adjust : QListView::Fixed);
    // In icon mode the grid cell comes from the thumbnail delegate. An empty QSize returns list
    // mode to its default layout.
    lstLinks->setGridSize(thumbs ? m_thumbnailDelegate->cellSize(lstLinks->fontMetrics())
                                 : QSize());
    lstLinks->setSpacing(0);
    if (const QModelIndex current = lstLinks->currentIndex(); current.isValid())
        lstLinks->scrollTo(current);
    // Turning thumbnails on with a remote list asks the cache for every row.
    fetchEntries(0);
}

void PicturePanel::lookAhead()
{
    // Two screens' worth past the last cell in view, read from the layout:
    // the view may be scrolled, resized or refilled.
    if (!m_thumbs)
        return;
    const QRect area = lstLinks->viewport()->rect();
    const QModelIndex first = lstLinks->indexAt(area.topLeft() + QPoint(1, 1));
    QModelIndex last = lstLinks->indexAt(area.bottomRight() - QPoint(1, 1));
    // When the bottom-right corner falls on empty space, as after a last row that is not full,
    // points one grid width further left along the bottom are tried.
    for (int x = area.right() - 1; !last.isValid() && x > 0; x -= lstLinks->gridSize().width())
        last = lstLinks->indexAt(QPoint(x, area.bottom() - 1));
    if (!first.isValid() || !last.isValid())
        return;
    // Example: rows 10 to 21 in view give 12 cells, so rows 22 to 45 are looked ahead, cut at the
    // list's end.
    const int inView = last.row() - first.row() + 1;
    QStringList ahead;
    const int end = std::min(m_list.count(), last.row() + 1 + 2 * inView);
    for (int row = last.row() + 1; row < end; ++row) {
        const QString &entry = m_list.entries()[row];
        // A remote picture not fetched yet waits its turn in the cache.
        if (!m_list.isRemote() || m_cache->find(cacheKey(entry)))
            ahead.append(entry);
    }
    m_thumbnails->setAhead(ahead);
}

PictureCache::Key PicturePanel::cacheKey(const QString &entry) const
{
    // The key joins the trimmed entry, the list's page and the context taken at the last fetch
    // from row 0. The same address under another page or context is a different cache entry.
    return {entry.trimmed(), m_list.page(), m_listContext};
}

void PicturePanel::fetchEntries(int first)
{
    if (!m_thumbs || !m_list.isRemote())
        return;
    // Only a fetch from row 0 takes a new context. Appended rows reuse it, so their keys match the
    // keys cacheKey builds for them later.
    if (first == 0)
        m_listContext = MakeDownloadContext(m_services.browser, m_list.page());
    for (int row = first; row < m_list.count(); ++row)
        m_cache->want(cacheKey(m_list.entries()[row]), false);
}

void PicturePanel::startScrolling()
{
    // A batch run works through the list as it stands; only a page's list
    // grows, never a local one.
    if (m_scrollTicked && !(m_run.isRunning() && m_run.isBatch()) && m_list.isRemote() &&
        !m_list.page().isEmpty())
        m_scroll->start();
}

void PicturePanel::filterBySize()
{
    // The dialog starts from the last bounds. A cancel keeps them, and accepted bounds are kept
    // even when nothing is removed.
    int width = m_minWidth;
    int height = m_minHeight;
    if (!m_services.pickers->AskSizeFilter(window(), width, height))
        return;
    m_minWidth = width;
    m_minHeight = height;
    const QList<int> smaller = m_list.rowsSmallerThan(QSize(width, height));
    const QString bound = PixelSizeText(QSize(width, height));
    if (smaller.isEmpty()) {
        m_services.messages->message(window(), QStringLiteral("没有小于%1的图片。").arg(bound));
        return;
    }
    // The counter is read before the question, whose nested event loop can let the list change.
    const quint64 asked = m_rowsChanges;
    if (!m_services.messages->question(
            window(),
            QStringLiteral("是否从列表移除%1个小于%2的图片？").arg(smaller.size()).arg(bound)))
        return;
    if (m_rowsChanges != asked) {
        // The question runs a nested event loop, and a page that completed
        // meanwhile (a meta refresh, a script that navigates, a page still
        // loading) rebuilt the list: the rows asked about now name other
        // entries, or none at all.
        m_list.recount(m_list.linksLength());
        return;
    }
    // The selected box is cleared only when a removed entry matches it after trimming both.
    const QString selected = Text1[1]->text().trimmed();
    bool selectedGoes = false;
    for (int row : std::as_const(smaller))
        selectedGoes = selectedGoes || m_list.entries()[row].trimmed() == selected;
    m_list.removeEntries(smaller);
    m_list.recount(m_list.linksLength());
    if (selectedGoes)
        Text1[1]->clear();
}

CollectionOptions PicturePanel::options() const
{
    CollectionOptions options;
    options.storageFolder = Text1[0]->text();
    options.selectedPicture = Text1[1]->text();
    // ticked, unlike valueOf, counts a partly checked box as off.
    options.batchAll = ticked(Ck1[1]);
    options.compress = ticked(Ck1[2]);
    options.backup = ticked(Ck1[3]);
    return options;
}

// The methods from here on are what the run calls on the panel to report progress and to ask the
// user.
void PicturePanel::showProgress(const QString &caption)
{
    Labdx->setText(caption);
}

void PicturePanel::showPicture(const Picture &picture)
{
    ImgPic->setPicture(picture);
}

void PicturePanel::showPlaceholder()
{
    // The run's placeholder leaves the large area as it is.
    showPlaceholder(false);
}

void PicturePanel::setWorkingPicture(const Picture &picture)
{
    Picture1->setPicture(picture);
}

void PicturePanel::setCommandsEnabled(bool enabled)
{
    for (QPushButton *button : {CmdXZ, CmdDel, Command1, Command2, Command3, Command4})
        button->setEnabled(enabled);
    // The address bar and the text panel follow through commandsEnabledChanged.
    emit commandsEnabledChanged(enabled);
}

void PicturePanel::setBusy(bool busy)
{
    m_services.pointer->SetMousePointer(busy ? kPointerBusy : kPointerDefault);
}

void PicturePanel::message(const QString &text)
{
    m_services.messages->message(window(), text);
}

bool PicturePanel::question(const QString &text)
{
    return m_services.messages->question(window(), text);
}

void PicturePanel::openFile(const QString &path)
{
    m_services.desktop->open(path);
}
