// Start-up, settings, address entry and view controls of the real window.

#include "core/platform/textfile.h"
#include "httpserver.h"
#include "scriptedbrowser.h"
#include "testfiles.h"
#include "window/address/browserpane.h"
#include "window/splash.h"
#include "window/widgets/imagebox.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTest>
#include <QTextEdit>

namespace {

QByteArray crlf(const QStringList &lines)
{
    return EncodeLines(lines);
}

QString iniText(const QString &path)
{
    return QString::fromUtf8(TestFiles::read(path));
}

void writeIni(const QString &folder, const QByteArray &bytes)
{
    QVERIFY(TestFiles::write(folder + QStringLiteral("info.ini"), bytes));
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void firstStartCreatesDefaults();
    void settingsApplied_data();
    void settingsApplied();
    void badSettingsFilesNeverStopStartUp_data();
    void badSettingsFilesNeverStopStartUp();
    void closingWritesSettingsBack();
    void placeholderAtStart_data();
    void placeholderAtStart();
    void splashShowsVersion();
    void addressRefused_data();
    void addressRefused();
    void addressVisitedAndRemembered();
    void addressKeepsItsCase_data();
    void addressKeepsItsCase();
    void historyLoadedAndCleanedOnNextVisit();
    void visitFromLocalModeSwitchesToRemote();
    void enlargeButtonTogglesLayout();
    void pictureAreaAndBanner();
    void modeSwitchEmptiesList();
    void tooltipsFollowText();
    void folderButton();
    void typedAddressIsNotCompleted();
    void historyInGbkAndUnwritable();
    void sessionEndSavesSettings();

private:
    HttpServer m_server;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(m_server.start());
    m_server.serve("/page.html", "<html><head><title>t</title></head><body><p>x</p></body></html>",
                   "text/html");
    m_server.serve("/Docs/Page.html",
                   "<html><head><title>Docs</title></head><body><p>x</p></body></html>",
                   "text/html");
}

void TestMainWindow::controlsAsDesigned_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("caption");
    // Twips from the design divided by 15.
    QTest::newRow("Frame1(0)") << "Frame1(0)" << QRect(0, 0, 689, 353) << "[目标网址]";
    QTest::newRow("Combo1") << "Combo1" << QRect(80, 16, 393, 22) << "";
    QTest::newRow("CmdOpen") << "CmdOpen" << QRect(480, 16, 65, 25) << "访问";
    QTest::newRow("Ck1(0)") << "Ck1(0)" << QRect(552, 24, 97, 17) << "设为空白页";
    QTest::newRow("CmdUD") << "CmdUD" << QRect(648, 16, 33, 25) << "↓";
    QTest::newRow("WebBrowser1") << "WebBrowser1" << QRect(8, 48, 673, 297) << "";
    QTest::newRow("ImgJM") << "ImgJM" << QRect(8, 48, 673, 297) << "";
    QTest::newRow("Frame1(1)") << "Frame1(1)" << QRect(0, 352, 689, 361) << "[采集图片列表]";
    QTest::newRow("Op1(0)") << "Op1(0)" << QRect(8, 16, 113, 17) << "采集远程图片 ";
    QTest::newRow("Op1(1)") << "Op1(1)" << QRect(120, 16, 113, 17) << "压缩本地图片 ";
    QTest::newRow("Ck1(1)") << "Ck1(1)" << QRect(264, 16, 137, 17) << "批量采集全部图片";
    QTest::newRow("Ck1(2)") << "Ck1(2)" << QRect(408, 16, 137, 17) << "自动压缩采集图片";
    QTest::newRow("Ck1(3)") << "Ck1(3)" << QRect(552, 16, 129, 17) << "压缩前备份图片";
    QTest::newRow("Label1(1)") << "Label1(1)" << QRect(8, 48, 81, 17) << "存放路径 ：";
    QTest::newRow("Text1(0)") << "Text1(0)" << QRect(88, 40, 369, 25) << "";
    QTest::newRow("CmdXZ") << "CmdXZ" << QRect(464, 40, 73, 25) << "选择";
    QTest::newRow("Label1(2)") << "Label1(2)" << QRect(8, 72, 81, 17) << "选定图片 ：";
    QTest::newRow("Text1(1)") << "Text1(1)" << QRect(88, 64, 369, 25) << "";
    QTest::newRow("CmdDel") << "CmdDel" << QRect(464, 64, 73, 25) << "移除";
    QTest::newRow("lstLinks") << "lstLinks" << QRect(8, 96, 529, 256) << "";
    QTest::newRow("ImgPic") << "ImgPic" << QRect(544, 40, 137, 137) << "";
    QTest::newRow("Labdx") << "Labdx" << QRect(544, 176, 137, 17) << "文件大小[..]";
    QTest::newRow("Command1") << "Command1" << QRect(560, 200, 105, 33) << "预览图片";
    QTest::newRow("Command2") << "Command2" << QRect(560, 240, 105, 33) << "开始采集/压缩";
    QTest::newRow("Command3") << "Command3" << QRect(560, 280, 105, 33) << "压缩单个图片";
    QTest::newRow("Command4") << "Command4" << QRect(560, 320, 105, 33) << "批量压缩图片";
    QTest::newRow("Picture1") << "Picture1" << QRect(632, 48, 41, 33) << "";
    QTest::newRow("Frame2") << "Frame2" << QRect(688, 0, 321, 713) << "[抓取网页文字]";
    QTest::newRow("LabTxt") << "LabTxt" << QRect(8, 16, 305, 41) << "";
    QTest::newRow("Text2") << "Text2" << QRect(8, 56, 305, 593) << "";
    QTest::newRow("CmdSave") << "CmdSave" << QRect(16, 664, 137, 33) << "抓取并保存文字";
    QTest::newRow("ImgWeb") << "ImgWeb" << QRect(168, 656, 145, 49) << "";
}

