// The collection run of the real window: downloads from a local server with
// the real download service, re-encodings on disk and mylog.txt line by line.

#include "core/base/utils.h"
#include "core/base/windowtexts.h"
#include "core/imaging/codec.h"
#include "core/platform/textfile.h"
#include "httpserver.h"
#include "scripteddownload.h"
#include "testfiles.h"
#include "window/address/webbrowser.h"
#include "window/platform/mousepointer.h"
#include "window/widgets/imagebox.h"
#include "windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The timestamp part of a run's start and end lines: a four-digit year, then one- or two-digit
// month, day and hour, and two-digit minutes and seconds. It is a raw pattern, so it is appended
// to escaped text and never passed through lit.
const QString kDate = QStringLiteral("\\d{4}/\\d{1,2}/\\d{1,2} \\d{1,2}:\\d{2}:\\d{2}");
// Stands in for any size written as digits and a KB or MB suffix, where a test does not pin the
// exact number. A size without one of those two suffixes would not match.
const QString kSize = QStringLiteral("\\d+(KB|MB)");

bool isJpeg(const QString &path)
{
    // Compares the first three bytes of the file's content against a fixed prefix, so the check
    // goes by content and never by the file's extension.
    return TestFiles::read(path).startsWith("\xFF\xD8\xFF");
}

// The lines of mylog.txt; every line, the last one too, ends in CR LF.
QStringList logLines(const QString &path)
{
    const QString text = QString::fromUtf8(TestFiles::read(path));
    // An empty read gives no lines at all, so it can never match a block, which always has at
    // least three lines.
    if (text.isEmpty())
        return {};
    // A log whose last line lacks CR LF gives a single marker line that no pattern matches, so
    // matchLines fails and prints it.
    if (!text.endsWith(QLatin1String("\r\n")))
        return {QStringLiteral("<no CR LF at the end>")};
    // Splitting after the final CR LF leaves one empty string at the end, which is dropped. For
    // example, "start\r\nend\r\n\r\n" splits to start, end, "", "" and becomes start, end, "", and
    // that last empty line matches the one block() adds.
    QStringList lines = text.split(QStringLiteral("\r\n"));
    lines.removeLast();
    return lines;
}

QString lit(const QString &text)
{
    // Escapes regex metacharacters, such as the dots in addresses and the brackets in the log
    // texts, so that the text matches only itself.
    return QRegularExpression::escape(text);
}

// One block of a run: start line, the given lines (patterns), end line, empty line.
QStringList block(bool remote, const QStringList &body)
{
    // A remote run opens with the collecting marker and a local run with the compressing marker,
    // each followed directly by the timestamp pattern.
    QStringList lines{lit(remote ? u"[采集图片开始]-"_qs : u"[压缩图片开始]-"_qs) + kDate};
    lines += body;
    lines += lit(remote ? u"[采集图片结束]-"_qs : u"[压缩图片结束]-"_qs) + kDate;
    // The empty pattern matches only an empty line, the blank line after each run. Blocks of
    // successive runs can therefore be concatenated, as in first + body(false).
    lines += QString();
    return lines;
}

// Succeeds only when both lists have the same length and every line fully matches the pattern at
// its index, through anchoredPattern. The loop stops at the first line that differs.
bool matchLines(const QStringList &actual, const QStringList &patterns)
{
    // Comparing the sizes first keeps the loop from indexing past the end of patterns.
    bool same = actual.size() == patterns.size();
    for (qsizetype i = 0; same && i < actual.size(); ++i)
        same = QRegularExpression(QRegularExpression::anchoredPattern(patterns[i]))
                   .match(actual[i])
                   .hasMatch();
    if (!same)
        qWarning().noquote() << "log:" << actual << "\nexpected:" << patterns;
    return same;
}

QString downloaded(const QString &address, const QString &path)
{
    // The whole line is escaped, so the address and the path must match character for character.
    return lit(u"采集：" + address + u" 保存：" + path + u" 下载成功！");
}

QString notDownloaded(const QString &address)
{
    return lit(u"采集：" + address + u" 下载失败！");
}

QString compressed(const QString &path, const QString &before, const QString &after)
{
    // Only the fixed text is escaped here. The two sizes go in as given, so callers pass either
    // kSize or a size they have already escaped with lit or sizeOf.
    return lit(u"压缩：" + path + u" 成功！[原大小：") + before + lit(u"，现大小："_qs) + after +
           lit(u"]"_qs);
}

QString notCompressed(const QString &path)
{
    return lit(u"压缩：" + path + u" 失败！");
}

QString sizeOf(const QString &path)
{
    // Measures the file as it is after the run, so the expected size follows whatever encoding the
    // run produced.
    return lit(FormatSize(QFileInfo(path).size()));
}

