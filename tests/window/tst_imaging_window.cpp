// Preview, picture list handling and local picture selection on the real
// window: real pane, real downloads from a local server, real files.

#include "core/base/utils.h"
#include "core/imaging/folderscan.h"
#include "core/platform/textfile.h"
#include "httpserver.h"
#include "scriptedbrowser.h"
#include "testfiles.h"
#include "window/address/browserpane.h"
#include "window/platform/mousepointer.h"
#include "window/widgets/imagebox.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kRemoveQuestion = QStringLiteral("是否从待下载（压缩）列表移除该图片？");
const QString kNeutral = QStringLiteral("文件大小[..]");

// Left half transparent, right half red: the preview must show white where
// nothing covers the canvas.
QSize pictureSize(const ImageBox *box)
{
    return box->picture().isNull() ? QSize() : box->picture().image().size();
}

QString sizeText(qint64 bytes)
{
    return QStringLiteral("文件大小：") + FormatSize(bytes);
}

QStringList entries(Main &m)
{
    return m.pictureList().entries();
}

// Stands entries in the list in the mode it is in, as a page would.
void fill(Main &m, const QStringList &entries)
{
    m.pictureList().fillFromPage(entries, -1, QString());
}

void setCurrentRow(QListView *list, int row)
{
    // With row -1 the model returns an invalid index, so setCurrentIndex leaves the view with no
    // current entry; removal_data uses this to mean "nothing selected".
    list->setCurrentIndex(list->model()->index(row, 0));
}

// The pictures below folder, read independently of the scanner: one folder
// at a time in the order the file system gives, a subfolder where it is met.
void listPictures(const QString &folder, QStringList &out)
{
    // Hidden and system entries are included so that ".hidden.gif" is counted. NoDotAndDotDot
    // keeps the recursion from re-entering the same folder or its parent.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // The subfolder path is built as folder + name + '/', so the caller must pass a folder
        // that ends with '/', as folderScanned does with root.
        if (info.isDir())
            listPictures(folder + info.fileName() + QLatin1Char('/'), out);
        else if (QStringList{"gif", "bmp", "jpg", "png", "peg"}.contains(
                     info.fileName().right(3).toLower()) ||
                 QStringList{".webp", ".avif", ".heic", ".heif"}.contains(
                     info.fileName().right(5).toLower()))
            out << folder + info.fileName();
    }
}

// Clicks on an entry the way the user does, so selection and handler meet.
void clickEntry(QListView *list, int row)
{
    // The click lands at the centre of the entry's rectangle on the viewport. The view's own mouse
    // handling then sets the selection and emits clicked, rather than the test setting the index
    // directly.
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// A preview on show: both views hold the picture, the size is reported and
// the large view stands in for the pane.
QByteArray newFormat(const char *fixture)
{
    // Reads one of the fixture pictures stored under newformats/; previewRemote serves the same
    // bytes and compares against them.
    return TestFiles::read(
        TestFiles::fixture(QStringLiteral("newformats/") + QLatin1String(fixture)));
}

// Both image views must hold a picture of exactly the given size, and the label must equal
// sizeText(bytes). isVisibleTo(&m) checks visibility relative to the window, so the result does
// not depend on whether the window is actually on screen.
void verifyShown(Main &m, QSize picture, qint64 bytes)
{
    const Controls w(m);
    QCOMPARE(pictureSize(w.ImgPic), picture);
    QCOMPARE(pictureSize(w.ImgJM), picture);
    QCOMPARE(w.Labdx->text(), sizeText(bytes));
    QVERIFY(w.ImgJM->isVisibleTo(&m));
    QVERIFY(!w.WebBrowser1->isVisibleTo(&m));
}

// Nothing to show: the placeholder (or what was there), no size, the pane.
void verifyPlaceholderState(Main &m, QSize picture)
{
    // picture is whatever the views should still hold: me.jpg's 20x20 when that file exists,
    // otherwise the previous preview's size. The label must be back to kNeutral.
    const Controls w(m);
    QCOMPARE(pictureSize(w.ImgPic), picture);
    QCOMPARE(pictureSize(w.ImgJM), picture);
    QCOMPARE(w.Labdx->text(), kNeutral);
    QVERIFY(w.WebBrowser1->isVisibleTo(&m));
    QVERIFY(!w.ImgJM->isVisibleTo(&m));
}

} // namespace