void TestMainWindow::controlsAsDesigned()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    WindowFixture f;
    auto *widget = f.main->findChild<QWidget *>(name);
    QVERIFY2(widget, qPrintable(name));
    QCOMPARE(widget->geometry(), geometry);
    if (auto *button = qobject_cast<QAbstractButton *>(widget))
        QCOMPARE(button->text(), caption);
    else if (auto *frame = qobject_cast<QGroupBox *>(widget))
        QCOMPARE(frame->title(), caption);
    else if (auto *label = qobject_cast<QLabel *>(widget);
             label && !qobject_cast<ImageBox *>(widget))
        QCOMPARE(label->text(), caption);
    QVERIFY(widget->isEnabled());
}

void TestMainWindow::firstStartCreatesDefaults()
{
    WindowFixture f;
    f.load();
    Main &m = *f.main;
    Controls &w = *f.w;
    QCOMPARE(m.windowTitle(), QStringLiteral("Gleanfold V1.0"));
    QCOMPARE(m.size(), QSize(1008, 714));
    QVERIFY(!(m.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(m.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(iniText(f.folder() + QStringLiteral("info.ini")),
             QString::fromUtf8(
                 crlf({"[SYSTEM]", "soft=Gleanfold", "ver=1.0", "email=tamberlin@gleanfold.org",
                       "copyright=Tamberlin", "[SETUP]", "web_home=0", "cj_1=0", "cj_2=1", "cj_3=1",
                       "cj_4=0", QStringLiteral("path=") + f.folder()})));
    QVERIFY(!w.Ck1[0]->isChecked());
    QVERIFY(w.Ck1[1]->isChecked());
    QVERIFY(w.Ck1[2]->isChecked());
    QVERIFY(!w.Ck1[3]->isChecked());
    QVERIFY(w.Op1[0]->isChecked());
    QCOMPARE(w.Text1[0]->text(), f.folder());
    QVERIFY(w.WebBrowser1->isVisible());
    QVERIFY(!w.ImgJM->isVisible());
    QVERIFY(w.ImgPic->picture().isNull()); // no me.jpg
    QCOMPARE(w.Combo1->count(), 0);        // no myurl.ini
    QCOMPARE(w.CmdUD->text(), QStringLiteral("↓"));
    QCOMPARE(w.Labdx->text(), QStringLiteral("文件大小[..]"));
    QCOMPARE(w.lstLinks->toolTip(), QStringLiteral("双击移除该图片"));
    QCOMPARE(w.Text2->toolTip(), QStringLiteral("双击打开查看"));
    QCOMPARE(w.ImgWeb->toolTip(), QStringLiteral("查看有无新版本"));
    QVERIFY(!w.Picture1->isVisible());
}

void TestMainWindow::settingsApplied_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QList<bool>>("ticks"); // Ck1(0)..Ck1(3)
    QTest::addColumn<bool>("local");
    QTest::addColumn<QString>("path"); // empty: the tool folder
    QTest::addColumn<bool>("paneVisible");

    QTest::newRow("no SETUP section")
        << QByteArray("[SYSTEM]\r\nsoft=Gleanfold\r\n") << QList<bool>{false, false, false, false}
        << false << QString() << true;
    QTest::newRow("blank page, local, backup")
        << QByteArray("[SETUP]\r\nweb_home=1\r\ncj_1=1\r\ncj_2=0\r\ncj_3=0\r\ncj_4=1\r\n"
                      "path=/srv/pics/\r\n")
        << QList<bool>{true, false, false, true} << true << QStringLiteral("/srv/pics/") << false;
    QTest::newRow("numbers read like a leading-number conversion")
        << QByteArray("[setup]\r\nWEB_HOME=0.51\r\ncj_1=2\r\ncj_2=1abc\r\ncj_3=1.5\r\ncj_4=yes\r\n")
        << QList<bool>{true, true, false, false} << false << QString() << false;
    QTest::newRow("GBK path from an older system")
        << QByteArray("[SETUP]\r\npath=/\xd6\xd0\xce\xc4/\r\n")
        << QList<bool>{false, false, false, false} << false << QStringLiteral("/中文/") << true;
}

void TestMainWindow::settingsApplied()
{
    QFETCH(QByteArray, ini);
    QFETCH(QList<bool>, ticks);
    QFETCH(bool, local);
    QFETCH(QString, path);
    QFETCH(bool, paneVisible);
    const QString startPage = m_server.url(QStringLiteral("/page.html"));
    WindowFixture f(nullptr, startPage);
    writeIni(f.folder(), ini);
    QSignalSpy completed(f.w->WebBrowser1, &WebBrowser::DocumentComplete);
    f.load();
    for (int i = 0; i < 4; ++i)
        QCOMPARE(f.w->Ck1[i]->isChecked(), ticks[i]);
    QCOMPARE(f.w->Op1[1]->isChecked(), local);
    QCOMPARE(f.w->Text1[0]->text(), path.isEmpty() ? f.folder() : path);
    QCOMPARE(f.w->WebBrowser1->isVisible(), paneVisible);
    QCOMPARE(f.w->ImgJM->isVisible(), !paneVisible);
    // The start page, or a blank page while the pane is hidden.
    QVERIFY(completed.wait(20000));
    QCOMPARE(completed.first().at(1).toUrl(),
             QUrl(paneVisible ? startPage : QStringLiteral("about:blank")));
    if (!paneVisible) {
        // A click on the picture brings the blank pane into view.
        QTest::mouseClick(f.w->ImgJM, Qt::LeftButton);
        QVERIFY(f.w->WebBrowser1->isVisible());
        QVERIFY(!f.w->ImgJM->isVisible());
    }
}

void TestMainWindow::badSettingsFilesNeverStopStartUp_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("binary junk") << 0;
    QTest::newRow("10 MB line") << 1;
    QTest::newRow("a folder") << 2;
}

void TestMainWindow::badSettingsFilesNeverStopStartUp()
{
    QFETCH(int, kind);
    WindowFixture f;
    const QString ini = f.folder() + QStringLiteral("info.ini");
    const QString history = f.folder() + QStringLiteral("myurl.ini");
    if (kind == 0) {
        QByteArray junk(4096, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char((i * 7919) % 256);
        QVERIFY(TestFiles::write(ini, junk));
        QVERIFY(TestFiles::write(history, junk));
    } else if (kind == 1) {
        QVERIFY(TestFiles::write(ini, "[SETUP]\r\npath=" + QByteArray(10 << 20, 'a') + "\r\n"));
        QVERIFY(TestFiles::write(history, QByteArray(10 << 20, 'h')));
    } else {
        QVERIFY(QDir().mkdir(ini));
        QVERIFY(QDir().mkdir(history));
    }
    f.load();
    QVERIFY(f.w->Op1[0]->isChecked());
    QVERIFY(!f.w->Ck1[1]->isChecked());
    if (kind == 1)
        QCOMPARE(f.w->Text1[0]->text().size(), 10 << 20); // read whole, never cut
    else
        QCOMPARE(f.w->Text1[0]->text(), f.folder());
    f.main->close();
}

void TestMainWindow::closingWritesSettingsBack()
{
    WindowFixture f;
    writeIni(f.folder(), "; kept\r\n[SETUP]\r\nextra=keep me\r\ncj_4=0\r\n");
    f.load();
    f.w->Ck1[3]->setChecked(true);
    f.w->Ck1[1]->setChecked(true);
    f.w->Op1[1]->setChecked(true);
    f.main->close();
    const QString text = iniText(f.folder() + QStringLiteral("info.ini"));
    QVERIFY(text.startsWith(QStringLiteral("; kept\r\n[SETUP]\r\nextra=keep me\r\ncj_4=1\r\n")));
    QVERIFY(text.contains(QStringLiteral("cj_1=1\r\n")));
    QVERIFY(text.contains(QStringLiteral("cj_2=1\r\n")));
    QVERIFY(text.contains(QStringLiteral("path=") + f.folder() + QStringLiteral("\r\n")));
    QVERIFY(text.contains(QStringLiteral("[SYSTEM]\r\nsoft=Gleanfold\r\n")));

    // A file deleted while the tool runs is written anew, complete.
    WindowFixture g;
    g.load();
    QVERIFY(QFile::remove(g.folder() + QStringLiteral("info.ini")));
    g.main->close();
    QVERIFY(iniText(g.folder() + QStringLiteral("info.ini")).contains(QStringLiteral("cj_4=0")));
}

void TestMainWindow::placeholderAtStart_data()
{
    QTest::addColumn<QByteArray>("meJpg");
    QTest::addColumn<bool>("shown");
    QTest::newRow("a picture") << TestFiles::picture(30, 20, "JPEG") << true;
    QTest::newRow("not a picture") << QByteArray("no picture here") << false;
}

void TestMainWindow::placeholderAtStart()
{
    QFETCH(QByteArray, meJpg);
    QFETCH(bool, shown);
    WindowFixture f;
    QVERIFY(TestFiles::write(f.folder() + QStringLiteral("me.jpg"), meJpg));
    f.load();
    QCOMPARE(f.w->ImgPic->picture().image().size(), shown ? QSize(30, 20) : QSize(0, 0));
    // Read only: the placeholder is never written.
    QCOMPARE(TestFiles::read(f.folder() + QStringLiteral("me.jpg")), meJpg);
}

void TestMainWindow::splashShowsVersion()
{
    WindowFixture f;
    Logo logo;
    logo.run(*f.main, 0);
    QCOMPARE(logo.Label1->text(), QStringLiteral("Ver 1.0"));
    QCOMPARE(logo.size(), QSize(672, 295));
    QVERIFY(!logo.isVisible());
    QVERIFY(f.main->isVisible());
    QCOMPARE(f.main->windowTitle(), QStringLiteral("Gleanfold V1.0"));
}

void TestMainWindow::addressRefused_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("boxAfter");
    const QString empty = QStringLiteral("目标网址不能为空！");
    const QString invalid = QStringLiteral("输入网址不是合法URL！请重试！");
    QTest::newRow("empty") << "" << empty << "";
    QTest::newRow("blanks only") << "   " << invalid << "";
    QTest::newRow("no scheme") << "www.example.com" << invalid << "www.example.com";
    QTest::newRow("other scheme") << "FTP://Files.Example.com" << invalid
                                  << "ftp://files.example.com";
    QTest::newRow("host without dot") << "http://localhost/" << invalid << "http://localhost/";
}

void TestMainWindow::addressRefused()
{
    QFETCH(QString, typed);
    QFETCH(QString, message);
    QFETCH(QString, boxAfter);
    WindowFixture f;
    f.load();
    f.w->Combo1->setEditText(typed);
    f.w->CmdOpen->click();
    QCOMPARE(f.messages.messages, QStringList{message});
    QCOMPARE(f.w->Combo1->currentText(), boxAfter);
    QCOMPARE(f.w->Combo1->count(), 0);
    QVERIFY(!QFile::exists(f.folder() + QStringLiteral("myurl.ini")));
    QVERIFY(f.w->lstLinks->isEnabled());
}

void TestMainWindow::addressVisitedAndRemembered()
{
    WindowFixture f;
    f.load();
    Controls &w = *f.w;
    w.Text2->setPlainText(QStringLiteral("old text"));
    w.Text1[1]->setText(QStringLiteral("old selection"));
    // The server tells /Docs/Page.html from /docs/page.html.
    const QString first = m_server.url(QStringLiteral("/Docs/Page.html"));
    const QString second = m_server.url(QStringLiteral("/other.html?Q=1"));

    QSignalSpy completed(w.WebBrowser1, &WebBrowser::DocumentComplete);
    w.Combo1->setEditText(QStringLiteral("  ") +
                          QString(first).replace(QStringLiteral("http:"), QStringLiteral("Http:")) +
                          QStringLiteral(" "));
    w.CmdOpen->click();
    QCOMPARE(w.Combo1->currentText(), first);
    QCOMPARE(w.WebBrowser1->toolTip(), QStringLiteral("网页加载中……"));
    QVERIFY(!w.lstLinks->isEnabled());
    QVERIFY(w.Text2->toPlainText().isEmpty());
    QVERIFY(w.Text1[1]->text().isEmpty());
    QVERIFY(w.WebBrowser1->isVisible());
    QVERIFY(!w.ImgJM->isVisible());
    QVERIFY(completed.wait(20000));
    QCOMPARE(completed.last().at(0).value<DocumentSnapshot>().title, QStringLiteral("Docs"));
    QCOMPARE(w.WebBrowser1->currentAddress(), first);

    w.Combo1->setEditText(second);
    w.CmdOpen->click();
    w.Combo1->setEditText(
        first.toUpper().replace(QStringLiteral("HTTP:"), QStringLiteral("http:")));
    w.CmdOpen->click();
    // A revisited address keeps the place of its first visit, whatever its case.
    const QStringList expected{first, second};
    QStringList entries;
    for (int i = 0; i < w.Combo1->count(); ++i)
        entries.append(w.Combo1->itemText(i));
    QCOMPARE(entries, expected);
    QCOMPARE(TestFiles::read(f.folder() + QStringLiteral("myurl.ini")), crlf(expected));
    QVERIFY(f.messages.messages.isEmpty());
}

void TestMainWindow::addressKeepsItsCase_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("visited");
    QTest::newRow("path, query and fragment")
        << "HTTP://Example.COM/Docs/en-US/Page.html?Q=Yes#Top"
        << "http://example.com/Docs/en-US/Page.html?Q=Yes#Top";
    QTest::newRow("host alone") << "  https://WWW.Example.com  "
                                << "https://www.example.com";
    QTest::newRow("query right after the host") << "http://Example.com?Q=A"
                                                << "http://example.com?Q=A";
    QTest::newRow("fragment right after the host") << "http://Example.com#Top"
                                                   << "http://example.com#Top";
    QTest::newRow("user and port") << "http://User:PassWord@Example.COM:8080/A"
                                   << "http://User:PassWord@example.com:8080/A";
    QTest::newRow("an address in the query") << "HtTp://a.B.c/x?next=HTTP://Other.COM/Y"
                                             << "http://a.b.c/x?next=HTTP://Other.COM/Y";
    QTest::newRow("backslash ends the host") << "http://Example.com\\Path\\A.html"
                                             << "http://example.com\\Path\\A.html";
    QTest::newRow("no scheme before ://") << "http Example.COM/?u=://X"
                                          << "http Example.COM/?u=://X";
}