QStringList entriesOf(const QString &folder)
{
    // Hidden entries are listed too, and only . and .. are left out, so any leftover temporary
    // file shows up in comparisons against an exact list sorted by name.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

QString fill(QString text, const QString &base, const QString &store)
{
    // Used for plain text such as entries and selections. {u} becomes the server root from base()
    // and {s} becomes the storage folder, which ends in a slash.
    return text.replace(QStringLiteral("{u}"), base).replace(QStringLiteral("{s}"), store);
}

// Log patterns hold the placeholders escaped.
QStringList fillPatterns(QStringList patterns, const QString &base, const QString &store)
{
    // Patterns built with lit hold the placeholders as \{u\} and \{s\}, so those escaped forms are
    // what gets replaced, and the inserted values are escaped in turn. For example,
    // lit("{u}/p/1.jpg") gives "\{u\}/p/1\.jpg", and its placeholder then becomes the server
    // address with its dots escaped.
    for (QString &pattern : patterns)
        pattern.replace(QStringLiteral("\\{u\\}"), lit(base))
            .replace(QStringLiteral("\\{s\\}"), lit(store));
    return patterns;
}

// Acts once, in the first yield after the preview shows the first picture:
// the first picture is handled, the second not yet, however fast the run
// works ahead.
class AfterFirstPicture final : public QObject
{
public:
    // The filter is installed on the preview widget itself, so every paint event of the preview
    // passes through eventFilter before the widget handles it.
    AfterFirstPicture(ImageBox *preview, QSize firstSize, std::function<void()> action)
        : m_preview(preview), m_size(firstSize), m_action(std::move(action))
    {
        preview->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The match goes by size only, so the action fires on the first paint showing a picture of
        // firstSize. std::exchange empties m_action before the call, so the action runs at most
        // once, even if it causes another paint.
        if (event->type() == QEvent::Paint && m_action &&
            m_preview->picture().image().size() == m_size)
            std::exchange(m_action, nullptr)();
        // Returning false lets the paint go on, so the preview looks the same whether or not the
        // filter acted.
        return false;
    }

private:
    ImageBox *m_preview;
    QSize m_size;
    std::function<void()> m_action;
};

// Acts once as soon as ready() holds, looked at from the event loop the run
// keeps turning while it waits for a picture.
void actWhen(QTimer &timer, std::function<bool()> ready, std::function<void()> action)
{
    // The timer is captured by reference and must outlive the run. The predicate and the action
    // are copies held by the connection.
    QObject::connect(&timer, &QTimer::timeout, [&timer, ready, action] {
        if (!ready())
            return;
        // Stopping before acting means that an action which turns the event loop, such as one that
        // raises a question, is not entered again by a later timeout.
        timer.stop();
        action();
    });
    // The predicate is checked every 5 ms for as long as the run keeps the event loop turning.
    timer.start(5);
}

// A window with a storage folder and the run's options, not yet run.
struct Collector
{
    // Members are set up in declaration order, so the fixture f is built before m and w are bound
    // to its main window and its controls.
    explicit Collector(bool remote = true) : m(*f.main), w(*f.w)
    {
        // The storage folder is a subfolder of the fixture folder and ends in a slash, so stored
        // paths are just store + name.
        store = f.folder() + QStringLiteral("store/");
        QDir().mkpath(store);
        w.Text1[0]->setText(store);
        // Op1[0] selects remote collection and Op1[1] local compression. Text1[0], set just above,
        // holds the storage folder.
        w.Op1[remote ? 0 : 1]->setChecked(true);
        m.show();
    }
    void options(bool batch, bool compress, bool backup)
    {
        // Ck1[1], Ck1[2] and Ck1[3] take the batch, compress and backup flags, in that order.
        w.Ck1[1]->setChecked(batch);
        w.Ck1[2]->setChecked(compress);
        w.Ck1[3]->setChecked(backup);
    }
    void list(const QStringList &entries) { f.fill(entries); }
    // The log sits in the fixture folder beside store/, not inside it, so store listings hold only
    // pictures.
    QString logPath() const { return f.folder() + QStringLiteral("mylog.txt"); }
    QStringList log() const { return logLines(logPath()); }
    QList<bool> commandsEnabled() const
    {
        QList<bool> states;
        // Always eight flags in this fixed button order, so tests compare against QList<bool>(8,
        // ...).
        for (QPushButton *button : {w.CmdOpen, w.CmdXZ, w.CmdDel, w.CmdSave, w.Command1, w.Command2,
                                    w.Command3, w.Command4})
            states.append(button->isEnabled());
        return states;
    }

    // Declared first so that it is constructed before the two references bound to it.
    WindowFixture f;
    Main &m;
    Controls &w;
    QString store;
};

} // namespace

// Qt Test calls initTestCase once, then init before each test slot, and data-driven slots once per
// row of their _data table.
class TestCollection : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pageCollectedEndToEnd();
    void pageCookieAndRefererGoAlong();
    void newFormatsPageCompressed();
    void localBatchOverFolderTree();
    void singleRuns_data();
    void singleRuns();
    void refused_data();
    void refused();
    void failuresLoseNothing_data();
    void failuresLoseNothing();
    void storageFolderDeletedDuringRun();
    void unwritableLog();
    void listChangedDuringRun_data();
    void listChangedDuringRun();
    void windowClosedDuringRun();
    void escapeOffersToStop();

private:
    QString url(const QString &path) const { return m_server.url(path); }
    // The address of the server's root, substituted for {u} in table rows.
    QString base() const { return m_server.url(QString()); }

    // Eight downloads under way from two hosts: entry 0 answered at once,
    // the nine after it held by the gate.
    QStringList heldList() const;
    // The second picture's turn has come and all eight are under way.
    bool awaitingSecond(Collector &c) const;

    QByteArray m_jpeg;
    QByteArray m_png;
    QByteArray m_gif;
    QByteArray m_sameA;
    QByteArray m_sameB;
    // The held routes call pass() from server threads. Tests read arrived() and timedOut(), then
    // call open() to release the answers.
    AnswerGate m_gate;
    // Last, so their threads stop before what they answer with goes.
    HttpServer m_server;
    // The odd-numbered held routes live on m_server and the even-numbered ones here, so the
    // downloads go to two hosts.
    HttpServer m_other; // a second host
};

