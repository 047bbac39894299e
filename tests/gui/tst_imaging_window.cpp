// Preview, picture list handling and local picture selection on the real
// window: real pane, real downloads from a local server, real files.

#include "harvest/browserpane.h"
#include "httpserver.h"
#include "imaging/folderscan.h"
#include "platform/mousepointer.h"
#include "platform/textfile.h"
#include "shell/imagebox.h"
#include "shell/utils.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// The text the removal confirmation must show; the removal tests compare the recorded questions
// with it.
const QString kRemoveQuestion = QStringLiteral("是否从待下载（压缩）列表移除该图片？");
// The size label shown when nothing is previewed; the placeholder and removal checks expect it.
const QString kNeutral = QStringLiteral("文件大小[..]");

// Left half transparent, right half red: the preview must show white where
// nothing covers the canvas.
QSize pictureSize(const ImageBox *box)
{
    // A null picture gives an invalid QSize, so a comparison with QSize() checks that a view is
    // empty.
    return box->picture().isNull() ? QSize() : box->picture().image().size();
}

QString sizeText(qint64 bytes)
{
    // Builds the label shown after a preview from its fixed prefix and FormatSize, so the expected
    // text follows the size formatting.
    return QStringLiteral("文件大小：") + FormatSize(bytes);
}

QStringList entries(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// The pictures below folder, read independently of the scanner: one folder
// at a time in the order the file system gives, a subfolder where it is met.
void listPictures(const QString &folder, QStringList &out)
{
    // Hidden and system entries are included, so a dot-file such as .hidden.gif is listed too.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A subfolder is descended where it is met, with a slash added to its path. A file counts
        // when its last three characters in lower case match, so clip.mpeg counts through "peg"
        // while f.tif and g.webp do not.
        if (info.isDir())
            listPictures(folder + info.fileName() + QLatin1Char('/'), out);
        else if (QStringList{"gif", "bmp", "jpg", "png", "peg"}.contains(
                     info.fileName().right(3).toLower()))
            out << folder + info.fileName();
    }
}

// Clicks on an entry the way the user does, so selection and handler meet.
void clickEntry(QListWidget *list, int row)
{
    // Clicking the centre of the item's visual rectangle goes through the viewport's mouse
    // handling, so the selection changes before the click handler runs, as it does for a user.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// A preview on show: both views hold the picture, the size is reported and
// the large view stands in for the pane.
void verifyShown(Main &m, QSize picture, qint64 bytes)
{
    QCOMPARE(pictureSize(m.ImgPic), picture);
    QCOMPARE(pictureSize(m.ImgJM), picture);
    QCOMPARE(m.Labdx->text(), sizeText(bytes));
    // isVisibleTo(&m) judges visibility relative to the window, so the check holds whether or not
    // the window itself is on screen.
    QVERIFY(m.ImgJM->isVisibleTo(&m));
    QVERIFY(!m.WebBrowser1->isVisibleTo(&m));
}

// Nothing to show: the placeholder (or what was there), no size, the pane.
void verifyPlaceholderState(Main &m, QSize picture)
{
    QCOMPARE(pictureSize(m.ImgPic), picture);
    QCOMPARE(pictureSize(m.ImgJM), picture);
    QCOMPARE(m.Labdx->text(), kNeutral);
    QVERIFY(m.WebBrowser1->isVisibleTo(&m));
    QVERIFY(!m.ImgJM->isVisibleTo(&m));
}

// A pane that hands out snapshots built by hand.
class FakePane final : public WebBrowser
{
public:
    // Navigation and scripting do nothing here; the only state is document, which Document returns
    // as it is, so a test can give the window any snapshot.
    void Navigate(const QString &) override {}
    void Navigate2(const QUrl &) override {}
    DocumentSnapshot Document() override { return document; }
    QString LocationName() override { return {}; }
    void execScript(const QString &) override {}
    QVariant evaluate(const QString &) override { return {}; }
    QByteArray userAgent() const override { return "fake"; }
    QList<QByteArray> netscapeCookies() const override { return {}; }
    QString currentAddress() const override { return {}; }
    // Set directly by tests; linksLength is the link count the caption checks read.
    DocumentSnapshot document;
};

// The window on a fake pane, for states the real one cannot be put in.
struct FakePaneWindow
{
    explicit FakePaneWindow(MessageBoxService *messages)
    {
        // The app path is set to the temporary folder before Main is built, so the window starts
        // with that path.
        SetAppPath(dir.path() + QLatin1Char('/'));
        MainServices services;
        services.messages = messages;
        services.browser = pane;
        main = std::make_unique<Main>(services);
    }
    // dir is declared before main, so it is destroyed after the window, and the app path still
    // exists while Main is torn down.
    QTemporaryDir dir;
    FakePane *pane = new FakePane; // owned by the window
    std::unique_ptr<Main> main;
};

// Runs code while the removal question is open, then answers it.
class InterruptingMessageBox final : public MessageBoxService
{
public:
    void message(QWidget *, const QString &) override {}
    // Every question is answered yes after duringQuestion has run. duringQuestion must be set
    // first, because calling an empty std::function throws std::bad_function_call.
    bool question(QWidget *, const QString &) override
    {
        duringQuestion();
        return true;
    }
    std::function<void()> duringQuestion;
};

} // namespace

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

    // One local server serves the whole test case and is started in initTestCase. Tests clear its
    // request log before checking it.
    HttpServer m_server;
    // The bodies are kept so tests can compare downloaded files and reported sizes with them byte
    // for byte.
    QByteArray m_png, m_jpg, m_jpg2, m_gif, m_jpeg, m_queryPng, m_slashPng, m_pngAsJpg;
};