void TestMainWindow::addressKeepsItsCase()
{
    QFETCH(QString, typed);
    QFETCH(QString, visited);
    auto *pane = new ScriptedBrowser;
    WindowFixture f(pane);
    f.load();
    f.w->Combo1->setEditText(typed);
    f.w->CmdOpen->click();
    QCOMPARE(f.w->Combo1->currentText(), visited);
    QCOMPARE(pane->navigated.last(), visited);
    QCOMPARE(TestFiles::read(f.folder() + QStringLiteral("myurl.ini")), crlf({visited}));
}

void TestMainWindow::historyLoadedAndCleanedOnNextVisit()
{
    WindowFixture f;
    QVERIFY(TestFiles::write(
        f.folder() + QStringLiteral("myurl.ini"),
        "HTTP://UPPER.example.com/A\r\n\r\n  not an address  \rhttp://b.example.org/\n"));
    f.load();
    Controls &w = *f.w;
    QStringList entries;
    for (int i = 0; i < w.Combo1->count(); ++i)
        entries.append(w.Combo1->itemText(i));
    QCOMPARE(entries, (QStringList{"HTTP://UPPER.example.com/A", "not an address",
                                   "http://b.example.org/"}));
    w.Combo1->setEditText(m_server.url(QStringLiteral("/page.html")));
    w.CmdOpen->click();
    QCOMPARE(w.Combo1->count(), 4); // the invalid line stays in the list
    QCOMPARE(TestFiles::read(f.folder() + QStringLiteral("myurl.ini")),
             crlf({"http://upper.example.com/A", "http://b.example.org/",
                   m_server.url(QStringLiteral("/page.html"))}));
}