void TestCollection::initTestCase()
{
    // 480 by 360 is the size that AfterFirstPicture and the single-run preview check look for.
    m_jpeg = TestFiles::picture(480, 360, "JPEG", 95);
    // The half-transparent fixture lets the test check how transparency turns out in the JPEG
    // copy.
    m_png = TestFiles::halfTransparentPng(300, 200);
    m_gif = TestFiles::gif(120, 80);
    // Two different pictures served under the same file name from different folders. Their
    // differing sizes, 200 by 100 and 120 by 300, show which compressed copy came from which
    // download.
    m_sameA = TestFiles::picture(200, 100, "JPEG");
    m_sameB = TestFiles::picture(120, 300, "JPEG");
    QVERIFY(m_server.start());
    QVERIFY(m_other.start());
    // Shared by all nine held routes: each request is reported to the gate before the JPEG is
    // answered.
    const auto held = [this](const HttpRequest &) {
        m_gate.pass();
        return HttpResponse::ok(m_jpeg, "image/jpeg");
    };
    // i runs from 1 to 9, so routes 1, 3, 5, 7 and 9 go to m_server and 2, 4, 6 and 8 to m_other.
    for (int i = 1; i < 10; ++i)
        (i % 2 ? m_server : m_other).route("/held/" + QByteArray::number(i) + ".jpg", held);
    // The page has eight images. The test expects seven entries, with CASE.JPG never requested, so
    // the two addresses that differ only in case count as one. /img/missing.jpg gets no route.
    m_server.serve("/gallery/index.html",
                   "<html><head><title>Gallery</title></head><body>"
                   "<img src='/img/one.jpg'><img src='/img/clear.png'><img src='/img/anim.gif'>"
                   "<img src='/img/missing.jpg'><img src='/img/Case.jpg'><img src='/img/CASE.JPG'>"
                   "<img src='/a/same.jpg'><img src='/b/same.jpg'></body></html>",
                   "text/html");
    m_server.serve("/img/one.jpg", m_jpeg, "image/jpeg");
    // WebP and AVIF, as sites serve them now: under their own names, or not.
    QString modern;
    for (const auto &[name, fixture] : {std::pair{"a.webp", "lossy.webp"},
                                        {"b.webp", "lossless-alpha.webp"},
                                        {"c.avif", "eight-bit.avif"},
                                        {"d.avif", "ten-bit-turned.avif"},
                                        {"e.jpg", "lossy.webp"},
                                        {"f", "eight-bit.avif"}}) {
        // Every modern file goes out with the same content type, whatever it holds, so the run has
        // to recognise each picture by its bytes.
        m_server.serve(
            "/modern/" + QByteArray(name),
            TestFiles::read(TestFiles::fixture(u"newformats/"_qs + QLatin1String(fixture))),
            "image/webp");
        modern += u"<img src='/modern/"_qs + QLatin1String(name) + u"'>"_qs;
    }
    m_server.serve("/modern/index.html",
                   (u"<html><body>"_qs + modern + u"</body></html>"_qs).toUtf8(), "text/html");
    // A members' page: its picture is served only to the visitor who holds the
    // page's cookie and comes from the page.
    m_server.route("/members/index.html", [](const HttpRequest &) {
        HttpResponse page = HttpResponse::ok(
            "<html><body><img src='/members/photo.jpg'></body></html>", "text/html");
        page.headers.append(
            {QByteArray("Set-Cookie"), QByteArray("session=s3cr3t; Path=/; HttpOnly")});
        return page;
    });
    // The photo is served only when the request carries the page's cookie and names the page as
    // referer. Otherwise the answer is 403.
    m_server.route("/members/photo.jpg", [this](const HttpRequest &request) {
        const bool member = request.header("cookie").contains("session=s3cr3t") &&
                            request.header("referer") == url("/members/index.html").toUtf8();
        return member ? HttpResponse::ok(m_jpeg, "image/jpeg") : HttpResponse::error(403);
    });
    m_server.serve("/img/clear.png", m_png, "image/png");
    m_server.serve("/img/anim.gif", m_gif, "image/gif");
    m_server.serve("/img/Case.jpg", m_jpeg, "image/jpeg");
    m_server.serve("/a/same.jpg", m_sameA, "image/jpeg");
    m_server.serve("/b/same.jpg", m_sameB, "image/jpeg");
    // The /p/ entries and /bad/good.jpg all serve the same plain JPEG.
    for (const char *path : {"/p/0.jpg", "/p/1.jpg", "/p/2.jpg", "/bad/good.jpg"})
        m_server.serve(path, m_jpeg, "image/jpeg");
    // Text served under an image type: it downloads fine but cannot be decoded.
    m_server.serve("/bad/bad.jpg", "this is no picture", "image/jpeg");
    m_server.route("/bad/short.jpg", [this](const HttpRequest &) {
        // Only the first 1000 bytes are sent, while the full length is declared and the connection
        // then closes, so the client receives a body cut short.
        HttpResponse response = HttpResponse::ok(m_jpeg.left(1000), "image/jpeg");
        response.declaredLength = m_jpeg.size();
        response.close = true;
        return response;
    });
}

void TestCollection::init()
{
    // The server outlives the tests, so its request record and the gate are cleared before each
    // one to keep earlier requests out of the checks.
    m_server.clearRequests();
    m_gate.reset();
}

QStringList TestCollection::heldList() const
{
    // Entry 0 is answered at once. Entries 1 to 9 hit the held routes, which gives ten entries and
    // captions of the form "[进度：n/10]".
    QStringList entries{url(u"/p/0.jpg"_qs)};
    for (int i = 1; i < 10; ++i)
        entries.append((i % 2 ? m_server : m_other).url(u"/held/%1.jpg"_qs.arg(i)));
    return entries;
}

bool TestCollection::awaitingSecond(Collector &c) const
{
    // The caption shows position 2 of 10 and the gate has counted eight arrivals.
    return c.w.Labdx->text() == u"[进度：2/10]"_qs && m_gate.arrived() == 8;
}

void TestCollection::newFormatsPageCompressed()
{
    Collector c;
    Main &m = c.m;
    Controls &w = c.w;
    w.Combo1->setEditText(url(QStringLiteral("/modern/index.html")));
    w.CmdOpen->click();
    // Loading the page is asynchronous, so the test waits up to 20 s for the six pictures to be
    // listed.
    QTRY_COMPARE_WITH_TIMEOUT(m.pictureList().count(), 6, 20000);
    c.options(true, true, true);
    QSignalSpy finished(&m, &Main::runFinished);
    w.Command2->click();
    // The spy has fired once right after click() returns, so the click runs the whole collection
    // before it returns.
    QCOMPARE(finished.size(), 1);

    // d.avif is expected back as 48 by 64 and all the others as 64 by 48.
    const QList<std::pair<QString, QSize>> pictures{
        {u"a.webp"_qs, {64, 48}}, {u"b.webp"_qs, {64, 48}}, {u"c.avif"_qs, {64, 48}},
        {u"d.avif"_qs, {48, 64}}, {u"e.jpg"_qs, {64, 48}},  {u"f"_qs, {64, 48}}};
    QStringList expected;
    for (const auto &[name, size] : pictures) {
        const QString stored = c.store + name;
        // Even f, which has no extension, gets a prefixed copy, and every copy must be a JPEG by
        // content.
        const QString copy = c.store + u"压缩_"_qs + name;
        QVERIFY2(isJpeg(copy), qPrintable(copy));
        QCOMPARE(LoadPicture(copy).image().size(), size);
        expected += downloaded(url(u"/modern/"_qs + name), stored);
        // The first size is that of the stored download and the second that of the copy made from
        // it.
        expected += compressed(stored, lit(FormatSize(FileLength(stored))), sizeOf(copy));
    }
    QVERIFY(matchLines(c.log(), block(true, expected)));
    // The last picture stays in view, read by content.
    QCOMPARE(w.ImgPic->picture().image().size(), QSize(64, 48));
}