// QtTest runs each private slot as a test. initTestCase runs once, init runs before every test,
// and each *_data slot feeds rows to the test of the same name.
class TestImagingWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void previewRemote_data();
    void previewRemote();
    void previewSendsPaneIdentity();
    void previewFailedDownload_data();
    void previewFailedDownload();
    void temporaryFilesReplacedPerKey();
    void previewLocal();
    void previewNeedsSelection();
    void listClick_data();
    void listClick();
    void keyboardSelectionIsAClick_data();
    void keyboardSelectionIsAClick();
    void removal_data();
    void removal();
    void removalByDoubleClick();
    void removalAfterRebuildRemovesNothing();
    void captionCountsPageShownNow();
    void captionKeptWithoutLinksCollection();
    void singlePictureChosen();
    void singlePictureCancelled();
    void folderScanned();
    void folderScanCornerCases();

private:
    // A window with a blank start page, its first completion already handled
    // so it cannot empty the list under a test.
    std::unique_ptr<WindowFixture> window();

    // One server serves every test; its routes are registered and it is started in initTestCase,
    // and tests clear its request log before they inspect it.
    HttpServer m_server;
    // The exact bytes served, kept so tests can compare downloaded temp files byte for byte and
    // use body.size() for the size label.
    QByteArray m_png, m_jpg, m_jpg2, m_gif, m_jpeg, m_queryPng, m_slashPng, m_pngAsJpg;
};

void TestImagingWindow::initTestCase()
{
    // 40x30 with a transparent left half; previewRemote checks pixel (0,0) for white and the last
    // pixel (39,29) for red.
    m_png = TestFiles::halfTransparentPng(40, 30);
    // Every served picture has its own size, so the size found in the views tells which download
    // was decoded.
    m_jpg = TestFiles::picture(41, 31, "JPEG");
    m_jpg2 = TestFiles::picture(42, 32, "JPEG");
    // Qt writes no GIF: a one-pixel picture by hand.
    m_gif = QByteArray::fromHex("47494638396101000100800000ffffff000000"
                                "21f90400000000002c00000000010001000002024401003b");
    m_jpeg = TestFiles::picture(44, 34, "JPEG");
    m_queryPng = TestFiles::picture(45, 35, "PNG");
    m_slashPng = TestFiles::picture(46, 36, "PNG");
    m_pngAsJpg = TestFiles::picture(47, 37, "PNG");
    m_server.serve("/pic.png", m_png, "image/png");
    m_server.serve("/photo.jpg", m_jpg, "image/jpeg");
    m_server.serve("/photo2.jpg", m_jpg2, "image/jpeg");
    m_server.serve("/anim.gif", m_gif, "image/gif");
    m_server.serve("/big.jpeg", m_jpeg, "image/jpeg");
    // Requested as "/img?w=1"; the expected temp name "temp.w=1" shows the key comes from the text
    // as typed, query included, while the format is found from the content.
    m_server.serve("/img", m_queryPng, "image/png");
    m_server.serve("/x/a/b", m_slashPng, "image/png");
    // PNG bytes behind a .jpg path and a JPEG content type; temporaryFilesReplacedPerKey uses it
    // to reach a loader that cannot read them.
    m_server.serve("/really-png.jpg", m_pngAsJpg, "image/jpeg");
    m_server.serve("/photo.avif", newFormat("eight-bit.avif"), "image/avif");
    m_server.serve("/phone.heic", newFormat("turned.heic"), "image/heic");
    // HEIC bytes served as image/jpeg under a .jpg name; the "heic keyed jpg" row expects them
    // decoded anyway, at 48x64.
    m_server.serve("/served-as.jpg", newFormat("turned.heic"), "image/jpeg");
    // Always answers 404, so previewFailedDownload gets a download that fails after an earlier one
    // succeeded.
    m_server.route("/missing.png", [](const HttpRequest &) { return HttpResponse::error(404); });
    // Three anchors and one image; previewSendsPaneIdentity uses this page as the referer, and
    // captionCountsPageShownNow visits it first.
    m_server.serve("/three.html",
                   "<html><body><a href='/1'>1</a><a href='/2'>2</a><a href='/3'>3</a>"
                   "<img src='/pic.png'></body></html>",
                   "text/html");
    // Five anchors. After it is shown, captionCountsPageShownNow expects the caption's link count
    // to read 5 rather than three.html's 3.
    m_server.serve("/five.html",
                   "<html><body><a href='/1'>1</a><a href='/2'>2</a><a href='/3'>3</a>"
                   "<a href='/4'>4</a><a href='/5'>5</a><img src='/photo.jpg'></body></html>",
                   "text/html");
    // A failing QVERIFY in initTestCase stops the whole run, because no test could reach the
    // server.
    QVERIFY(m_server.start());
}