void TestMainWindow::visitFromLocalModeSwitchesToRemote()
{
    WindowFixture f;
    f.load();
    Controls &w = *f.w;
    w.Op1[1]->setChecked(true);
    f.list().addFile(QStringLiteral("/a.jpg"));
    f.list().addFile(QStringLiteral("/b.jpg"));
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("[采集图片列表]-共导入2个图片文件"));
    w.Combo1->setEditText(m_server.url(QStringLiteral("/page.html")));
    w.CmdOpen->click();
    QVERIFY(w.Op1[0]->isChecked());
    QCOMPARE(f.list().count(), 0);
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("[采集图片列表]"));
}

void TestMainWindow::enlargeButtonTogglesLayout()
{
    WindowFixture f;
    writeIni(f.folder(), "[SETUP]\r\nweb_home=1\r\n");
    f.load();
    Main &m = *f.main;
    Controls &w = *f.w;
    w.CmdUD->click();
    QCOMPARE(w.CmdUD->text(), QStringLiteral("↑"));
    QCOMPARE(w.Frame1[0]->height(), 713);
    QCOMPARE(w.WebBrowser1->height(), 657);
    QVERIFY(!w.Frame1[1]->isVisible());
    // The hidden pane stays hidden; the picture area keeps its size.
    QVERIFY(!w.WebBrowser1->isVisible());
    QCOMPARE(w.ImgJM->size(), QSize(673, 297));
    QTest::mouseClick(w.ImgJM, Qt::LeftButton);
    QVERIFY(w.WebBrowser1->isVisible());
    QCOMPARE(w.WebBrowser1->height(), 657);
    w.CmdUD->click();
    QCOMPARE(w.CmdUD->text(), QStringLiteral("↓"));
    QCOMPARE(w.Frame1[0]->geometry(), QRect(0, 0, 689, 353));
    QCOMPARE(w.WebBrowser1->geometry(), QRect(8, 48, 673, 297));
    QVERIFY(w.Frame1[1]->isVisible());
    // The window keeps its size whatever is asked of it.
    m.resize(1200, 900);
    QCOMPARE(m.size(), QSize(1008, 714));
    m.showMaximized();
    QTRY_COMPARE(m.size(), QSize(1008, 714));
}