void TestCollection::pageCollectedEndToEnd()
{
    Collector c;
    Main &m = c.m;
    Controls &w = c.w;
    const QString page = url(QStringLiteral("/gallery/index.html"));
    w.Combo1->setEditText(page);
    w.CmdOpen->click();
    QTRY_COMPARE_WITH_TIMEOUT(m.pictureList().count(), 7, 20000);
    // The link list must be usable once the page has been read.
    QVERIFY(w.lstLinks->isEnabled());

    c.options(true, true, true);
    // Drops the page load's own requests, so only the run's downloads and the pane's icon requests
    // are counted below.
    m_server.clearRequests();
    QList<bool> enabledDuringRun;
    QString captionDuringRun;
    // A zero-delay single shot fires in the first event loop turn inside the run, which captures
    // all eight buttons disabled and the caption at 1 of 7.
    QTimer::singleShot(0, &m, [&] {
        enabledDuringRun = c.commandsEnabled();
        captionDuringRun = w.Labdx->text();
    });
    QSignalSpy finished(&m, &Main::runFinished);
    w.Command2->click();
    QCOMPARE(finished.size(), 1);

    const QString s = c.store;
    QCOMPARE(TestFiles::read(s + u"one.jpg"_qs), m_jpeg);
    QCOMPARE(TestFiles::read(s + u"clear.png"_qs), m_png);
    QCOMPARE(TestFiles::read(s + u"anim.gif"_qs), m_gif);
    QCOMPARE(TestFiles::read(s + u"Case.jpg"_qs), m_jpeg);
    // The later same-named picture is stored beside the earlier one.
    QCOMPARE(TestFiles::read(s + u"same.jpg"_qs), m_sameA);
    QCOMPARE(TestFiles::read(s + u"same (2).jpg"_qs), m_sameB);
    // Listed in the order entriesOf returns them. The six prefixed copies follow the originals in
    // the same order.
    const QStringList originals{u"Case.jpg"_qs, u"anim.gif"_qs,     u"clear.png"_qs,
                                u"one.jpg"_qs,  u"same (2).jpg"_qs, u"same.jpg"_qs};
    QStringList names = originals;
    for (const QString &name : originals)
        names.append(u"压缩_"_qs + name);
    QCOMPARE(entriesOf(s), names);
    for (const QString &name : names.mid(originals.size()))
        QVERIFY2(isJpeg(s + name), qPrintable(name));
    QCOMPARE(LoadPicture(s + u"压缩_same.jpg"_qs).image().size(), QSize(200, 100));
    QCOMPARE(LoadPicture(s + u"压缩_same (2).jpg"_qs).image().size(), QSize(120, 300));
    // Transparent parts of the PNG are laid on white.
    const QImage clear = LoadPicture(s + u"压缩_clear.png"_qs).image();
    QCOMPARE(clear.size(), QSize(300, 200));
    QVERIFY(qRed(clear.pixel(20, 20)) > 245 && qGreen(clear.pixel(20, 20)) > 245 &&
            qBlue(clear.pixel(20, 20)) > 245);

    // One picture's lines; the JPEG went to the copy or to the file itself.
    const auto lines = [&](const QString &path, const QByteArray &served, bool copy,
                           const QString &storedAs = QString()) {
        // The stored name is the last path segment unless storedAs gives another one, as for the
        // renamed second same.jpg.
        const QString name = storedAs.isEmpty() ? path.section(u'/', -1) : storedAs;
        // The size before compression is that of the served bytes. The size after is measured from
        // the copy when backup is on, or from the file itself when it was replaced.
        return QStringList{downloaded(url(path), s + name),
                           compressed(s + name, lit(FormatSize(served.size())),
                                      sizeOf(s + (copy ? u"压缩_" + name : name)))};
    };
    const auto body = [&](bool copy) {
        QStringList expected;
        expected += lines(u"/img/one.jpg"_qs, m_jpeg, copy);
        expected += lines(u"/img/clear.png"_qs, m_png, copy);
        expected += lines(u"/img/anim.gif"_qs, m_gif, copy);
        // A failed download leaves one line and no compression line.
        expected += notDownloaded(url(u"/img/missing.jpg"_qs));
        expected += lines(u"/img/Case.jpg"_qs, m_jpeg, copy);
        expected += lines(u"/a/same.jpg"_qs, m_sameA, copy);
        expected += lines(u"/b/same.jpg"_qs, m_sameB, copy, u"same (2).jpg"_qs);
        return block(true, expected);
    };
    const QStringList first = body(true);
    QVERIFY(matchLines(c.log(), first));

    // Checked against values captured during the run: all commands off and the caption at the
    // first of seven.
    QCOMPARE(enabledDuringRun, QList<bool>(8, false));
    QCOMPARE(captionDuringRun, u"[进度：1/7]"_qs);
    QCOMPARE(w.Labdx->text(), u"[进度：7/7]"_qs);
    QCOMPARE(c.commandsEnabled(), QList<bool>(8, true));
    QCOMPARE(c.f.pointer.MousePointer(), 0);
    // No answer is queued for the closing question here, and the log is not opened.
    QCOMPARE(c.f.messages.questions, QStringList{u"下载（压缩）完毕！是否打开日志查看？"_qs});
    QVERIFY(c.f.desktop.opened.isEmpty());
    // The downloads present themselves as the pane's own requests from the page.
    // The pane may still ask for its icon while the run goes on.
    QStringList fetched;
    // Each download must carry the page as referer and the pane's user agent.
    for (const HttpRequest &request : m_server.requests()) {
        if (request.path == "/favicon.ico")
            continue;
        fetched.append(QString::fromUtf8(request.path));
        QCOMPARE(request.header("referer"), page.toUtf8());
        QCOMPARE(request.header("user-agent"), w.WebBrowser1->userAgent());
    }
    // Each picture once; the downloads run side by side, in no fixed order.
    QStringList expectedFetched{u"/img/one.jpg"_qs,     u"/img/clear.png"_qs, u"/img/anim.gif"_qs,
                                u"/img/missing.jpg"_qs, u"/img/Case.jpg"_qs,  u"/a/same.jpg"_qs,
                                u"/b/same.jpg"_qs};
    // Both lists are sorted, since the completion order of parallel downloads is not fixed.
    fetched.sort();
    expectedFetched.sort();
    QCOMPARE(fetched, expectedFetched);

    // Without backup the JPEG replaces each downloaded file; Yes opens the log.
    c.options(true, true, false);
    // Yes to the closing question should open the log with the desktop service.
    c.f.messages.answerNext(true);
    w.Command2->click();
    for (const QString &name : originals) {
        QVERIFY2(isJpeg(s + name), qPrintable(name));
        QVERIFY(!LoadPicture(s + name).isNull());
    }
    // The second run appends its own block and uses the same names, same (2).jpg included. The
    // files from the first run are written over rather than numbered again.
    QVERIFY(matchLines(c.log(), first + body(false)));
    QCOMPARE(c.f.desktop.opened, QStringList{c.logPath()});
}