void TestImagingWindow::init()
{
    // Each window has its own pointer; the override cursor is the
    // application's.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

std::unique_ptr<WindowFixture> TestImagingWindow::window()
{
    auto f = std::make_unique<WindowFixture>();
    // info.ini is written before load so that the window reads this setting when it starts.
    TestFiles::write(f->folder() + QStringLiteral("info.ini"), "[SETUP]\r\nweb_home=1\r\n");
    // The spy is attached before load, so a completion raised during load is still recorded.
    QSignalSpy completed(f->w->WebBrowser1, &WebBrowser::DocumentComplete);
    f->load();
    // wait returns false on timeout, but the completion may already have been caught before wait
    // began; the warning is printed only when neither happened. The fixture is returned either
    // way.
    if (!completed.wait(20000) && completed.isEmpty())
        qWarning("the blank start page never completed");
    return f;
}

void TestImagingWindow::previewRemote_data()
{
    // selection.arg() replaces %1 with the server's base address at run time.
    QTest::addColumn<QString>("selection"); // %1 stands for the server
    // Per the rows, the expected name is "temp." plus the selection's last three characters, with
    // '/' turned into '_'. For example, "/big.jpeg" gives "temp.peg", "/x/a/b" gives "temp.a_b",
    // and "pic.png " gives "temp.ng ".
    QTest::addColumn<QString>("tempName");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("png on white") << "%1/pic.png"
                                  << "temp.png" << m_png << QSize(40, 30);
    QTest::newRow("jpeg keyed peg") << "%1/big.jpeg"
                                    << "temp.peg" << m_jpeg << QSize(44, 34);
    QTest::newRow("query keyed w=1, format by content")
        << "%1/img?w=1"
        << "temp.w=1" << m_queryPng << QSize(45, 35);
    QTest::newRow("leading spaces trimmed") << "  %1/photo.jpg"
                                            << "temp.jpg" << m_jpg << QSize(41, 31);
    // The key keeps the trailing space; the address loses it.
    QTest::newRow("trailing space in key") << "%1/pic.png "
                                           << "temp.ng " << m_png << QSize(40, 30);
    QTest::newRow("slash in key stays in tool folder") << "%1/x/a/b"
                                                       << "temp.a_b" << m_slashPng << QSize(46, 36);
    // Formats younger than the standard loader, read by content under any key.
    QTest::newRow("avif") << "%1/photo.avif"
                          << "temp.vif" << newFormat("eight-bit.avif") << QSize(64, 48);
    QTest::newRow("heic, turned") << "%1/phone.heic"
                                  << "temp.eic" << newFormat("turned.heic") << QSize(48, 64);
    QTest::newRow("heic keyed jpg") << "%1/served-as.jpg"
                                    << "temp.jpg" << newFormat("turned.heic") << QSize(48, 64);
}

void TestImagingWindow::previewRemote()
{
    QFETCH(QString, selection);
    QFETCH(QString, tempName);
    QFETCH(QByteArray, body);
    QFETCH(QSize, shown);
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    w.Text1[1]->setText(selection.arg(m_server.url(QString())));
    // No wait follows the click, so the test relies on the download, the file write and the decode
    // all being finished when click() returns.
    w.Command1->click();

    QCOMPARE(TestFiles::read(f->folder() + tempName), body);
    // The temp* listing must hold exactly one name, so a preview may not leave extra temp files
    // beside the one for its key.
    QCOMPARE(QDir(f->folder()).entryList({QStringLiteral("temp*")}, QDir::AllEntries),
             QStringList{tempName});
    verifyShown(m, shown, body.size());
    QVERIFY(f->messages.messages.isEmpty());
    // Only the PNG rows, including the "ng " key with its trailing space, carry the
    // half-transparent picture. Pixel (0,0) lies in the transparent half, so white proves the
    // picture was drawn over white.
    if (tempName.endsWith(QLatin1String("png")) || tempName.endsWith(QLatin1String("ng "))) {
        QCOMPARE(w.ImgJM->picture().image().pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(w.ImgJM->picture().image().pixel(39, 29), qRgb(255, 0, 0));
    }
}

void TestImagingWindow::previewSendsPaneIdentity()
{
    auto f = window();
    Controls &w = *f->w;
    QSignalSpy completed(w.WebBrowser1, &WebBrowser::DocumentComplete);
    const QString page = m_server.url(QStringLiteral("/three.html"));
    w.WebBrowser1->Navigate(page);
    QVERIFY(completed.wait(20000));
    // Requests made while loading the page are dropped. The removeIf then discards anything else
    // the pane fetched, leaving only the preview's own download.
    m_server.clearRequests();
    w.Text1[1]->setText(m_server.url(QStringLiteral("/photo.jpg")));
    w.Command1->click();
    QList<HttpRequest> requests = m_server.requests();
    requests.removeIf([](const HttpRequest &r) { return r.path != "/photo.jpg"; });
    QCOMPARE(requests.size(), 1);
    // The download must carry the shown page's address as referer and the pane's own user agent.
    QCOMPARE(requests[0].header("referer"), page.toUtf8());
    QCOMPARE(requests[0].header("user-agent"), w.WebBrowser1->userAgent());
}

void TestImagingWindow::previewFailedDownload_data()
{
    QTest::addColumn<bool>("placeholder");
    QTest::newRow("me.jpg present") << true;
    QTest::newRow("me.jpg absent") << false;
}

void TestImagingWindow::previewFailedDownload()
{
    QFETCH(bool, placeholder);
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    w.Text1[1]->setText(m_server.url(QStringLiteral("/pic.png")));
    w.Command1->click();
    // The first, successful preview must leave temp.png behind; the later assertion proves the
    // second preview removes it.
    QVERIFY(FileExists(f->folder() + QStringLiteral("temp.png")));
    // me.jpg is written only after the first preview. With it, the failed preview shows 20x20;
    // without it, the views keep the earlier 40x30 picture.
    if (placeholder)
        QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                                 TestFiles::picture(20, 20, "JPEG")));

    w.Text1[1]->setText(m_server.url(QStringLiteral("/missing.png")));
    w.Command1->click();
    verifyPlaceholderState(m, placeholder ? QSize(20, 20) : QSize(40, 30));
    // The earlier preview's file went before the download, and a failed one
    // leaves nothing behind.
    QVERIFY(!FileExists(f->folder() + QStringLiteral("temp.png")));
    QCOMPARE(QDir(f->folder()).entryList({QStringLiteral("temp*")}, QDir::AllEntries),
             QStringList());
}