void TestImagingWindow::initTestCase()
{
    m_png = TestFiles::halfTransparentPng(40, 30);
    m_jpg = TestFiles::picture(41, 31, "JPEG");
    m_jpg2 = TestFiles::picture(42, 32, "JPEG");
    // Qt writes no GIF: a one-pixel picture by hand.
    m_gif = QByteArray::fromHex("47494638396101000100800000ffffff000000"
                                "21f90400000000002c00000000010001000002024401003b");
    m_jpeg = TestFiles::picture(44, 34, "JPEG");
    m_queryPng = TestFiles::picture(45, 35, "PNG");
    m_slashPng = TestFiles::picture(46, 36, "PNG");
    // PNG content that is served later under a .jpg address with a JPEG content type.
    m_pngAsJpg = TestFiles::picture(47, 37, "PNG");
    m_server.serve("/pic.png", m_png, "image/png");
    m_server.serve("/photo.jpg", m_jpg, "image/jpeg");
    m_server.serve("/photo2.jpg", m_jpg2, "image/jpeg");
    m_server.serve("/anim.gif", m_gif, "image/gif");
    m_server.serve("/big.jpeg", m_jpeg, "image/jpeg");
    // Requested with a query string, so the temporary key comes from the query and the format only
    // from the content.
    m_server.serve("/img", m_queryPng, "image/png");
    m_server.serve("/x/a/b", m_slashPng, "image/png");
    m_server.serve("/really-png.jpg", m_pngAsJpg, "image/jpeg");
    // Answers every request with 404, for the failed-download test.
    m_server.route("/missing.png", [](const HttpRequest &) { return HttpResponse::error(404); });
    // Pages with three and five links and one picture each, for the link counts in the caption.
    m_server.serve("/three.html",
                   "<html><body><a href='/1'>1</a><a href='/2'>2</a><a href='/3'>3</a>"
                   "<img src='/pic.png'></body></html>",
                   "text/html");
    m_server.serve("/five.html",
                   "<html><body><a href='/1'>1</a><a href='/2'>2</a><a href='/3'>3</a>"
                   "<a href='/4'>4</a><a href='/5'>5</a><img src='/photo.jpg'></body></html>",
                   "text/html");
    QVERIFY(m_server.start());
}