void TestCollection::pageCookieAndRefererGoAlong()
{
    Collector c;
    Main &m = c.m;
    Controls &w = c.w;
    w.Combo1->setEditText(url("/members/index.html"));
    w.CmdOpen->click();
    QTRY_COMPARE_WITH_TIMEOUT(m.pictureList().count(), 1, 20000);
    // The run can only pass the cookie on once the pane holds it, so the test waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!w.WebBrowser1->netscapeCookies().isEmpty(), 20000);
    c.options(true, false, false);
    w.Command2->click();
    QCOMPARE(TestFiles::read(c.store + u"photo.jpg"_qs), m_jpeg);
    QVERIFY(matchLines(
        c.log(), block(true, {downloaded(url("/members/photo.jpg"), c.store + u"photo.jpg"_qs)})));
}

void TestCollection::localBatchOverFolderTree()
{
    // Local mode: the entries are files on disk in a tree of nested folders.
    Collector c(false);
    const QString tree = c.f.folder() + QStringLiteral("tree/");
    QVERIFY(QDir().mkpath(tree + u"sub/deep"_qs));
    const QStringList files{tree + u"a.jpg"_qs, tree + u"sub/b.png"_qs, tree + u"sub/deep/c.gif"_qs,
                            tree + u"sub/notpic.jpg"_qs};
    const QList<QByteArray> bytes{m_jpeg, m_png, m_gif, "text, not a picture"};
    for (int i = 0; i < files.size(); ++i)
        QVERIFY(TestFiles::write(files[i], bytes[i]));
    // A stale copy that the failing file's run must not leave behind.
    QVERIFY(TestFiles::write(tree + u"sub/压缩_notpic.jpg"_qs, "old copy"));
    c.list(files);
    // Local runs compress whatever the compress option says.
    c.options(true, false, true);
    c.w.Command2->click();

    const auto copyOf = [](const QString &path) -> QString {
        // Puts the prefix before the file name in the file's own folder. For example,
        // tree/sub/b.png becomes tree/sub/压缩_b.png.
        return path.section(u'/', 0, -2) + u"/压缩_" + path.section(u'/', -1);
    };
    QStringList body;
    for (int i = 0; i < 3; ++i) {
        // With backup on, the originals stay byte for byte and only the copies are JPEGs.
        QCOMPARE(TestFiles::read(files[i]), bytes[i]);
        QVERIFY(isJpeg(copyOf(files[i])));
        body += compressed(files[i], lit(FormatSize(bytes[i].size())), sizeOf(copyOf(files[i])));
    }
    body += notCompressed(files[3]);
    QVERIFY(matchLines(c.log(), block(false, body)));
    // A failed save takes the copy of an earlier state away.
    QVERIFY(!FileExists(copyOf(files[3])));
    // All four entries count in the caption, the failed one included.
    QCOMPARE(c.w.Labdx->text(), u"[进度：4/4]"_qs);

    c.options(true, false, false);
    c.w.Command2->click();
    for (int i = 0; i < 3; ++i)
        QVERIFY2(isJpeg(files[i]), qPrintable(files[i]));
    // Re-encoding in place keeps the PNG's 300 by 200 size.
    QCOMPARE(LoadPicture(files[1]).image().size(), QSize(300, 200));
    QCOMPARE(TestFiles::read(files[3]), bytes[3]);
    // The entry list holds only the original files, so no copy of a copy is made.
    QVERIFY(!FileExists(tree + u"sub/压缩_压缩_notpic.jpg"_qs));
    // Re-encoded in place, the pictures no longer match their old copies.
    for (int i = 0; i < 3; ++i)
        QVERIFY(!FileExists(copyOf(files[i])));
}

void TestCollection::singleRuns_data()
{
    // A data-driven table. Each row gives the mode, the selection text, the expected log body, the
    // expected store listing, and whether the no-selection message is expected.
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("body"); // patterns; {u} server, {s} storage folder
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("nothingSelected");

    // Even with nothing selected the expected log is a block with just its start and end lines.
    QTest::newRow("remote, nothing selected")
        << true << "" << QStringList() << QStringList() << true;
    QTest::newRow("local, nothing selected")
        << false << "" << QStringList() << QStringList{u"x.png"_qs} << true;
    // Only the selected entry is fetched, even though the list holds two, so the store holds 1.jpg
    // and its copy only.
    QTest::newRow("remote, selected")
        << true << "{u}/p/1.jpg"
        << QStringList{downloaded(u"{u}/p/1.jpg"_qs, u"{s}1.jpg"_qs),
                       lit(u"压缩：{s}1.jpg 成功！[原大小："_qs) + kSize + lit(u"，现大小："_qs) +
                           kSize + lit(u"]"_qs)}
        << QStringList{u"1.jpg"_qs, u"压缩_1.jpg"_qs} << false;
    QTest::newRow("local png, selected")
        << false << "{s}x.png"
        << QStringList{lit(u"压缩：{s}x.png 成功！[原大小："_qs) + kSize + lit(u"，现大小："_qs) +
                       kSize + lit(u"]"_qs)}
        << QStringList{u"x.png"_qs, u"压缩_x.png"_qs} << false;
}

