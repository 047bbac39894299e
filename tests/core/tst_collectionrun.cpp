// The collection run without a window: a scripted download service, real
// files and real encodings, and a recorder in the window's place.

#include "core/base/utils.h"
#include "core/collect/collectionrun.h"
#include "core/collect/picturelist.h"
#include "core/imaging/codec.h"
#include "scripteddownload.h"
#include "testfiles.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The window as the run sees it: options it can change at any turn, and a
// record of everything shown.
class Recorder final : public CollectionObserver
{
public:
    CollectionOptions options() const override { return current; }
    void showProgress(const QString &caption) override
    {
        progress.append(caption);
        if (onProgress)
            onProgress(int(progress.size()));
    }
    void showPicture(const Picture &picture) override { shown.append(picture.image().size()); }
    void showPlaceholder() override { ++placeholders; }
    void setWorkingPicture(const Picture &picture) override { working = picture; }
    void setCommandsEnabled(bool enabled) override { enabledStates.append(enabled); }
    void setBusy(bool busy) override { busyStates.append(busy); }
    void message(const QString &text) override { messages.append(text); }
    bool question(const QString &text) override
    {
        questions.append(text);
        return answer;
    }
    void openFile(const QString &path) override { opened.append(path); }

    CollectionOptions current;
    bool answer = false;
    std::function<void(int)> onProgress; // the k-th picture's turn has come
    QStringList progress;
    QList<QSize> shown;
    int placeholders = 0;
    Picture working;
    QList<bool> enabledStates;
    QList<bool> busyStates;
    QStringList messages;
    QStringList questions;
    QStringList opened;
};

class Identity final : public RequestIdentity
{
public:
    QByteArray userAgent() const override { return "pane/1.0"; }
    QList<QByteArray> netscapeCookies() const override { return {"cookie-line"}; }
};

// The log's lines with the dates made plain, so a run reads as text.
QStringList logLines(const QString &path)
{
    QString text = QString::fromUtf8(TestFiles::read(path));
    text.replace(QRegularExpression(u"\\]-\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}"_s),
                 u"]-DATE"_s);
    QStringList lines = text.split(u"\r\n"_s);
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

bool isJpeg(const QString &path)
{
    return TestFiles::read(path).startsWith("\xFF\xD8\xFF");
}

} // namespace

class TestCollectionRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void remoteBatch();
    void optionsReadAtEachTurn();
    void listShrinksUnderRun();
    void refusals_data();
    void refusals();
    void singleRunNeedsSelection();
    void closeEndsAfterPictureUnderWay();
    void localBatch();
    void refillMidRun();
    void stopDropsTheRest();
    void toolFilesNeverWritten_data();
    void toolFilesNeverWritten();
    void localCopyNeverStale_data();
    void localCopyNeverStale();

private:
    QString store() const { return m_dir->path() + u"/store/"_s; }
    QString logPath() const { return m_dir->path() + u"/mylog.txt"_s; }
    CollectionRun &makeRun(const RequestIdentity *identity = nullptr);
    // Lists http://site.test/0.jpg and on, each served as a JPEG.
    void listServedPictures(int count);

    std::unique_ptr<QTemporaryDir> m_dir;
    PictureList m_list;
    ScriptedDownload m_download;
    PictureCodec m_codec;
    Recorder m_window;
    std::unique_ptr<CollectionRun> m_run;
    QByteArray m_jpeg = TestFiles::picture(64, 48, "JPEG");
    QByteArray m_png = TestFiles::halfTransparentPng(30, 20);
};

void TestCollectionRun::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir().mkpath(store()));
    m_list.setMode(PictureList::Mode::Remote);
    m_list.clear();
    m_download = ScriptedDownload();
    m_window = Recorder();
    m_window.current.storageFolder = store();
    m_window.current.batchAll = true;
    m_run.reset();
}

CollectionRun &TestCollectionRun::makeRun(const RequestIdentity *identity)
{
    m_run = std::make_unique<CollectionRun>(m_list, &m_download, m_codec, identity,
                                            ToolFolder(m_dir->path()), m_window);
    return *m_run;
}