void TestImagingWindow::init()
{
    // The pointer state lasts between tests; resetting it lets the folder-scan tests check that it
    // comes back to 0.
    SetMousePointer(0);
}

std::unique_ptr<WindowFixture> TestImagingWindow::window()
{
    auto f = std::make_unique<WindowFixture>();
    // The settings file is written before load, so the window reads it at start-up.
    TestFiles::write(f->folder() + QStringLiteral("info.ini"), "[SETUP]\r\nweb_home=1\r\n");
    QSignalSpy completed(f->main->WebBrowser1, &WebBrowser::DocumentComplete);
    f->load();
    // wait returns false on timeout even when the signal had already been recorded; a warning is
    // printed only when neither happened, and the test goes on.
    if (!completed.wait(20000) && completed.isEmpty())
        qWarning("the blank start page never completed");
    return f;
}

void TestImagingWindow::previewRemote_data()
{
    QTest::addColumn<QString>("selection"); // %1 stands for the server
    // The temporary file is "temp." followed by the key of the trimmed address: "big.jpeg" gives
    // temp.peg and "img?w=1" gives temp.w=1.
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
    // "/x/a/b" ends in "a/b"; its slash becomes an underscore, so the file lands in the tool
    // folder itself and not in a subfolder.
    QTest::newRow("slash in key stays in tool folder") << "%1/x/a/b"
                                                       << "temp.a_b" << m_slashPng << QSize(46, 36);
}

void TestImagingWindow::previewRemote()
{
    QFETCH(QString, selection);
    QFETCH(QString, tempName);
    QFETCH(QByteArray, body);
    QFETCH(QSize, shown);
    auto f = window();
    Main &m = *f->main;
    // url with an empty path gives the server's base address, which replaces %1.
    m.Text1[1]->setText(selection.arg(m_server.url(QString())));
    m.Command1->click();

    QCOMPARE(TestFiles::read(f->folder() + tempName), body);
    // Exactly one temp* entry shows that the preview leaves no other temporary file.
    QCOMPARE(QDir(f->folder()).entryList({QStringLiteral("temp*")}, QDir::AllEntries),
             QStringList{tempName});
    verifyShown(m, shown, body.size());
    QVERIFY(f->messages.messages.isEmpty());
    // Only the PNG rows carry the transparent half. Pixel (0, 0) lies in it and must come out
    // white, and (39, 29) lies in the red half.
    if (tempName.endsWith(QLatin1String("png")) || tempName.endsWith(QLatin1String("ng "))) {
        QCOMPARE(m.ImgJM->picture().image().pixel(0, 0), qRgb(255, 255, 255));
        QCOMPARE(m.ImgJM->picture().image().pixel(39, 29), qRgb(255, 0, 0));
    }
}