void TestCollection::singleRuns()
{
    QFETCH(bool, remote);
    QFETCH(QString, selected);
    QFETCH(QStringList, body);
    QFETCH(QStringList, files);
    QFETCH(bool, nothingSelected);

    Collector c(remote);
    // The local picture lives in the store, so the store listing shows it next to its copy.
    if (!remote)
        QVERIFY(TestFiles::write(c.store + u"x.png"_qs, m_png));
    c.list(remote ? QStringList{url(u"/p/0.jpg"_qs), url(u"/p/1.jpg"_qs)}
                  : QStringList{c.store + u"x.png"_qs});
    // Batch is off, so the run takes only the selection in Text1[1].
    c.options(false, true, true);
    c.w.Text1[1]->setText(fill(selected, base(), c.store));
    c.w.Command2->click();

    QVERIFY(matchLines(c.log(), block(remote, fillPatterns(body, base(), c.store))));
    QCOMPARE(entriesOf(c.store), files);
    QCOMPARE(c.f.messages.messages,
             nothingSelected ? QStringList{WindowTexts::noSelection()} : QStringList());
    QCOMPARE(c.f.messages.questions.size(), nothingSelected ? 0 : 1);
    QCOMPARE(c.f.pointer.MousePointer(), 0);
    // Single runs show no progress.
    QCOMPARE(c.w.Labdx->text(), WindowTexts::neutralSize());
    if (!nothingSelected)
        QCOMPARE(c.w.ImgPic->picture().image().size(), remote ? QSize(480, 360) : QSize(300, 200));
}

void TestCollection::refused_data()
{
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<bool>("withEntries");
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QString>("message");

    const QString noFolder = u"请先选择一个文件夹作为存放路径，以便存储图片！"_qs;
    const QString noList = u"请先访问一个目标网址或选择一个图片文件，以便读取图片位置！"_qs;
    QTest::newRow("no folder, no entries") << false << false << true << noFolder;
    QTest::newRow("no folder") << false << true << true << noFolder;
    QTest::newRow("no entries, batch") << true << false << true << noList;
    // A selection is present, yet an empty list still refuses the run.
    QTest::newRow("no entries, single with a selection") << true << false << false << noList;
}

void TestCollection::refused()
{
    QFETCH(bool, withFolder);
    QFETCH(bool, withEntries);
    QFETCH(bool, batch);
    QFETCH(QString, message);

    Collector c;
    if (!withFolder)
        c.w.Text1[0]->clear();
    c.list(withEntries ? QStringList{url(u"/p/0.jpg"_qs)} : QStringList());
    // Every row sets a selection, so a refusal never comes from a missing selection.
    c.w.Text1[1]->setText(url(u"/p/0.jpg"_qs));
    c.options(batch, true, true);
    c.w.Command2->click();
    QCOMPARE(c.f.messages.messages, QStringList{message});
    QVERIFY(c.f.messages.questions.isEmpty());
    // A refused run writes no log and sends no request, and it leaves the pointer reset.
    QVERIFY(!QFileInfo::exists(c.logPath()));
    QVERIFY(m_server.requests().isEmpty());
    QCOMPARE(c.f.pointer.MousePointer(), 0);
}

void TestCollection::failuresLoseNothing_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QStringList>("before"); // name=OLD (a file) or name=DIR
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QStringList>("body");
    // name=OLD, name=DIR, name=JPEG or name=/served/path
    QTest::addColumn<QStringList>("after");
    QTest::addColumn<QStringList>("fetched");
    // True when the last entry yields no decodable picture, so the working picture must be empty.
    QTest::addColumn<bool>("workingEmpty"); // the last picture could not be decoded

    // The path has no route, so the download fails and the older file of that name stays.
    QTest::newRow("missing picture keeps the stored one")
        << QStringList{u"{u}/bad/gone.jpg"_qs} << QStringList{u"gone.jpg=OLD"_qs} << false
        << QStringList{notDownloaded(u"{u}/bad/gone.jpg"_qs)} << QStringList{u"gone.jpg=OLD"_qs}
        << QStringList{u"/bad/gone.jpg"_qs} << true;
    // A body cut short counts as a failed download and does not replace the stored file.
    QTest::newRow("cut-off body keeps the stored one")
        << QStringList{u"{u}/bad/short.jpg"_qs} << QStringList{u"short.jpg=OLD"_qs} << false
        << QStringList{notDownloaded(u"{u}/bad/short.jpg"_qs)} << QStringList{u"short.jpg=OLD"_qs}
        << QStringList{u"/bad/short.jpg"_qs} << true;
    // The undecodable file is kept as downloaded, while good.jpg is replaced by its JPEG because
    // backup is off.
    QTest::newRow("undecodable picture stays as downloaded")
        << QStringList{u"{u}/bad/good.jpg"_qs, u"{u}/bad/bad.jpg"_qs} << QStringList() << false
        << QStringList{downloaded(u"{u}/bad/good.jpg"_qs, u"{s}good.jpg"_qs),
                       lit(u"压缩：{s}good.jpg 成功！[原大小："_qs) + kSize +
                           lit(u"，现大小："_qs) + kSize + lit(u"]"_qs),
                       downloaded(u"{u}/bad/bad.jpg"_qs, u"{s}bad.jpg"_qs),
                       notCompressed(u"{s}bad.jpg"_qs)}
        << QStringList{u"bad.jpg=/bad/bad.jpg"_qs, u"good.jpg=JPEG"_qs}
        << QStringList{u"/bad/good.jpg"_qs, u"/bad/bad.jpg"_qs} << true;
    // A folder holds the copy's name, so compression fails, and both the download and the folder
    // stay untouched.
    QTest::newRow("copy name taken by a folder")
        << QStringList{u"{u}/bad/good.jpg"_qs} << QStringList{u"压缩_good.jpg=DIR"_qs} << true
        << QStringList{downloaded(u"{u}/bad/good.jpg"_qs, u"{s}good.jpg"_qs),
                       notCompressed(u"{s}good.jpg"_qs)}
        << QStringList{u"good.jpg=/bad/good.jpg"_qs, u"压缩_good.jpg=DIR"_qs}
        << QStringList{u"/bad/good.jpg"_qs} << false;
    // None of these names gets stored and none of them reaches the server. The entry with a
    // trailing space appears in the log without the space.
    QTest::newRow("names that leave the folder or hit a folder")
        << QStringList{u"{u}/bad/."_qs, u"{u}/bad/.."_qs, u"{u}/bad/"_qs, u"{u}/sub"_qs,
                       u"{u}/bad/.. "_qs}
        << QStringList{u"sub=DIR"_qs} << false
        << QStringList{notDownloaded(u"{u}/bad/."_qs), notDownloaded(u"{u}/bad/.."_qs),
                       notDownloaded(u"{u}/bad/"_qs), notDownloaded(u"{u}/sub"_qs),
                       notDownloaded(u"{u}/bad/.."_qs)}
        << QStringList{u"sub=DIR"_qs} << QStringList() << true;
}