void TestCollectionRun::listServedPictures(int count)
{
    QStringList entries;
    for (int i = 0; i < count; ++i) {
        entries.append(u"http://site.test/%1.jpg"_s.arg(i));
        m_download.serve(entries.last(), m_jpeg);
    }
    m_list.fillFromPage(entries, -1, QString());
}

void TestCollectionRun::remoteBatch()
{
    const QString page = u"http://site.test/gallery.html"_s;
    m_list.fillFromPage(
        {u"http://site.test/a.jpg"_s, u"http://site.test/gone.jpg"_s, u"http://site.test/b.png"_s},
        3, page);
    m_download.serve(u"http://site.test/a.jpg"_s, m_jpeg);
    m_download.serve(u"http://site.test/b.png"_s, m_png);
    m_window.current.compress = true;
    m_window.current.backup = true;
    m_window.answer = true;
    Identity identity;

    QCOMPARE(makeRun(&identity).run(), CollectionRun::Ending::Finished);

    QCOMPARE(entriesOf(store()),
             (QStringList{u"a.jpg"_s, u"b.png"_s, u"压缩_a.jpg"_s, u"压缩_b.png"_s}));
    QCOMPARE(TestFiles::read(store() + u"a.jpg"_s), m_jpeg);
    QVERIFY(isJpeg(store() + u"压缩_b.png"_s));
    const QString s = store();
    QCOMPARE(
        logLines(logPath()),
        (QStringList{u"[采集图片开始]-DATE"_s,
                     u"采集：http://site.test/a.jpg 保存：" + s + u"a.jpg 下载成功！",
                     u"压缩：" + s + u"a.jpg 成功！[原大小：" + FormatSize(m_jpeg.size()) +
                         u"，现大小：" + FormatSize(QFileInfo(s + u"压缩_a.jpg").size()) + u"]",
                     u"采集：http://site.test/gone.jpg 下载失败！"_s,
                     u"采集：http://site.test/b.png 保存：" + s + u"b.png 下载成功！",
                     u"压缩：" + s + u"b.png 成功！[原大小：" + FormatSize(m_png.size()) +
                         u"，现大小：" + FormatSize(QFileInfo(s + u"压缩_b.png").size()) + u"]",
                     u"[采集图片结束]-DATE"_s, QString()}));
    QCOMPARE(m_window.progress,
             (QStringList{u"[进度：1/3]"_s, u"[进度：2/3]"_s, u"[进度：3/3]"_s}));
    // The standard loader shows the JPEG; a PNG it cannot read leaves the view.
    QCOMPARE(m_window.shown, QList<QSize>{QSize(64, 48)});
    QCOMPARE(m_window.placeholders, 1);
    QCOMPARE(m_window.enabledStates, (QList<bool>{false, true}));
    QCOMPARE(m_window.busyStates, (QList<bool>{true, false}));
    QCOMPARE(m_window.questions, QStringList{u"下载（压缩）完毕！是否打开日志查看？"_s});
    QCOMPARE(m_window.opened, QStringList{logPath()});
    // Each request carries the pane's identity and the page the list came from.
    QCOMPARE(m_download.requests.size(), 3);
    for (const ScriptedDownload::Request &request : std::as_const(m_download.requests)) {
        QCOMPARE(request.context.userAgent, QByteArray("pane/1.0"));
        QCOMPARE(request.context.cookies, QList<QByteArray>{"cookie-line"});
        QCOMPARE(request.context.referer, page.toUtf8());
    }
}