void TestImagingWindow::temporaryFilesReplacedPerKey()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    // photo.jpg and photo2.jpg share the key "jpg", so the second download overwrites the same
    // temp.jpg.
    const QString tempJpg = f->folder() + QStringLiteral("temp.jpg");
    w.Text1[1]->setText(m_server.url(QStringLiteral("/photo.jpg")));
    w.Command1->click();
    QCOMPARE(TestFiles::read(tempJpg), m_jpg);
    w.Text1[1]->setText(m_server.url(QStringLiteral("/photo2.jpg")));
    w.Command1->click();
    QCOMPARE(TestFiles::read(tempJpg), m_jpg2);
    QCOMPARE(pictureSize(w.ImgJM), QSize(42, 32));
    w.Text1[1]->setText(m_server.url(QStringLiteral("/anim.gif")));
    w.Command1->click();
    QCOMPARE(pictureSize(w.ImgJM), QSize(1, 1));
    QCOMPARE(TestFiles::read(tempJpg), m_jpg2);
    QCOMPARE(TestFiles::read(f->folder() + QStringLiteral("temp.gif")), m_gif);

    // A .jpg address that serves PNG goes to the standard loader, which cannot
    // read it: the views keep the gif, the size is still reported.
    w.Text1[1]->setText(m_server.url(QStringLiteral("/really-png.jpg")));
    w.Command1->click();
    QCOMPARE(pictureSize(w.ImgPic), QSize(1, 1));
    QCOMPARE(pictureSize(w.ImgJM), QSize(1, 1));
    QCOMPARE(w.Labdx->text(), sizeText(m_pngAsJpg.size()));
    QVERIFY(!w.WebBrowser1->isVisibleTo(&m));
}

void TestImagingWindow::previewLocal()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    // The folder and its files are removed when the test returns.
    QTemporaryDir pictures;
    const QString png = pictures.path() + QStringLiteral("/local.png");
    const QString broken = pictures.path() + QStringLiteral("/broken.png");
    QVERIFY(TestFiles::write(png, m_png));
    QVERIFY(TestFiles::write(broken, "not a picture"));
    QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                             TestFiles::picture(20, 20, "JPEG")));
    // Switches to local files, so Command1 reads the path directly and downloads nothing.
    w.Op1[1]->setChecked(true);

    w.Text1[1]->setText(png);
    w.Command1->click();
    verifyShown(m, QSize(40, 30), m_png.size());
    // A local preview writes no temp copy into the tool's folder.
    QVERIFY(QDir(f->folder()).entryList({QStringLiteral("temp*")}).isEmpty());

    // Not a picture: the other loader empties both views, the size still shows.
    w.Text1[1]->setText(broken);
    w.Command1->click();
    QVERIFY(w.ImgPic->picture().isNull());
    QVERIFY(w.ImgJM->picture().isNull());
    // 13 is the length of "not a picture"; the size is reported even though nothing could be
    // decoded.
    QCOMPARE(w.Labdx->text(), sizeText(13));

    // Deleted since it was listed: the placeholder state.
    QVERIFY(QFile::remove(png));
    w.Text1[1]->setText(png);
    w.Command1->click();
    // The file is gone, so the placeholder me.jpg (20x20) is shown, the label is neutral and the
    // pane is back.
    verifyPlaceholderState(m, QSize(20, 20));
}