void TestMainWindow::pictureAreaAndBanner()
{
    WindowFixture f;
    f.load();
    QTest::mouseClick(f.w->ImgWeb, Qt::LeftButton);
    QCOMPARE(f.desktop.opened.size(), 1);
    QVERIFY(f.desktop.opened.first().startsWith(QStringLiteral("https://")));
    QCOMPARE(f.w->ImgWeb->cursor().shape(), Qt::UpArrowCursor);
}

void TestMainWindow::modeSwitchEmptiesList()
{
    WindowFixture f;
    f.load();
    Controls &w = *f.w;
    f.fill({QStringLiteral("http://a/1.jpg"), QStringLiteral("http://a/2.jpg")});
    w.Text1[1]->setText(QStringLiteral("http://a/1.jpg"));
    w.Labdx->setText(QStringLiteral("文件大小：3KB"));
    w.Frame1[1]->setTitle(QStringLiteral("[采集图片列表]-共读取到3个链接，有效图片链接2个"));
    w.Ck1[3]->setChecked(true);
    QTest::mouseClick(w.Op1[1], Qt::LeftButton);
    QVERIFY(w.Op1[1]->isChecked());
    QCOMPARE(f.list().count(), 0);
    QVERIFY(w.Text1[1]->text().isEmpty());
    QCOMPARE(w.Frame1[1]->title(), QStringLiteral("[采集图片列表]"));
    QCOMPARE(w.Labdx->text(), QStringLiteral("文件大小[..]"));
    QVERIFY(w.Ck1[3]->isChecked());
    QTest::mouseClick(w.Op1[0], Qt::LeftButton);
    QCOMPARE(f.list().count(), 0);
}