void TestCollectionRun::optionsReadAtEachTurn()
{
    // Ticked and unticked during the run's yields: each picture is handled
    // as the options stand at its turn.
    listServedPictures(3);
    m_window.onProgress = [this](int turn) {
        m_window.current.compress = turn != 2;
        m_window.current.backup = turn == 3;
    };
    makeRun().run();
    QCOMPARE(entriesOf(store()),
             (QStringList{u"0.jpg"_s, u"1.jpg"_s, u"2.jpg"_s, u"压缩_2.jpg"_s}));
    QVERIFY(isJpeg(store() + u"0.jpg"_s) && TestFiles::read(store() + u"0.jpg"_s) != m_jpeg);
    QCOMPARE(TestFiles::read(store() + u"1.jpg"_s), m_jpeg);
    QCOMPARE(TestFiles::read(store() + u"2.jpg"_s), m_jpeg);
    // No referer without a page, no identity without a pane.
    QVERIFY(m_download.requests.first().context.referer.isEmpty());
    QVERIFY(m_download.requests.first().context.userAgent.isEmpty());
}

void TestCollectionRun::listShrinksUnderRun()
{
    listServedPictures(3);
    // The first entry goes while the first picture is handled: the run's
    // fixed last index then points past the end once.
    m_window.onProgress = [this](int turn) {
        if (turn == 1)
            m_list.remove(0);
    };
    makeRun().run();
    QCOMPARE(m_window.progress,
             (QStringList{u"[进度：1/3]"_s, u"[进度：2/2]"_s, u"[进度：3/2]"_s}));
    QCOMPARE(entriesOf(store()), (QStringList{u"1.jpg"_s, u"2.jpg"_s}));
    QCOMPARE(logLines(logPath()).mid(1, 3),
             (QStringList{u"采集：http://site.test/1.jpg 保存：" + store() + u"1.jpg 下载成功！",
                          u"采集：http://site.test/2.jpg 保存：" + store() + u"2.jpg 下载成功！",
                          u"采集： 下载失败！"_s}));
}

void TestCollectionRun::refusals_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<QString>("message");
    QTest::newRow("no storage folder")
        << QString() << true << u"请先选择一个文件夹作为存放路径，以便存储图片！"_s;
    QTest::newRow("empty list") << u"store"_s << false
                                << u"请先访问一个目标网址或选择一个图片文件，以便读取图片位置！"_s;
}

void TestCollectionRun::refusals()
{
    QFETCH(QString, folder);
    QFETCH(bool, withEntries);
    QFETCH(QString, message);
    m_window.current.storageFolder = folder.isEmpty() ? QString() : store();
    if (withEntries)
        m_list.fillFromPage({u"http://site.test/a.jpg"_s}, -1, QString());
    QCOMPARE(makeRun().run(), CollectionRun::Ending::Refused);
    QCOMPARE(m_window.messages, QStringList{message});
    QVERIFY(m_window.busyStates.isEmpty());
    QVERIFY(!QFile::exists(logPath()));
    QVERIFY(m_download.requests.isEmpty());
}

void TestCollectionRun::singleRunNeedsSelection()
{
    m_list.fillFromPage({u"http://site.test/a.jpg"_s}, -1, QString());
    m_window.current.batchAll = false;
    QCOMPARE(makeRun().run(), CollectionRun::Ending::NothingSelected);
    QCOMPARE(m_window.messages, QStringList{u"请先单击左边列表选择一个图片地址（或文件）！"_s});
    QVERIFY(m_window.questions.isEmpty());
    QCOMPARE(logLines(logPath()),
             (QStringList{u"[采集图片开始]-DATE"_s, u"[采集图片结束]-DATE"_s, QString()}));

    m_window.messages.clear();
    m_window.current.selectedPicture = u"http://site.test/a.jpg"_s;
    m_download.serve(m_window.current.selectedPicture, m_jpeg);
    QCOMPARE(makeRun().run(), CollectionRun::Ending::Finished);
    QCOMPARE(entriesOf(store()), QStringList{u"a.jpg"_s});
    QVERIFY(m_window.progress.isEmpty());
    QVERIFY(m_window.enabledStates.isEmpty());
}