void TestImagingWindow::previewNeedsSelection()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    m_server.clearRequests();
    // Label and pane visibility are captured before the click, so the test can show the click
    // changed neither of them.
    const QString label = w.Labdx->text();
    const bool paneVisible = w.WebBrowser1->isVisibleTo(&m);
    w.Command1->click();
    QCOMPARE(f->messages.messages,
             QStringList{QStringLiteral("请先单击左边列表选择一个图片地址（或文件）！")});
    QCOMPARE(w.Labdx->text(), label);
    QCOMPARE(w.WebBrowser1->isVisibleTo(&m), paneVisible);
    // With nothing selected, no download may start.
    QVERIFY(m_server.requests().isEmpty());
}

void TestImagingWindow::listClick_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("remote: selection only") << false;
    QTest::newRow("local: previewed at once") << true;
}

void TestImagingWindow::listClick()
{
    QFETCH(bool, local);
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    QTemporaryDir pictures;
    const QString file = pictures.path() + QStringLiteral("/one.gif");
    QVERIFY(TestFiles::write(file, m_gif));
    const QString entry = local ? file : m_server.url(QStringLiteral("/anim.gif"));
    if (local)
        w.Op1[1]->setChecked(true);
    fill(m, {QStringLiteral("first"), QStringLiteral("  ") + entry + QStringLiteral(" ")});
    m_server.clearRequests();

    clickEntry(w.lstLinks, 1);
    QCOMPARE(w.Text1[1]->text(), entry);
    QCOMPARE(entries(m).value(1), QStringLiteral("  ") + entry + QStringLiteral(" "));
    // A click on a remote entry only fills the selection box; nothing is fetched until Command1 is
    // pressed.
    QVERIFY(m_server.requests().isEmpty());
    if (local) {
        verifyShown(m, QSize(1, 1), m_gif.size());
    } else {
        QCOMPARE(w.Labdx->text(), kNeutral);
        QVERIFY(!w.ImgJM->picture().isNull()); // still the decoration
        QVERIFY(f->messages.messages.isEmpty());
    }

    // Nothing selected any more: the box empties and nothing is previewed.
    w.lstLinks->setCurrentIndex(QModelIndex());
    emit w.lstLinks->clicked(QModelIndex());
    QVERIFY(w.Text1[1]->text().isEmpty());
    QVERIFY(f->messages.messages.isEmpty());
}

void TestImagingWindow::keyboardSelectionIsAClick_data()
{
    QTest::addColumn<bool>("local");
    QTest::newRow("remote") << false;
    QTest::newRow("local: previewed") << true;
}

void TestImagingWindow::keyboardSelectionIsAClick()
{
    QFETCH(bool, local);
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    QTemporaryDir pictures;
    QStringList entries;
    for (const char *name : {"a.gif", "b.gif"}) {
        const QString file = pictures.filePath(QString::fromLatin1(name));
        QVERIFY(TestFiles::write(file, m_gif));
        entries.append(local ? file : m_server.url(u'/' + QString::fromLatin1(name)));
    }
    if (local)
        w.Op1[1]->setChecked(true);
    fill(m, entries);
    clickEntry(w.lstLinks, 0);
    QCOMPARE(w.Text1[1]->text(), entries[0]);
    // The label is reset first, so a size appearing afterwards can only come from the keyboard
    // move.
    w.Labdx->setText(kNeutral);
    // Down moves the current row from 0 to 1, which must act like clicking row 1: the box is
    // filled, and a local entry is previewed.
    QTest::keyClick(w.lstLinks, Qt::Key_Down);
    QCOMPARE(w.Text1[1]->text(), entries[1]);
    QCOMPARE(w.Labdx->text(), local ? sizeText(m_gif.size()) : kNeutral);
    // A key that moves nothing changes nothing.
    w.Text1[1]->setText(QStringLiteral("kept"));
    // The current row is already the last one, so Down moves nothing; the box keeps "kept" because
    // no handler ran.
    QTest::keyClick(w.lstLinks, Qt::Key_Down);
    QCOMPARE(w.Text1[1]->text(), QStringLiteral("kept"));
}

