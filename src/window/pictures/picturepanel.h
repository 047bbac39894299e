#pragma once

#include "core/collect/collectionrun.h"
#include "core/collect/linkcandidates.h"
#include "core/collect/picturecache.h"
#include "core/collect/picturelist.h"
#include "core/imaging/sizeprobe.h"
#include "window/platform/mainservices.h"

#include <QGroupBox>

class QAbstractItemDelegate;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
struct DocumentSnapshot;
class ImageBox;
class ScrollHarvest;
class ThumbnailDelegate;
class ThumbnailStore;
struct Settings;
struct SettingsToSave;

// The picture area, Frame1(1): the mode, the run's options, the storage
// folder, the selected picture, the picture list (a view of the list model),
// the preview with its size, and the four commands.
class PicturePanel final : public QGroupBox, private CollectionObserver
{
    Q_OBJECT

public:
    PicturePanel(PictureList &list, const MainServices &services, QWidget *parent = nullptr);
    ~PicturePanel() override;

    void applySettings(const Settings &settings);
    void saveSettings(SettingsToSave &values) const;
    // The placeholder picture in the preview, when there is one.
    void showStartPicture();
    bool isRunning() const { return m_run.isRunning(); }
    // The window is closing: a run ends after the picture under way.
    void requestClose() { m_run.requestClose(); }
    // Esc: ends the page's scrolling at once; during a batch run, asks
    // whether to stop it, and stops it on Yes.
    void askToStopRun();

    // A visit starts: remote mode, the list emptied and held until the page
    // is in, nothing selected.
    void prepareForVisit();
    // The page is in: its pictures fill the list.
    void WebBrowser1_DocumentComplete(const DocumentSnapshot &document);

signals:
    void storageFolderChanged(const QString &folder);
    // The large picture area shows this picture / is shown instead of the pane.
    void largePictureChanged(const Picture &picture);
    void largeAreaShown(bool shown);
    // A run holds the commands of the other areas too.
    void commandsEnabledChanged(bool enabled);
    // A run has finished (after its closing question).
    void runFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    void onModeChanged(PictureList::Mode mode);
    void showPlaceholder(bool inLargeArea);
    int selectedRow() const;

    void Text1_MouseMove(int index);
    void CmdXZ_Click();
    void lstLinks_Click();
    void lstLinks_DblClick();
    void Command1_Click();
    void showFile(const QString &path, const QString &extensionKey);
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();

    // The deep harvest's links that name no picture file, asked of their
    // server with the sizes once the page has filled the list.
    void checkCandidates(const DocumentSnapshot &document);
    // A scroll step's read: its candidate links not known yet are asked too.
    void askScrolledCandidates(const DocumentSnapshot &page);

    // The list's context menu: the deep harvest, the size filter, copying.
    void showListMenu(const QPoint &position);
    void setDeepHarvest(bool deep);
    // The list's picture links of a page, in the harvest ticked now.
    QStringList harvestOf(const DocumentSnapshot &document) const;
    void setScrollHarvest(bool scroll);
    // The list as a grid of thumbnails, or as lines of text.
    void setThumbnailView(bool thumbs);
    // In the thumbnail view, the remote entries from row first on are
    // fetched into the cache in list order, after the cells in view.
    void fetchEntries(int first);
    // The thumbnails of the cells just past the view are made while the
    // store's workers would otherwise idle.
    void lookAhead();
    PictureCache::Key cacheKey(const QString &entry) const;
    // Scrolls the page shown for more, when that is ticked and no run works.
    void startScrolling();
    void filterBySize();
    // Sizes the entries from row first on that have none yet: a page's
    // loaded pictures at once, the rest (remote in the deep harvest, local
    // always) probed.
    void sizeEntries(const DocumentSnapshot *document, int first = 0);

    // What the run reads and shows.
    CollectionOptions options() const override;
    void showProgress(const QString &caption) override;
    void showPicture(const Picture &picture) override;
    void showPlaceholder() override;
    void setWorkingPicture(const Picture &picture) override;
    void setCommandsEnabled(bool enabled) override;
    void setBusy(bool busy) override;
    void message(const QString &text) override;
    bool question(const QString &text) override;
    void openFile(const QString &path) override;

    PictureList &m_list;
    MainServices m_services;
    LinkCandidates m_candidates;
    CollectionRun m_run;
    SizeProbe m_probe;
    bool m_deep = false;
    bool m_scrollTicked = false;
    ScrollHarvest *m_scroll = nullptr;
    bool m_thumbs = false;
    ThumbnailStore *m_thumbnails = nullptr;
    ThumbnailDelegate *m_thumbnailDelegate = nullptr;
    QAbstractItemDelegate *m_textDelegate = nullptr;
    std::unique_ptr<PictureCache> m_cache;
    // The identity the list's pictures are fetched with, taken as it is
    // filled; a run compares its own, taken at each turn.
    DownloadContext m_listContext;
    int m_minWidth = 100;
    int m_minHeight = 100;
    // Counts every change of the list's rows: an answer given in a nested
    // event loop applies only to the rows it was asked about.
    quint64 m_rowsChanges = 0;

    QRadioButton *Op1[2] = {};
    QCheckBox *Ck1[4] = {}; // 1 to 3 here; Ck1(0) is the address area's
    QLabel *Label1[3] = {}; // 1 and 2 here
    QLineEdit *Text1[2] = {};
    QPushButton *CmdXZ = nullptr;
    QPushButton *CmdDel = nullptr;
    QListView *lstLinks = nullptr;
    ImageBox *ImgPic = nullptr;
    QLabel *Labdx = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QPushButton *Command3 = nullptr;
    QPushButton *Command4 = nullptr;
    ImageBox *Picture1 = nullptr;
};