void TestCollection::failuresLoseNothing()
{
    QFETCH(QStringList, entries);
    QFETCH(QStringList, before);
    QFETCH(bool, backup);
    QFETCH(QStringList, body);
    QFETCH(QStringList, after);
    QFETCH(QStringList, fetched);
    QFETCH(bool, workingEmpty);

    Collector c;
    for (const QString &item : before) {
        const QString path = c.store + item.section(u'=', 0, 0);
        // A preset folder gets a subfolder inside it, so it is not empty and its survival can be
        // checked.
        if (item.endsWith(u"=DIR"_qs))
            QVERIFY(QDir().mkpath(path + u"/inside"_qs));
        else
            QVERIFY(TestFiles::write(path, "OLD"));
    }
    for (QString &entry : entries)
        entry = fill(entry, base(), c.store);
    c.list(entries);
    c.options(true, true, backup);
    c.w.Command2->click();

    QVERIFY(matchLines(c.log(), block(true, fillPatterns(body, base(), c.store))));
    QStringList names;
    // Each expected item names a file and what it must hold: the old content, a folder, a JPEG, or
    // the exact bytes served at a path.
    for (const QString &item : after) {
        const QString name = item.section(u'=', 0, 0);
        const QString expected = item.section(u'=', 1);
        const QString path = c.store + name;
        names.append(name);
        if (expected == u"DIR"_qs)
            QVERIFY2(QFileInfo(path + u"/inside"_qs).isDir(), qPrintable(name));
        else if (expected == u"OLD"_qs)
            QCOMPARE(TestFiles::read(path), QByteArray("OLD"));
        else if (expected == u"JPEG"_qs)
            QVERIFY2(isJpeg(path), qPrintable(name));
        else
            QCOMPARE(TestFiles::read(path),
                     expected == u"/bad/bad.jpg"_qs ? QByteArray("this is no picture") : m_jpeg);
    }
    // No temporary files, nothing else written.
    QCOMPARE(entriesOf(c.store), names);
    // Beside the store only the log may exist in the fixture folder.
    QCOMPARE(entriesOf(c.f.folder()), (QStringList{u"mylog.txt"_qs, u"store"_qs}));
    // Each once, in no fixed order: the downloads run side by side.
    QStringList paths;
    for (const HttpRequest &request : m_server.requests())
        paths.append(QString::fromUtf8(request.path));
    paths.sort();
    fetched.sort();
    QCOMPARE(paths, fetched);
    // The working picture is never left holding an earlier picture.
    QCOMPARE(c.w.Picture1->picture().isNull(), workingEmpty);
}

void TestCollection::storageFolderDeletedDuringRun()
{
    Collector c;
    const QString store = c.store;
    // These routes exist only for this test, so every picture comes from the same 480 by 360 JPEG.
    for (const char *path : {"/del/0.jpg", "/del/1.jpg", "/del/2.jpg"})
        m_server.serve(path, m_jpeg, "image/jpeg");
    c.list({url(u"/del/0.jpg"_qs), url(u"/del/1.jpg"_qs), url(u"/del/2.jpg"_qs)});
    c.options(true, true, true);
    // The folder goes once the first picture is in: the pictures after it,
    // fetched ahead or not, have nowhere to go.
    AfterFirstPicture deleteFolder(c.w.ImgPic, QSize(480, 360),
                                   [&] { QDir(store).removeRecursively(); });
    c.w.Command2->click();

    // The first picture is fully handled before the folder goes, and both later ones fail.
    const QStringList body{downloaded(url(u"/del/0.jpg"_qs), store + u"0.jpg"_qs),
                           compressed(store + u"0.jpg"_qs, kSize, kSize),
                           notDownloaded(url(u"/del/1.jpg"_qs)),
                           notDownloaded(url(u"/del/2.jpg"_qs))};
    QVERIFY(matchLines(c.log(), block(true, body)));
    // A file made ahead at the very moment may have kept the folder; it is
    // gone with the run.
    QVERIFY(!QFileInfo::exists(store) || entriesOf(store).isEmpty());
    // The run still ends with its closing question.
    QCOMPARE(c.f.messages.questions.size(), 1);
}

void TestCollection::unwritableLog()
{
    Collector c;
    // A folder at the log's path makes the log file unwritable.
    QVERIFY(QDir().mkpath(c.logPath()));
    c.list({url(u"/p/0.jpg"_qs)});
    c.options(true, true, false);
    // Yes is queued, but nothing is opened, because no log file exists.
    c.f.messages.answerNext(true);
    c.w.Command2->click();
    // The run still stores its picture and replaces it with a JPEG, since backup is off.
    QVERIFY(isJpeg(c.store + u"0.jpg"_qs));
    QCOMPARE(c.f.messages.questions.size(), 1);
    QVERIFY(c.f.desktop.opened.isEmpty());
    QVERIFY(QFileInfo(c.logPath()).isDir());
}

void TestCollection::listChangedDuringRun_data()
{
    QTest::addColumn<bool>("remote");
    QTest::addColumn<QString>("change");
    // Indexes into the original list, before it changed.
    QTest::addColumn<QList<int>>("taken"); // entries handled, by original index
    QTest::addColumn<int>("missing");      // indexes with no entry left
    QTest::addColumn<QString>("caption");

    // Clearing leaves only entry 0 done. Positions 2 and 3 find no entry and the caption reads 3
    // of 0.
    QTest::newRow("remote, emptied") << true << "clear" << QList<int>{0} << 2 << "[进度：3/0]";
    // After index 0 is removed the list holds the original entries 1 and 2. Position 2 takes index
    // 1, which is original entry 2, and position 3 is past the end, giving "[进度：3/2]".
    QTest::newRow("remote, first removed")
        << true << "remove" << QList<int>{0, 2} << 1 << "[进度：3/2]";
    // After the switch the remaining positions still log in the download form, with an empty
    // address.
    QTest::newRow("remote, mode switched")
        << true << "switch" << QList<int>{0} << 2 << "[进度：3/0]";
    QTest::newRow("local, emptied") << false << "clear" << QList<int>{0} << 2 << "[进度：3/0]";
    QTest::newRow("local, first removed")
        << false << "remove" << QList<int>{0, 2} << 1 << "[进度：3/2]";
}