void TestImagingWindow::removal_data()
{
    // Each row gives the row made current before pressing CmdDel (-1 for none), the scripted
    // answer, the list expected afterwards, and whether a question must be asked.
    QTest::addColumn<int>("selectedRow"); // -1: none
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("remaining");
    QTest::addColumn<bool>("asked");
    const QStringList all = {"a.jpg", "b.jpg", "c.jpg"};
    QTest::newRow("yes removes") << 1 << true << QStringList{"a.jpg", "c.jpg"} << true;
    QTest::newRow("no keeps") << 1 << false << all << true;
    QTest::newRow("no selection asks nothing") << -1 << true << all << false;
}

void TestImagingWindow::removal()
{
    QFETCH(int, selectedRow);
    QFETCH(bool, answer);
    QFETCH(QStringList, remaining);
    QFETCH(bool, asked);
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    w.Op1[1]->setChecked(true);
    QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                             TestFiles::picture(20, 20, "JPEG")));
    fill(m, {"a.jpg", "b.jpg", "c.jpg"});
    setCurrentRow(w.lstLinks, selectedRow);
    // These fields are preset to non-default values so the test can see which of them a removal
    // resets and which a refusal leaves alone.
    w.Text1[1]->setText(QStringLiteral("b.jpg"));
    w.Labdx->setText(QStringLiteral("文件大小：1KB"));
    w.Frame1[1]->setTitle(QStringLiteral("old"));
    // Queues the answer returned by the next question, so no dialog blocks the test.
    f->messages.answerNext(answer);

    w.CmdDel->click();
    QCOMPARE(f->messages.questions, asked ? QStringList{kRemoveQuestion} : QStringList());
    QCOMPARE(entries(m), remaining);
    // The caption is rewritten with the remaining count in every row, including the refusal and
    // no-selection rows, where it reads 3.
    QCOMPARE(w.Frame1[1]->title(),
             QStringLiteral("[采集图片列表]-共导入%1个图片文件").arg(remaining.size()));
    // Only the "yes removes" row shrinks the list, from 3 entries to 2.
    const bool removed = remaining.size() < 3;
    QCOMPARE(w.Text1[1]->text().isEmpty(), removed);
    QCOMPARE(w.Labdx->text(), removed ? kNeutral : QStringLiteral("文件大小：1KB"));
    // After a removal the views show me.jpg's 20x20; otherwise they hold something else.
    QCOMPARE(pictureSize(w.ImgJM) == QSize(20, 20), removed);
    if (removed) // the next press does not take another entry unasked
        QVERIFY(w.lstLinks->selectionModel()->selectedIndexes().isEmpty());

    // An empty list: no question, not even the caption changes.
    m.pictureList().clear();
    w.Frame1[1]->setTitle(QStringLiteral("old"));
    f->messages.answerNext(true);
    w.CmdDel->click();
    QCOMPARE(f->messages.questions.size(), asked ? 1 : 0);
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("old"));
}