void TestCollectionRun::closeEndsAfterPictureUnderWay()
{
    listServedPictures(3);
    m_window.onProgress = [this](int) {
        m_run->requestClose();
    };
    QCOMPARE(makeRun().run(), CollectionRun::Ending::WindowClosed);
    QCOMPARE(m_download.requests.size(), 1);
    QVERIFY(m_window.questions.isEmpty());
    QVERIFY(!m_run->isRunning());
    QCOMPARE(m_window.enabledStates, (QList<bool>{false, true}));
    QCOMPARE(logLines(logPath()).last(2), (QStringList{u"[采集图片结束]-DATE"_s, QString()}));
    // A request outside a run is no request for the next one.
    m_run->requestClose();
    m_window.onProgress = nullptr;
    QCOMPARE(m_run->run(), CollectionRun::Ending::Finished);
}

void TestCollectionRun::localBatch()
{
    const QString tree = m_dir->path() + u"/tree/"_s;
    QVERIFY(QDir().mkpath(tree + u"sub"_s));
    QVERIFY(TestFiles::write(tree + u"a.jpg"_s, m_jpeg));
    QVERIFY(TestFiles::write(tree + u"sub/b.png"_s, m_png));
    QVERIFY(TestFiles::write(tree + u"sub/c.gif"_s, "not a picture"));
    QString folder = tree;
    m_list.fillFromFolder(folder);
    QCOMPARE(m_list.count(), 3);
    m_window.current.backup = true;
    makeRun().run();
    QVERIFY(isJpeg(tree + u"压缩_a.jpg"_s));
    QVERIFY(isJpeg(tree + u"sub/压缩_b.png"_s));
    QVERIFY(!QFile::exists(tree + u"sub/压缩_c.gif"_s));
    QVERIFY(m_download.requests.isEmpty());
    const QStringList lines = logLines(logPath());
    QCOMPARE(lines.first(), u"[压缩图片开始]-DATE"_s);
    QVERIFY(lines.contains(u"压缩：" + tree + u"sub/c.gif 失败！"));
    QCOMPARE(lines.filter(u" 成功！[原大小："_s).size(), 2);
    // An undecodable file leaves the working picture empty.
    QCOMPARE(m_window.working.isNull(), m_list.entries().last().endsWith(u"c.gif"_s));
}

void TestCollectionRun::refillMidRun()
{
    // A page completes during the first yield with a longer list: the run
    // keeps its last index, counts the new list, and each download names the
    // page its entry came from.
    listServedPictures(2);
    m_list.fillFromPage(m_list.entries(), -1, u"http://site.test/first.html"_s);
    QStringList longer;
    for (int i = 0; i < 5; ++i) {
        longer.append(u"http://other.test/%1.jpg"_s.arg(i));
        m_download.serve(longer.last(), m_jpeg);
    }
    m_window.onProgress = [&](int turn) {
        if (turn == 1) // handled in the yield after the first picture
            QTimer::singleShot(
                0, [&] { m_list.fillFromPage(longer, 9, u"http://other.test/second.html"_s); });
    };
    makeRun().run();
    QCOMPARE(m_window.progress, (QStringList{u"[进度：1/2]"_s, u"[进度：2/5]"_s}));
    QCOMPARE(m_download.requests.size(), 2);
    QCOMPARE(m_download.requests[0].url, u"http://site.test/0.jpg"_s);
    QCOMPARE(m_download.requests[0].context.referer, QByteArray("http://site.test/first.html"));
    QCOMPARE(m_download.requests[1].url, u"http://other.test/1.jpg"_s);
    QCOMPARE(m_download.requests[1].context.referer, QByteArray("http://other.test/second.html"));
}

void TestCollectionRun::stopDropsTheRest()
{
    listServedPictures(3);
    m_window.onProgress = [this](int turn) {
        if (turn == 2)
            m_run->requestStop();
    };
    m_window.answer = true;
    QCOMPARE(makeRun().run(), CollectionRun::Ending::Finished);
    QCOMPARE(entriesOf(store()), (QStringList{u"0.jpg"_s, u"1.jpg"_s}));
    QCOMPARE(m_window.progress.last(), u"[进度：2/3]"_s);
    QCOMPARE(m_window.enabledStates, (QList<bool>{false, true}));
    QCOMPARE(m_window.questions.size(), 1);
    QCOMPARE(logLines(logPath()).last(2), (QStringList{u"[采集图片结束]-DATE"_s, QString()}));
    // The next run is whole again.
    m_window.onProgress = nullptr;
    m_run->run();
    QCOMPARE(m_window.progress.last(), u"[进度：3/3]"_s);
}