void TestCollection::listChangedDuringRun()
{
    QFETCH(bool, remote);
    QFETCH(QString, change);
    QFETCH(QList<int>, taken);
    QFETCH(int, missing);
    QFETCH(QString, caption);

    Collector c(remote);
    // The local files are kept out of the store, so the store listing shows downloads only.
    const QString local = c.f.folder() + u"local/"_qs;
    QVERIFY(QDir().mkpath(local));
    QStringList entries;
    for (int i = 0; i < 3; ++i) {
        const QString name = QString::number(i) + u".jpg"_qs;
        if (remote) {
            entries.append(url(u"/p/"_qs + name));
        } else {
            entries.append(local + name);
            QVERIFY(TestFiles::write(local + name, m_jpeg));
        }
    }
    c.list(entries);
    // Compress is off, so remote runs only download, while local runs compress regardless.
    c.options(true, false, true);
    // Runs in the yield after the first picture, as a double click or a page
    // load would, while the pictures after it are fetched or made ahead.
    AfterFirstPicture changeList(c.w.ImgPic, QSize(480, 360), [&] {
        if (change == u"clear"_qs)
            c.m.pictureList().clear();
        else if (change == u"remove"_qs)
            c.m.pictureList().remove(0);
        else
            c.w.Op1[1]->setChecked(true);
    });
    c.w.Command2->click();

    QStringList body;
    QStringList stored;
    // A remote run logs only downloads here. A local run logs compressions whose sizes are left
    // open.
    for (int i : taken) {
        const QString name = QString::number(i) + u".jpg"_qs;
        if (remote) {
            body += downloaded(entries[i], c.store + name);
            stored += name;
        } else {
            body += compressed(entries[i], kSize, kSize);
        }
    }
    for (int i = 0; i < missing; ++i)
        body += remote ? lit(u"采集： 下载失败！"_qs) : lit(u"压缩： 失败！"_qs);
    QVERIFY(matchLines(c.log(), block(remote, body)));
    QCOMPARE(c.w.Labdx->text(), caption);
    // Whatever was fetched ahead for the entries that went stays out.
    QCOMPARE(entriesOf(c.store), stored);
    if (!remote) {
        QStringList copies;
        for (int i : taken)
            copies += u"压缩_"_qs + QString::number(i) + u".jpg"_qs;
        // Only the copies of the entries actually handled may exist.
        QCOMPARE(entriesOf(local).filter(u"压缩_"_qs), copies);
    }
}

void TestCollection::windowClosedDuringRun()
{
    // Closed while eight downloads are under way: the run ends at once.
    Collector c;
    c.list(heldList());
    c.options(true, true, false);
    QTimer poll;
    // Closes the window at the moment the second picture is awaited with eight downloads held.
    actWhen(
        poll, [&] { return awaitingSecond(c); }, [&] { c.m.close(); });
    QSignalSpy finished(&c.m, &Main::runFinished);
    c.w.Command2->click();
    // Nothing was waited for: the servers still hold their answers.
    QVERIFY(!m_gate.timedOut());
    QCOMPARE(m_gate.arrived(), 8);
    // Releases the held answers so that the server threads can finish.
    m_gate.open();

    QCOMPARE(finished.size(), 1);
    QVERIFY(!c.m.isRunning());
    // Only entry 0 is logged and stored.
    const QStringList body{downloaded(url(u"/p/0.jpg"_qs), c.store + u"0.jpg"_qs),
                           compressed(c.store + u"0.jpg"_qs, kSize, kSize)};
    QVERIFY(matchLines(c.log(), block(true, body)));
    QCOMPARE(entriesOf(c.store), QStringList{u"0.jpg"_qs});
    QVERIFY(isJpeg(c.store + u"0.jpg"_qs));
    // Closing ends the run without the closing question.
    QVERIFY(c.f.messages.questions.isEmpty());
    // Closing the window writes info.ini in the fixture folder.
    QVERIFY(FileExists(c.f.folder() + u"info.ini"_qs));
    QCOMPARE(c.f.pointer.MousePointer(), 0);
}

void TestCollection::escapeOffersToStop()
{
    Collector c;
    c.list(heldList());
    c.options(true, false, false);
    // The window has to be active for the Esc key to reach it.
    QApplication::setActiveWindow(&c.m);
    QTRY_VERIFY(c.m.isActiveWindow());
    // Esc while the second picture is awaited, eight downloads under way: No
    // goes on waiting, then Yes stops.
    int presses = 0;
    // Answers are used in order: No to the first stop question, Yes to the second, and No to the
    // closing question.
    c.f.messages.answerNext(false);
    c.f.messages.answerNext(true);
    c.f.messages.answerNext(false); // the closing question
    const auto escape = [&] {
        ++presses;
        QTest::keyClick(c.w.Command1, Qt::Key_Escape);
    };
    QTimer poll;
    actWhen(
        poll, [&] { return awaitingSecond(c); },
        [&] {
            escape();
            escape();
        });
    c.w.Command2->click();
    QVERIFY(!m_gate.timedOut());
    m_gate.open();
    // Each press raised a question, and the run stopped at the second.
    QCOMPARE(presses, 2);
    QCOMPARE(c.f.messages.questions,
             (QStringList{u"是否停止本次采集？"_qs, u"是否停止本次采集？"_qs,
                          u"下载（压缩）完毕！是否打开日志查看？"_qs}));
    // The picture awaited is dropped with the rest; the caption keeps the
    // last one handled.
    QCOMPARE(entriesOf(c.store), QStringList{u"0.jpg"_qs});
    // The caption still shows the first position, although the second picture was being awaited.
    QCOMPARE(c.w.Labdx->text(), u"[进度：1/10]"_qs);
    QVERIFY(
        matchLines(c.log(), block(true, {downloaded(url(u"/p/0.jpg"_qs), c.store + u"0.jpg"_qs)})));
    // All commands come back after the stop.
    QCOMPARE(c.commandsEnabled(), QList<bool>(8, true));
    // Outside a run, Esc asks nothing.
    QTest::keyClick(c.w.Command1, Qt::Key_Escape);
    // The count stays at three because Esc outside a run raises no question.
    QCOMPARE(c.f.messages.questions.size(), 3);
}

// Creates the application object and runs every private slot of TestCollection.
QTEST_MAIN(TestCollection)
#include "tst_collection.moc"