void TestImagingWindow::removalByDoubleClick()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    fill(m, {"x.jpg", "y.jpg"});
    f->messages.answerNext(true);
    // Row 0's rectangle is taken before any click, while the list still holds both entries.
    const QRect rect = w.lstLinks->visualRect(m.pictureList().index(0));
    // The press of the second click comes before its double-click event.
    QTest::mouseClick(w.lstLinks->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mousePress(w.lstLinks->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(w.lstLinks->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(f->messages.questions, QStringList{kRemoveQuestion});
    // Only the double-clicked first entry goes, after one question; the single click before it
    // removes nothing.
    QCOMPARE(entries(m), QStringList{"y.jpg"});
}

void TestImagingWindow::removalAfterRebuildRemovesNothing()
{
    auto *pane = new ScriptedBrowser;
    WindowFixture f(pane);
    Main &m = *f.main;
    Controls &w = *f.w;
    // Two answers are queued, one for each CmdDel press in this test.
    f.messages.answerNext(true);
    f.messages.answerNext(true);
    fill(m, {"a.jpg", "b.jpg"});
    setCurrentRow(w.lstLinks, 1);
    // A page completion rebuilds the list while the question is open.
    f.messages.duringQuestion = [&] {
        fill(m, {"p.jpg", "q.jpg", "r.jpg"});
    };
    // The caption's link count comes from the scripted document, and its picture count from the
    // rebuilt list: 7 and 3.
    pane->document.linksLength = 7;
    w.CmdDel->click();
    QCOMPARE(entries(m), (QStringList{"p.jpg", "q.jpg", "r.jpg"}));
    QCOMPARE(w.Frame1[1]->title(),
             QStringLiteral("[采集图片列表]-共读取到7个链接，有效图片链接3个"));

    // The user selected another entry meanwhile: that one goes.
    f.messages.duringQuestion = [&] {
        setCurrentRow(w.lstLinks, 2);
    };
    setCurrentRow(w.lstLinks, 0);
    w.CmdDel->click();
    QCOMPARE(entries(m), (QStringList{"p.jpg", "q.jpg"}));
}

void TestImagingWindow::captionCountsPageShownNow()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    QSignalSpy completed(w.WebBrowser1, &WebBrowser::DocumentComplete);
    w.WebBrowser1->Navigate(m_server.url(QStringLiteral("/three.html")));
    QVERIFY(completed.wait(20000));
    w.WebBrowser1->Navigate(m_server.url(QStringLiteral("/five.html")));
    QVERIFY(completed.wait(20000));
    // Four entries are filled, one is removed, and 3 remain. The caption must pair that 3 with
    // five.html's five links, not three.html's three.
    fill(m, {"u1", "u2", "u3", "u4"});
    setCurrentRow(w.lstLinks, 0);
    f->messages.answerNext(true);
    w.CmdDel->click();
    QCOMPARE(w.Frame1[1]->title(),
             QStringLiteral("[采集图片列表]-共读取到5个链接，有效图片链接3个"));
}

void TestImagingWindow::captionKeptWithoutLinksCollection()
{
    // The scripted pane's document is left as constructed, and after the removal the caption must
    // still read "old".
    WindowFixture f(new ScriptedBrowser);
    Main &m = *f.main;
    Controls &w = *f.w;
    fill(m, {"a.jpg", "b.jpg"});
    setCurrentRow(w.lstLinks, 0);
    w.Frame1[1]->setTitle(QStringLiteral("old"));
    f.messages.answerNext(true);
    w.CmdDel->click();
    QCOMPARE(entries(m), QStringList{"b.jpg"});
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("old"));
}

void TestImagingWindow::singlePictureChosen()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                             TestFiles::picture(20, 20, "JPEG")));
    // Remote addresses are listed first, so the test can see that choosing one file replaces them
    // with that single path.
    fill(m, {"http://x/1.jpg", "http://x/2.jpg"});
    w.Ck1[1]->setChecked(true);
    w.Labdx->setText(QStringLiteral("文件大小：3KB"));
    const QString chosen = f->folder() + QStringLiteral("pick me.png");
    // The scripted picker returns this path, which contains a space, for the next file dialog.
    f->pickers.nextFiles << chosen;

    w.Command3->click();
    // Both the dialog title and the filter string must be exactly these texts; the filter covers
    // the same extensions that listPictures accepts.
    QCOMPARE(f->pickers.fileTitles, QStringList{QStringLiteral("选择一个待压缩图片文件")});
    QCOMPARE(f->pickers.fileFilters,
             QStringList{QStringLiteral(
                 "图片文件(*.bmp;*.png;*.jpg;*.gif;*.jpeg;*.webp;*.avif;*.heic;*.heif)")});
    // Choosing a file switches to local mode, lists only the chosen path and selects it. It also
    // unchecks Ck1[1], resets the label and shows the placeholder, without previewing the file.
    QVERIFY(w.Op1[1]->isChecked());
    QCOMPARE(entries(m), QStringList{chosen});
    QCOMPARE(w.Text1[1]->text(), chosen);
    QVERIFY(!w.Ck1[1]->isChecked());
    QCOMPARE(w.Labdx->text(), kNeutral);
    QCOMPARE(pictureSize(w.ImgPic), QSize(20, 20));
    QCOMPARE(pictureSize(w.ImgJM), QSize(20, 20));
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("[采集图片列表]-共导入1个图片文件"));
}

void TestImagingWindow::singlePictureCancelled()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    fill(m, {"http://x/1.jpg"});
    w.Text1[1]->setText(QStringLiteral("http://x/1.jpg"));
    w.Ck1[1]->setChecked(true);
    w.Frame1[1]->setTitle(QStringLiteral("old"));
    // The picker has no scripted file, so it returns a cancellation. The folder picker behind
    // Command4 is likewise unscripted.
    w.Command3->click(); // nothing scripted: cancelled
    w.Command4->click();
    QCOMPARE(f->pickers.fileTitles.size(), 1);
    QCOMPARE(f->pickers.folderTitles,
             QStringList{QStringLiteral("选择待压缩批量图片所在文件夹路径")});
    // After both cancellations remote mode, the list, the box, the check box and the caption are
    // all unchanged.
    QVERIFY(w.Op1[0]->isChecked());
    QCOMPARE(entries(m), QStringList{"http://x/1.jpg"});
    QCOMPARE(w.Text1[1]->text(), QStringLiteral("http://x/1.jpg"));
    QVERIFY(w.Ck1[1]->isChecked());
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("old"));
}