void TestMainWindow::tooltipsFollowText()
{
    WindowFixture f;
    f.load();
    Controls &w = *f.w;
    w.Text1[1]->setText(QStringLiteral("/a/very/long/path/一张图片.png"));
    QTest::mouseMove(w.Text1[1], QPoint(5, 5));
    QTest::mouseMove(w.Text1[1], QPoint(10, 8));
    QCOMPARE(w.Text1[1]->toolTip(), QStringLiteral("/a/very/long/path/一张图片.png"));
    w.Text1[0]->clear();
    QTest::mouseMove(w.Text1[0], QPoint(5, 5));
    QTest::mouseMove(w.Text1[0], QPoint(12, 9));
    QVERIFY(w.Text1[0]->toolTip().isEmpty());
}

void TestMainWindow::folderButton()
{
    WindowFixture f;
    f.load();
    Main &m = *f.main;
    Controls &w = *f.w;
    f.pickers.nextFolders = {QStringLiteral("/srv/photos")};
    w.CmdXZ->click();
    QCOMPARE(w.Text1[0]->text(), QStringLiteral("/srv/photos/"));
    QCOMPARE(f.pickers.folderTitles,
             QStringList{QStringLiteral("选择待采集图片(文字)下载保存在本地的文件夹路径")});
    w.CmdXZ->click(); // cancelled
    QCOMPARE(w.Text1[0]->text(), QStringLiteral("/srv/photos/"));
    m.close();
    QVERIFY(iniText(f.folder() + QStringLiteral("info.ini"))
                .contains(QStringLiteral("path=/srv/photos/\r\n")));
}