void TestImagingWindow::previewSendsPaneIdentity()
{
    auto f = window();
    Main &m = *f->main;
    QSignalSpy completed(m.WebBrowser1, &WebBrowser::DocumentComplete);
    const QString page = m_server.url(QStringLiteral("/three.html"));
    // The preview runs while the pane shows this page, which is therefore the expected referer.
    m.WebBrowser1->Navigate(page);
    QVERIFY(completed.wait(20000));
    // Clearing after the page load keeps the page's own requests out of the log; the filter below
    // drops anything but the picture.
    m_server.clearRequests();
    m.Text1[1]->setText(m_server.url(QStringLiteral("/photo.jpg")));
    m.Command1->click();
    QList<HttpRequest> requests = m_server.requests();
    requests.removeIf([](const HttpRequest &r) { return r.path != "/photo.jpg"; });
    QCOMPARE(requests.size(), 1);
    // The download must carry the pane's current page as its referer and the pane's user agent.
    QCOMPARE(requests[0].header("referer"), page.toUtf8());
    QCOMPARE(requests[0].header("user-agent"), m.WebBrowser1->userAgent());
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
    m.Text1[1]->setText(m_server.url(QStringLiteral("/pic.png")));
    m.Command1->click();
    // The first preview leaves temp.png behind, and the failed preview must delete it.
    QVERIFY(FileExists(f->folder() + QStringLiteral("temp.png")));
    // me.jpg is written only now, so it exists only for the failing preview.
    if (placeholder)
        QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                                 TestFiles::picture(20, 20, "JPEG")));

    m.Text1[1]->setText(m_server.url(QStringLiteral("/missing.png")));
    m.Command1->click();
    // With me.jpg the views show the 20x20 placeholder; without it they keep the 40x30 picture of
    // the earlier preview.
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
    const QString tempJpg = f->folder() + QStringLiteral("temp.jpg");
    m.Text1[1]->setText(m_server.url(QStringLiteral("/photo.jpg")));
    m.Command1->click();
    // The same key, jpg, means the second download overwrites temp.jpg instead of adding another
    // file.
    QCOMPARE(TestFiles::read(tempJpg), m_jpg);
    m.Text1[1]->setText(m_server.url(QStringLiteral("/photo2.jpg")));
    m.Command1->click();
    QCOMPARE(TestFiles::read(tempJpg), m_jpg2);
    QCOMPARE(pictureSize(m.ImgJM), QSize(42, 32));
    m.Text1[1]->setText(m_server.url(QStringLiteral("/anim.gif")));
    m.Command1->click();
    // A different key writes temp.gif and leaves temp.jpg as it was.
    QCOMPARE(pictureSize(m.ImgJM), QSize(1, 1));
    QCOMPARE(TestFiles::read(tempJpg), m_jpg2);
    QCOMPARE(TestFiles::read(f->folder() + QStringLiteral("temp.gif")), m_gif);

    // A .jpg address that serves PNG goes to the standard loader, which cannot
    // read it: the views keep the gif, the size is still reported.
    m.Text1[1]->setText(m_server.url(QStringLiteral("/really-png.jpg")));
    m.Command1->click();
    QCOMPARE(pictureSize(m.ImgPic), QSize(1, 1));
    QCOMPARE(pictureSize(m.ImgJM), QSize(1, 1));
    QCOMPARE(m.Labdx->text(), sizeText(m_pngAsJpg.size()));
    QVERIFY(!m.WebBrowser1->isVisibleTo(&m));
}

void TestImagingWindow::previewLocal()
{
    auto f = window();
    Main &m = *f->main;
    QTemporaryDir pictures;
    const QString png = pictures.path() + QStringLiteral("/local.png");
    const QString broken = pictures.path() + QStringLiteral("/broken.png");
    QVERIFY(TestFiles::write(png, m_png));
    QVERIFY(TestFiles::write(broken, "not a picture"));
    QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                             TestFiles::picture(20, 20, "JPEG")));
    // Op1[1] selects local files, so the selection box holds a path that is read in place.
    m.Op1[1]->setChecked(true);

    m.Text1[1]->setText(png);
    m.Command1->click();
    verifyShown(m, QSize(40, 30), m_png.size());
    // A local preview reads the file directly and creates no temporary file.
    QVERIFY(QDir(f->folder()).entryList({QStringLiteral("temp*")}).isEmpty());

    // Not a picture: the other loader empties both views, the size still shows.
    m.Text1[1]->setText(broken);
    m.Command1->click();
    QVERIFY(m.ImgPic->picture().isNull());
    QVERIFY(m.ImgJM->picture().isNull());
    // 13 is the byte length of "not a picture".
    QCOMPARE(m.Labdx->text(), sizeText(13));

    // Deleted since it was listed: the placeholder state.
    QVERIFY(QFile::remove(png));
    m.Text1[1]->setText(png);
    m.Command1->click();
    // A listed file that has since been deleted gives the same placeholder state as a failed
    // download.
    verifyPlaceholderState(m, QSize(20, 20));
}