void TestCollectionRun::toolFilesNeverWritten_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("name"); // in the tool folder, the storage folder too
    QTest::newRow("remote: the log") << true << false << u"mylog.txt"_s;
    QTest::newRow("remote: the settings") << true << true << u"info.ini"_s;
    QTest::newRow("remote: the placeholder, in place") << true << false << u"me.jpg"_s;
    QTest::newRow("remote: a preview file") << true << false << u"temp.jpg"_s;
    QTest::newRow("local: the placeholder, in place") << false << false << u"me.jpg"_s;
    QTest::newRow("local: the placeholder, with a copy") << false << true << u"me.jpg"_s;
}

void TestCollectionRun::toolFilesNeverWritten()
{
    QFETCH(bool, remote);
    QFETCH(bool, backup);
    QFETCH(QString, name);
    // The default storage folder is the tool folder; a page can name a
    // picture after any file there, and reach it through "./" too.
    const QString tool = m_dir->path() + u'/';
    m_window.current.storageFolder = tool + u"./"_s;
    m_window.current.compress = true;
    m_window.current.backup = backup;
    const QByteArray before = "the tool's own " + name.toUtf8();
    QVERIFY(TestFiles::write(tool + name, before));
    if (remote) {
        const QString address = u"http://evil.test/"_s + name;
        m_download.serve(address, m_jpeg);
        m_list.fillFromPage({address}, -1, QString());
    } else {
        m_list.setMode(PictureList::Mode::Local);
        m_list.addFile(tool + name);
    }
    makeRun().run();
    // The log only grows by this run's own lines.
    QVERIFY(TestFiles::read(tool + name).startsWith(before));
    if (name != u"mylog.txt"_s)
        QCOMPARE(TestFiles::read(tool + name), before);
    QVERIFY(m_download.requests.isEmpty());
    const QString line = remote ? QString(u"采集：http://evil.test/" + name + u" 下载失败！")
                                : QString(u"压缩：" + tool + name + u" 失败！");
    QVERIFY2(logLines(logPath()).contains(line), qPrintable(logLines(logPath()).join(u'|')));
}

void TestCollectionRun::localCopyNeverStale_data()
{
    QTest::addColumn<bool>("decodable");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("copyAfter"); // "new", "gone"
    QTest::newRow("in place: the old copy goes") << true << false << u"gone"_s;
    QTest::newRow("in place, undecodable: the old copy goes") << false << false << u"gone"_s;
    QTest::newRow("copy: replaced by the new one") << true << true << u"new"_s;
    QTest::newRow("copy, undecodable: no stale copy beside the failure")
        << false << true << u"gone"_s;
}

void TestCollectionRun::localCopyNeverStale()
{
    QFETCH(bool, decodable);
    QFETCH(bool, backup);
    QFETCH(QString, copyAfter);
    const QString picture = m_dir->path() + u"/p.jpg"_s;
    const QString copy = m_dir->path() + u"/压缩_p.jpg"_s;
    QVERIFY(TestFiles::write(picture, decodable ? m_jpeg : QByteArray("not a picture")));
    QVERIFY(TestFiles::write(copy, "a copy of an earlier state"));
    m_list.setMode(PictureList::Mode::Local);
    m_list.addFile(picture);
    m_window.current.backup = backup;
    makeRun().run();
    if (copyAfter == u"gone"_s)
        QVERIFY(!QFile::exists(copy));
    else
        QVERIFY(isJpeg(copy));
    QCOMPARE(logLines(logPath()).at(1).endsWith(u" 失败！"_s), !decodable);
}

QTEST_GUILESS_MAIN(TestCollectionRun)
#include "tst_collectionrun.moc"