void TestImagingWindow::folderScanned()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    QTemporaryDir tree;
    const QString root = tree.path() + QLatin1Char('/');
    QVERIFY(QDir(root).mkpath(QStringLiteral("sub/deeper")));
    // Eleven of these names match listPictures' suffix test. "clip.mpeg" counts through its last
    // three letters "peg"; "f.tif", "notes.txt" and "k.avif.txt" do not match.
    for (const char *name :
         {"a.JPG", "b.jpeg", "c.Png", "d.bmp", "e.gif", "f.tif", "g.webp", "clip.mpeg", "notes.txt",
          "sub/h.jpg", "sub/deeper/i.png", ".hidden.gif", "sub/IMG_1.HEIC", "k.avif.txt"})
        QVERIFY(TestFiles::write(root + QString::fromLatin1(name), "x"));
    fill(m, {"http://x/1.jpg"});
    w.Text1[1]->setText(QStringLiteral("http://x/1.jpg"));
    w.Ck1[1]->setChecked(false);
    f->pickers.nextFolders << tree.path(); // the chooser adds the "/"

    w.Command4->click();
    QStringList expected;
    // The expected list is built independently in file-system order, so the scan must match both
    // the set of entries and their order.
    listPictures(root, expected);
    // The eleven are: the six top-level picture names, clip.mpeg, .hidden.gif, sub/h.jpg,
    // sub/IMG_1.HEIC and sub/deeper/i.png.
    QCOMPARE(expected.size(), 11);
    QCOMPARE(entries(m), expected);
    for (const char *name :
         {"a.JPG", "b.jpeg", "c.Png", "d.bmp", "e.gif", "clip.mpeg", "g.webp", "sub/IMG_1.HEIC"})
        QVERIFY(expected.contains(root + QString::fromLatin1(name)));
    QVERIFY(expected.contains(root + QStringLiteral("sub/deeper/i.png")));
    QVERIFY(w.Op1[1]->isChecked());
    QVERIFY(w.Text1[1]->text().isEmpty()); // cleared by the switch from remote mode
    QVERIFY(w.Ck1[1]->isChecked());
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("[采集图片列表]-共导入11个图片文件"));
    // The mouse pointer is back to 0 once the scan has finished.
    QCOMPARE(f->pointer.MousePointer(), 0);

    // Again in local mode: listed once, and the selection box is left alone.
    w.Text1[1]->setText(root + QStringLiteral("a.JPG"));
    f->pickers.nextFolders << root;
    w.Command4->click();
    QCOMPARE(entries(m), expected);
    QCOMPARE(w.Text1[1]->text(), root + QStringLiteral("a.JPG"));
}

void TestImagingWindow::folderScanCornerCases()
{
    auto f = window();
    Main &m = *f->main;
    Controls &w = *f->w;
    QTemporaryDir empty;
    // Ck1[1] is unchecked first, so the check after the scan shows that an empty folder still
    // checks it and rewrites the caption with 0.
    w.Ck1[1]->setChecked(false);
    f->pickers.nextFolders << empty.path();
    w.Command4->click();
    QCOMPARE(m.pictureList().count(), 0);
    QVERIFY(w.Ck1[1]->isChecked());
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("[采集图片列表]-共导入0个图片文件"));

    // Pictures whose names are not text cannot be opened again: left out,
    // and the user is told how many.
    QTemporaryDir old;
    // The file name is appended as raw bytes to the encoded folder path and never goes through
    // QString.
    const QByteArray gbkName = QFile::encodeName(old.path()) + "/\xb7\xe7.jpg";
    // The file is created with POSIX open so the raw name reaches the file system unchanged. It is
    // empty and closed at once; only its name matters to the scan.
    const int fd = open(gbkName.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    close(fd);
    f->pickers.nextFolders << old.path();
    w.Command4->click();
    QCOMPARE(m.pictureList().count(), 0);
    QCOMPARE(f->messages.messages,
             QStringList{QStringLiteral("有1个图片的文件名无法识别，未列入列表！")});

    // A folder that went away before the scan: nothing listed, pointer back.
    f->pickers.nextFolders << empty.path() + QStringLiteral("/gone");
    w.Command4->click();
    QCOMPARE(m.pictureList().count(), 0);
    QCOMPARE(f->pointer.MousePointer(), 0);
}

// QTEST_MAIN supplies main() with an application object. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestImagingWindow)
#include "tst_imaging_window.moc"