void TestImagingWindow::previewNeedsSelection()
{
    auto f = window();
    Main &m = *f->main;
    m_server.clearRequests();
    // The label and the pane's visibility are recorded so the checks can show that a preview with
    // no selection changes neither.
    const QString label = m.Labdx->text();
    const bool paneVisible = m.WebBrowser1->isVisibleTo(&m);
    m.Command1->click();
    QCOMPARE(f->messages.messages,
             QStringList{QStringLiteral("请先单击左边列表选择一个图片地址（或文件）！")});
    QCOMPARE(m.Labdx->text(), label);
    QCOMPARE(m.WebBrowser1->isVisibleTo(&m), paneVisible);
    // No request reaches the server either.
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
    QTemporaryDir pictures;
    const QString file = pictures.path() + QStringLiteral("/one.gif");
    QVERIFY(TestFiles::write(file, m_gif));
    const QString entry = local ? file : m_server.url(QStringLiteral("/anim.gif"));
    if (local)
        m.Op1[1]->setChecked(true);
    // The entry is padded with spaces on both sides: the selection box must receive it trimmed,
    // while the list keeps the padding.
    m.lstLinks->addItems(
        {QStringLiteral("first"), QStringLiteral("  ") + entry + QStringLiteral(" ")});
    m_server.clearRequests();

    clickEntry(m.lstLinks, 1);
    QCOMPARE(m.Text1[1]->text(), entry);
    QCOMPARE(m.lstLinks->item(1)->text(), QStringLiteral("  ") + entry + QStringLiteral(" "));
    // A click alone never downloads; a remote entry waits for the preview button.
    QVERIFY(m_server.requests().isEmpty());
    if (local) {
        verifyShown(m, QSize(1, 1), m_gif.size());
    } else {
        QCOMPARE(m.Labdx->text(), kNeutral);
        QVERIFY(!m.ImgJM->picture().isNull()); // still the decoration
        QVERIFY(f->messages.messages.isEmpty());
    }

    // Nothing selected any more: the box empties and nothing is previewed.
    m.lstLinks->setCurrentItem(nullptr);
    // A null current item followed by itemClicked(nullptr) reproduces a click that leaves nothing
    // selected, so the handler is reached with a null item.
    emit m.lstLinks->itemClicked(nullptr);
    QVERIFY(m.Text1[1]->text().isEmpty());
    QVERIFY(f->messages.messages.isEmpty());
}

void TestImagingWindow::removal_data()
{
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
    // Local mode and a placeholder file make the preview state after a removal something the test
    // can check.
    m.Op1[1]->setChecked(true);
    QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                             TestFiles::picture(20, 20, "JPEG")));
    m.lstLinks->addItems({"a.jpg", "b.jpg", "c.jpg"});
    // setCurrentRow(-1) leaves nothing selected, which is what the no-selection row needs.
    m.lstLinks->setCurrentRow(selectedRow);
    // The box, the label and the caption get values that a removal must reset, so the checks below
    // can tell whether the removal ran.
    m.Text1[1]->setText(QStringLiteral("b.jpg"));
    m.Labdx->setText(QStringLiteral("文件大小：1KB"));
    m.Frame1[1]->setTitle(QStringLiteral("old"));
    // Queues the answer that the scripted box gives to the next question.
    f->messages.answerNext(answer);

    m.CmdDel->click();
    QCOMPARE(f->messages.questions, asked ? QStringList{kRemoveQuestion} : QStringList());
    QCOMPARE(entries(m.lstLinks), remaining);
    QCOMPARE(m.Frame1[1]->title(),
             QStringLiteral("[采集图片列表]-共导入%1个图片文件").arg(remaining.size()));
    // Fewer than three entries left means that the answer was yes.
    const bool removed = remaining.size() < 3;
    QCOMPARE(m.Text1[1]->text().isEmpty(), removed);
    QCOMPARE(m.Labdx->text(), removed ? kNeutral : QStringLiteral("文件大小：1KB"));
    // After a removal the large view shows the 20x20 placeholder.
    QCOMPARE(pictureSize(m.ImgJM) == QSize(20, 20), removed);
    if (removed) // the next press does not take another entry unasked
        QVERIFY(m.lstLinks->selectedItems().isEmpty());

    // An empty list: no question, not even the caption changes.
    m.lstLinks->clear();
    m.Frame1[1]->setTitle(QStringLiteral("old"));
    f->messages.answerNext(true);
    m.CmdDel->click();
    // questions still holds only what the first press asked, so the press on the empty list asked
    // nothing.
    QCOMPARE(f->messages.questions.size(), asked ? 1 : 0);
    QCOMPARE(m.Frame1[1]->title(), QStringLiteral("old"));
}

