// The picture list as a grid of thumbnails on the real window: the switch
// and its setting, the grid driven as the list is, and a cell that fails.

#include "core/collect/thumbnailstore.h"
#include "core/platform/inistore.h"
#include "httpserver.h"
#include "testfiles.h"
#include "window/address/webbrowser.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// The time allowed for a page load or for a thumbnail to become ready.
constexpr int PageWait = 20000;

// lookup always needs an image to write into, so a local image is used when the caller does not
// want the picture.
ThumbnailStore::State stateOf(ThumbnailStore *store, const QString &entry, QImage *image = nullptr)
{
    QImage ignored;
    return store->lookup(entry, image ? image : &ignored);
}

} // namespace

class TestThumbnails : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void switchIsKeptInTheSettings();
    void gridIsTheSameList();
    void runTakesThePicturesFromTheCache();

private:
    void start(const QByteArray &setup);
    // Ticks or unticks the menu's thumbnail item.
    void toggleThumbnails();
    ThumbnailStore *store() const { return m_f->main->findChild<ThumbnailStore *>(); }

    std::unique_ptr<WindowFixture> m_f;
};

void TestThumbnails::init()
{
    // Every stacked override cursor is removed, not just one, so a cursor left by an earlier test
    // cannot affect this one.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

void TestThumbnails::cleanup()
{
    m_f.reset();
}

// May be called twice in one test. Each call replaces the fixture, and the setup line is appended
// after web_home=1.
void TestThumbnails::start(const QByteArray &setup)
{
    m_f = std::make_unique<WindowFixture>();
    TestFiles::write(m_f->folder() + u"info.ini"_s, "[SETUP]\r\nweb_home=1\r\n" + setup);
    QSignalSpy blank(m_f->w->WebBrowser1, &WebBrowser::DocumentComplete);
    m_f->load();
    QVERIFY(blank.wait(PageWait));
}

void TestThumbnails::toggleThumbnails()
{
    // The texts of items 1 and 2 are checked, and item 2 must be checkable, before it is
    // triggered.
    QVERIFY(m_f->withListMenu(-1, [](QMenu *menu) {
        QCOMPARE(menu->actions().at(1)->text(), u"自动滚动加载（无限滚动页面）"_s);
        QCOMPARE(menu->actions().at(2)->text(), u"缩略图视图"_s);
        QVERIFY(menu->actions().at(2)->isCheckable());
        menu->actions().at(2)->trigger();
    }));
}

void TestThumbnails::switchIsKeptInTheSettings()
{
    start("thumbs=1\r\n");
    QListView *list = m_f->w->lstLinks;
    // Thumbnails on means icon mode with grid cells at least 128 by 128.
    QCOMPARE(list->viewMode(), QListView::IconMode);
    QCOMPARE_GE(list->gridSize().width(), 128);
    QCOMPARE_GE(list->gridSize().height(), 128);

    toggleThumbnails();
    QCOMPARE(list->viewMode(), QListView::ListMode);
    // In list mode the grid size is reset, so it reads back as invalid.
    QVERIFY(!list->gridSize().isValid());
    m_f->main->close();
    const QString ini = m_f->folder() + u"info.ini"_s;
    // Closing the window writes the current switch state into info.ini.
    QCOMPARE(IniStore::read(ini, u"SETUP"_s, u"thumbs"_s), u"0"_s);

    start("thumbs=0\r\n");
    QCOMPARE(m_f->w->lstLinks->viewMode(), QListView::ListMode);
    toggleThumbnails();
    QCOMPARE(m_f->w->lstLinks->viewMode(), QListView::IconMode);
    m_f->main->close();
    QCOMPARE(IniStore::read(m_f->folder() + u"info.ini"_s, u"SETUP"_s, u"thumbs"_s), u"1"_s);
}

void TestThumbnails::gridIsTheSameList()
{
    start("thumbs=1\r\n");
    Controls &w = *m_f->w;
    QTemporaryDir pictures;
    const QStringList entries = {pictures.filePath(u"wide.jpg"_s),
                                 pictures.filePath(u"broken.jpg"_s),
                                 pictures.filePath(u"small.png"_s)};
    QVERIFY(TestFiles::write(entries[0], TestFiles::picture(600, 300, "JPEG")));
    // The bytes begin like a JPEG but do not decode, so this cell should end up Broken.
    QVERIFY(TestFiles::write(entries[1], "\xFF\xD8\xFF not a picture"));
    QVERIFY(TestFiles::write(entries[2], TestFiles::picture(50, 40, "PNG")));
    w.Op1[1]->setChecked(true);
    m_f->list().fillFromPage(entries, -1, QString());
    // The grid is painted before the test waits on the store.
    m_f->main->repaint();

    // Every cell is painted once its picture is made; the one that fails
    // keeps its mark.
    QTRY_COMPARE_WITH_TIMEOUT(stateOf(store(), entries[0]), ThumbnailStore::State::Ready, PageWait);
    QTRY_COMPARE(stateOf(store(), entries[1]), ThumbnailStore::State::Broken);
    QTRY_COMPARE(stateOf(store(), entries[2]), ThumbnailStore::State::Ready);
    QImage thumbnail;
    stateOf(store(), entries[0], &thumbnail);
    QCOMPARE(thumbnail.size(), QSize(128, 64));
    stateOf(store(), entries[2], &thumbnail);
    QCOMPARE(thumbnail.size(), QSize(50, 40));
    // Cells stand side by side in the grid.
    const QRect first = w.lstLinks->visualRect(m_f->list().index(0));
    const QRect second = w.lstLinks->visualRect(m_f->list().index(1));
    // Cells share a top edge and the second begins after the first, so they sit in one row of the
    // grid.
    QCOMPARE(first.top(), second.top());
    QCOMPARE_GE(second.left(), first.right());

    // A click selects and previews a local picture, the keyboard moves on.
    QTest::mouseClick(w.lstLinks->viewport(), Qt::LeftButton, {}, first.center());
    // A click shows the local path in the text box and the file size in the label.
    QCOMPARE(w.Text1[1]->text(), entries[0]);
    QVERIFY(w.Labdx->text().startsWith(u"文件大小："_s));
    // In the grid, the Right key moves the selection to the next cell.
    QTest::keyClick(w.lstLinks, Qt::Key_Right);
    QCOMPARE(w.Text1[1]->text(), entries[1]);
    // The selected cell stands on the highlight, its neighbour on the base.
    const QImage painted = w.lstLinks->viewport()->grab().toImage();
    const QPalette palette = w.lstLinks->palette();
    // Either the active or the inactive highlight colour is accepted, because which one is used
    // depends on whether the view has focus.
    const QList<QRgb> highlights = {palette.color(QPalette::Active, QPalette::Highlight).rgb(),
                                    palette.color(QPalette::Inactive, QPalette::Highlight).rgb()};
    // The pixel is sampled 2 pixels inside the cell's corner, on the cell's background rather than
    // its picture.
    QVERIFY(highlights.contains(painted.pixel(second.topLeft() + QPoint(2, 2))));
    QVERIFY(!highlights.contains(painted.pixel(first.topLeft() + QPoint(2, 2))));

    // A double-click asks, removes, and the caption counts again.
    m_f->messages.answerNext(true);
    const QRect third = w.lstLinks->visualRect(m_f->list().index(2));
    // The click, press and double-click build a full mouse sequence on the third cell before the
    // double-click arrives.
    QTest::mouseClick(w.lstLinks->viewport(), Qt::LeftButton, {}, third.center());
    QTest::mousePress(w.lstLinks->viewport(), Qt::LeftButton, {}, third.center());
    QTest::mouseDClick(w.lstLinks->viewport(), Qt::LeftButton, {}, third.center());
    QCOMPARE(m_f->messages.questions, QStringList{u"是否从待下载（压缩）列表移除该图片？"_s});
    // Only the third entry is removed, and the caption recounts to 2.
    QCOMPARE(m_f->entries(), entries.first(2));
    QCOMPARE(w.Frame1[1]->title(), u"[采集图片列表]-共导入2个图片文件"_s);
}

// The same batch run is done once without thumbnails and once with them. The cached run must make
// no downloads yet leave the same files and log.
void TestThumbnails::runTakesThePicturesFromTheCache()
{
    HttpServer server;
    QVERIFY(server.start());
    QStringList entries;
    for (const char *name : {"a.jpg", "b.png", "c.jpg"}) {
        const QByteArray path = QByteArray("/p/") + name;
        // The format and content type follow the suffix: PNG for .png, JPEG for the others.
        server.serve(path, TestFiles::picture(300, 200, path.endsWith("png") ? "PNG" : "JPEG"),
                     path.endsWith("png") ? "image/png" : "image/jpeg");
        entries.append(server.url(QString::fromLatin1(path)));
    }
    const QString page = server.url(u"/gallery.html"_s);

    // A batch run with copies: the files it leaves and its log, with the
    // tool folder and the times taken out.
    const auto collect = [&](bool thumbs, QMap<QString, QByteArray> &files, QString &log) {
        start(thumbs ? "thumbs=1\r\n" : "thumbs=0\r\n");
        Controls &w = *m_f->w;
        const QString folder = m_f->folder() + u"store/"_s;
        QDir().mkpath(folder);
        w.Text1[0]->setText(folder);
        w.Op1[0]->setChecked(true);
        w.Ck1[1]->setChecked(true);
        w.Ck1[2]->setChecked(true);
        w.Ck1[3]->setChecked(true);
        // Requests are cleared before filling the list, so with thumbnails on, exactly one fetch
        // per entry is counted.
        server.clearRequests();
        m_f->fill(entries, page);
        if (thumbs) {
            for (const QString &entry : entries)
                QTRY_COMPARE_WITH_TIMEOUT(stateOf(store(), entry), ThumbnailStore::State::Ready,
                                          PageWait);
            QCOMPARE(server.requests().size(), entries.size());
        }
        // Cleared again, so that only the run's own requests are counted. With thumbnails on, that
        // number must be zero.
        server.clearRequests();
        w.Command2->click();
        if (thumbs)
            QCOMPARE(server.requests().size(), 0);
        // Each file is keyed by its name, with its bytes, so the two runs can be compared as maps.
        for (QDirIterator it(folder, QDir::Files); it.hasNext();) {
            const QString path = it.next();
            files.insert(it.fileName(), TestFiles::read(path));
        }
        log = QString::fromUtf8(TestFiles::read(m_f->folder() + u"mylog.txt"_s));
        // The folder path and the timestamps differ between the two fixtures, so both are replaced
        // before the logs are compared.
        log.replace(m_f->folder(), u"<folder>/"_s);
        log.replace(QRegularExpression(u"\\d+/\\d+/\\d+ \\d+:\\d+:\\d+"_s), u"<time>"_s);
    };
    QMap<QString, QByteArray> files;
    QString log;
    collect(false, files, log);
    // A failed QCOMPARE inside the lambda returns only from the lambda, so the failure is checked
    // here before going on.
    if (QTest::currentTestFailed())
        return;
    // Each entry leaves two files, because the run makes copies.
    QCOMPARE(files.size(), 2 * entries.size());
    QMap<QString, QByteArray> cachedFiles;
    QString cachedLog;
    collect(true, cachedFiles, cachedLog);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(cachedFiles, files);
    QCOMPARE(cachedLog, log);

    // Closing the window empties its cache folder.
    const QString cache = m_f->cacheHome.path() + u"/Gleanfold/"_s;
    // The cache folder must hold subfolders before closing. Closing and destroying the window must
    // leave it with none.
    QVERIFY(!QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
    m_f->main->close();
    m_f->main.reset();
    QVERIFY(QDir(cache).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