void TestMainWindow::typedAddressIsNotCompleted()
{
    // With a page below it remembered, the site's root is still reachable.
    WindowFixture f;
    const QString root = m_server.url(QStringLiteral("/"));
    QVERIFY(TestFiles::write(f.folder() + QStringLiteral("myurl.ini"),
                             crlf({m_server.url(QStringLiteral("/page.html"))})));
    f.load();
    QApplication::setActiveWindow(f.main.get());
    f.w->Combo1->lineEdit()->clear();
    f.w->Combo1->lineEdit()->setFocus();
    QTRY_VERIFY(f.w->Combo1->lineEdit()->hasFocus());
    QTest::keyClicks(f.w->Combo1->lineEdit(), root);
    QCOMPARE(f.w->Combo1->currentText(), root);
    QSignalSpy completed(f.w->WebBrowser1, &WebBrowser::DocumentComplete);
    f.w->CmdOpen->click();
    QVERIFY(completed.wait(20000));
    QCOMPARE(completed.last().at(1).toUrl(), QUrl(root));
    QCOMPARE(f.w->Combo1->count(), 2); // the drop-down still lists the history
}

void TestMainWindow::historyInGbkAndUnwritable()
{
    WindowFixture f;
    QStringEncoder gbk("GBK");
    const QString remembered = QStringLiteral("http://例子.example.com/图片/");
    QVERIFY(TestFiles::write(f.folder() + QStringLiteral("myurl.ini"),
                             QByteArray(gbk(remembered)) + "\r\n"));
    f.load();
    QCOMPARE(f.w->Combo1->itemText(0), remembered);

    // A history that cannot be written does not stop the visit.
    QVERIFY(QFile::remove(f.folder() + QStringLiteral("myurl.ini")));
    QVERIFY(QDir().mkdir(f.folder() + QStringLiteral("myurl.ini")));
    QSignalSpy completed(f.w->WebBrowser1, &WebBrowser::DocumentComplete);
    f.w->Combo1->setEditText(m_server.url(QStringLiteral("/page.html")));
    f.w->CmdOpen->click();
    QVERIFY(completed.wait(20000));
    QCOMPARE(f.w->WebBrowser1->currentAddress(), m_server.url(QStringLiteral("/page.html")));
    QVERIFY(QFileInfo(f.folder() + QStringLiteral("myurl.ini")).isDir());
    QVERIFY(f.messages.messages.isEmpty());
}

void TestMainWindow::sessionEndSavesSettings()
{
    // The desktop session ending quits the application without closing the
    // window: the settings are saved all the same.
    WindowFixture f;
    f.load();
    f.w->Ck1[3]->setChecked(true);
    QVERIFY(QFile::remove(f.folder() + QStringLiteral("info.ini")));
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
    QVERIFY(iniText(f.folder() + QStringLiteral("info.ini")).contains(QStringLiteral("cj_4=1")));
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