void TestImagingWindow::removalByDoubleClick()
{
    auto f = window();
    Main &m = *f->main;
    m.lstLinks->addItems({"x.jpg", "y.jpg"});
    f->messages.answerNext(true);
    const QRect rect = m.lstLinks->visualItemRect(m.lstLinks->item(0));
    // The press of the second click comes before its double-click event.
    QTest::mouseClick(m.lstLinks->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mousePress(m.lstLinks->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(m.lstLinks->viewport(), Qt::LeftButton, {}, rect.center());
    // One question is asked, and the double-clicked first entry is the one removed.
    QCOMPARE(f->messages.questions, QStringList{kRemoveQuestion});
    QCOMPARE(entries(m.lstLinks), QStringList{"y.jpg"});
}

void TestImagingWindow::removalAfterRebuildRemovesNothing()
{
    InterruptingMessageBox messages;
    // The fake pane lets the test choose linksLength, which otherwise comes from the page.
    FakePaneWindow f(&messages);
    Main &m = *f.main;
    m.lstLinks->addItems({"a.jpg", "b.jpg"});
    m.lstLinks->setCurrentRow(1);
    // A page completion rebuilds the list while the question is open.
    messages.duringQuestion = [&] {
        m.lstLinks->clear();
        m.lstLinks->addItems({"p.jpg", "q.jpg", "r.jpg"});
    };
    // With 7 links and the 3 entries of the rebuilt list, the caption shows both counts.
    f.pane->document.linksLength = 7;
    m.CmdDel->click();
    // The rebuilt list survives whole: the entry chosen before the question is gone, so nothing is
    // removed.
    QCOMPARE(entries(m.lstLinks), (QStringList{"p.jpg", "q.jpg", "r.jpg"}));
    QCOMPARE(m.Frame1[1]->title(),
             QStringLiteral("[采集图片列表]-共读取到7个链接，有效图片链接3个"));

    // The user selected another entry meanwhile: that one goes.
    messages.duringQuestion = [&] {
        m.lstLinks->setCurrentRow(2);
    };
    // Row 0 is current when the button is pressed and row 2 when the question is answered, so
    // r.jpg is the entry removed.
    m.lstLinks->setCurrentRow(0);
    m.CmdDel->click();
    QCOMPARE(entries(m.lstLinks), (QStringList{"p.jpg", "q.jpg"}));
}

void TestImagingWindow::captionCountsPageShownNow()
{
    auto f = window();
    Main &m = *f->main;
    QSignalSpy completed(m.WebBrowser1, &WebBrowser::DocumentComplete);
    // Two pages load in turn; the caption must count the five links of the page shown now, not the
    // three of the first.
    m.WebBrowser1->Navigate(m_server.url(QStringLiteral("/three.html")));
    QVERIFY(completed.wait(20000));
    m.WebBrowser1->Navigate(m_server.url(QStringLiteral("/five.html")));
    QVERIFY(completed.wait(20000));
    m.lstLinks->clear();
    // The list is refilled by hand with four entries, so one removal leaves the three the caption
    // reports.
    m.lstLinks->addItems({"u1", "u2", "u3", "u4"});
    m.lstLinks->setCurrentRow(0);
    f->messages.answerNext(true);
    m.CmdDel->click();
    QCOMPARE(m.Frame1[1]->title(),
             QStringLiteral("[采集图片列表]-共读取到5个链接，有效图片链接3个"));
}

void TestImagingWindow::captionKeptWithoutLinksCollection()
{
    ScriptedMessageBox messages;
    FakePaneWindow f(&messages);
    Main &m = *f.main;
    m.lstLinks->addItems({"a.jpg", "b.jpg"});
    m.lstLinks->setCurrentRow(0);
    m.Frame1[1]->setTitle(QStringLiteral("old"));
    messages.answerNext(true);
    m.CmdDel->click();
    QCOMPARE(entries(m.lstLinks), QStringList{"b.jpg"});
    // With the snapshot left at its defaults, removing an entry does not rewrite the caption.
    QCOMPARE(m.Frame1[1]->title(), QStringLiteral("old"));
}

void TestImagingWindow::singlePictureChosen()
{
    auto f = window();
    Main &m = *f->main;
    QVERIFY(TestFiles::write(f->folder() + QStringLiteral("me.jpg"),
                             TestFiles::picture(20, 20, "JPEG")));
    m.lstLinks->addItems({"http://x/1.jpg", "http://x/2.jpg"});
    m.Ck1[1]->setChecked(true);
    m.Labdx->setText(QStringLiteral("文件大小：3KB"));
    const QString chosen = f->folder() + QStringLiteral("pick me.png");
    // Scripts the answer of the next file picker. The chosen file is never written, so the views
    // fall back to the me.jpg placeholder.
    f->pickers.nextFiles << chosen;

    m.Command3->click();
    QCOMPARE(f->pickers.fileTitles, QStringList{QStringLiteral("选择一个待压缩图片文件")});
    QCOMPARE(f->pickers.fileFilters,
             QStringList{QStringLiteral("图片文件(*.bmp;*.png;*.jpg;*.gif;*.jpeg)")});
    // Choosing one file switches to local mode and replaces the list with that single path.
    QVERIFY(m.Op1[1]->isChecked());
    QCOMPARE(entries(m.lstLinks), QStringList{chosen});
    QCOMPARE(m.Text1[1]->text(), chosen);
    QVERIFY(!m.Ck1[1]->isChecked());
    QCOMPARE(m.Labdx->text(), kNeutral);
    QCOMPARE(pictureSize(m.ImgPic), QSize(20, 20));
    QCOMPARE(pictureSize(m.ImgJM), QSize(20, 20));
    QCOMPARE(m.Frame1[1]->title(), QStringLiteral("[采集图片列表]-共导入1个图片文件"));
}

void TestImagingWindow::singlePictureCancelled()
{
    auto f = window();
    Main &m = *f->main;
    m.lstLinks->addItems({"http://x/1.jpg"});
    m.Text1[1]->setText(QStringLiteral("http://x/1.jpg"));
    m.Ck1[1]->setChecked(true);
    m.Frame1[1]->setTitle(QStringLiteral("old"));
    m.Command3->click(); // nothing scripted: cancelled
    m.Command4->click();
    // Both pickers opened once and were cancelled, so the mode, the list, the box, the checkbox
    // and the caption are all untouched.
    QCOMPARE(f->pickers.fileTitles.size(), 1);
    QCOMPARE(f->pickers.folderTitles,
             QStringList{QStringLiteral("选择待压缩批量图片所在文件夹路径")});
    QVERIFY(m.Op1[0]->isChecked());
    QCOMPARE(entries(m.lstLinks), QStringList{"http://x/1.jpg"});
    QCOMPARE(m.Text1[1]->text(), QStringLiteral("http://x/1.jpg"));
    QVERIFY(m.Ck1[1]->isChecked());
    QCOMPARE(m.Frame1[1]->title(), QStringLiteral("old"));
}

void TestImagingWindow::folderScanned()
{
    auto f = window();
    Main &m = *f->main;
    QTemporaryDir tree;
    const QString root = tree.path() + QLatin1Char('/');
    QVERIFY(QDir(root).mkpath(QStringLiteral("sub/deeper")));
    for (const char *name :
         {"a.JPG", "b.jpeg", "c.Png", "d.bmp", "e.gif", "f.tif", "g.webp", "clip.mpeg", "notes.txt",
          "sub/h.jpg", "sub/deeper/i.png", ".hidden.gif"})
        QVERIFY(TestFiles::write(root + QString::fromLatin1(name), "x"));
    m.lstLinks->addItems({"http://x/1.jpg"});
    m.Text1[1]->setText(QStringLiteral("http://x/1.jpg"));
    m.Ck1[1]->setChecked(false);
    f->pickers.nextFolders << tree.path(); // the chooser adds the "/"

    m.Command4->click();
    QStringList expected;
    // The expected list comes from listPictures and not from the scanner, so the scanner's order
    // and content are checked against an independent walk.
    listPictures(root, expected);
    // Nine pictures: the five top-level names, clip.mpeg, .hidden.gif and the two files in
    // subfolders.
    QCOMPARE(expected.size(), 9);
    QCOMPARE(entries(m.lstLinks), expected);
    for (const char *name : {"a.JPG", "b.jpeg", "c.Png", "d.bmp", "e.gif", "clip.mpeg"})
        QVERIFY(expected.contains(root + QString::fromLatin1(name)));
    QVERIFY(expected.contains(root + QStringLiteral("sub/deeper/i.png")));
    QVERIFY(m.Op1[1]->isChecked());
    QVERIFY(m.Text1[1]->text().isEmpty()); // cleared by the switch from remote mode
    // The scan checks Ck1[1] again although it was cleared beforehand.
    QVERIFY(m.Ck1[1]->isChecked());
    QCOMPARE(m.Frame1[1]->title(), QStringLiteral("[采集图片列表]-共导入9个图片文件"));
    // The pointer is back at 0 once the scan has ended.
    QCOMPARE(MousePointer(), 0);

    // Again in local mode: listed once, and the selection box is left alone.
    m.Text1[1]->setText(root + QStringLiteral("a.JPG"));
    f->pickers.nextFolders << root;
    m.Command4->click();
    // A second scan of the same folder replaces the list instead of appending to it, so every file
    // appears once.
    QCOMPARE(entries(m.lstLinks), expected);
    QCOMPARE(m.Text1[1]->text(), root + QStringLiteral("a.JPG"));
}

void TestImagingWindow::folderScanCornerCases()
{
    auto f = window();
    Main &m = *f->main;
    QTemporaryDir empty;
    m.Ck1[1]->setChecked(false);
    f->pickers.nextFolders << empty.path();
    m.Command4->click();
    // An empty folder still completes a scan: the list is empty, the checkbox is set and the
    // caption reports 0 files.
    QCOMPARE(m.lstLinks->count(), 0);
    QVERIFY(m.Ck1[1]->isChecked());
    QCOMPARE(m.Frame1[1]->title(), QStringLiteral("[采集图片列表]-共导入0个图片文件"));

    // A folder that went away before the scan: nothing listed, pointer back.
    f->pickers.nextFolders << empty.path() + QStringLiteral("/gone");
    m.Command4->click();
    QCOMPARE(m.lstLinks->count(), 0);
    QCOMPARE(MousePointer(), 0);
}

QTEST_MAIN(TestImagingWindow)
#include "tst_imaging_window.moc"
