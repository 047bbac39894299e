// Downloads side by side: what they may hold on disk at once, and what one
// body may take. Real libcurl against a local server, real files.

#include "core/platform/downloader.h"
#include "core/platform/downloadqueue.h"
#include "httpserver.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

constexpr int FileSizeExceeded = 63; // libcurl's code, spelled out
constexpr qint64 kBody = 1 << 20;

QByteArray body(char fill)
{
    return QByteArray(kBody, fill);
}

// What the temporary files in a folder hold together.
qint64 partBytes(const QString &folder)
{
    qint64 bytes = 0;
    const QFileInfoList parts =
        QDir(folder).entryInfoList({u"*.part"_s}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &part : parts)
        bytes += part.size();
    return bytes;
}

} // namespace

class TestDownloadQueue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void bodiesHeldWithinBound();
    void bodyPastLimitFails_data();
    void bodyPastLimitFails();

private:
    HttpServer m_server;
};

void TestDownloadQueue::initTestCase()
{
    QVERIFY(m_server.start());
    // Without a length announced, only what arrives tells how large a body is.
    for (const char fill : {'a', 'b', 'c', 'd'}) {
        m_server.route("/chunked/" + QByteArray(1, fill), [fill](const HttpRequest &) {
            HttpResponse response = HttpResponse::ok(body(fill), "image/jpeg");
            response.chunked = true;
            return response;
        });
    }
    m_server.serve("/announced", body('x'), "image/jpeg");
}

void TestDownloadQueue::bodiesHeldWithinBound()
{
    // The first transfer is exempt and runs to its end; the other three
    // together stay within 256 KB until the bound is lifted, then complete
    // whole.
    QTemporaryDir dir;
    constexpr qint64 bound = 256 * 1024;
    DownloadQueue queue({});
    QList<DownloadQueue::Id> ids;
    for (const char fill : {'a', 'b', 'c', 'd'})
        ids.append(queue.start(m_server.url(u"/chunked/"_s + QLatin1Char(fill)),
                               dir.filePath(QString(QLatin1Char(fill))), {}));
    queue.holdBodies(bound, ids[0]);
    QTRY_COMPARE(queue.result(ids[0]), std::optional<int>(0));
    // A paused transfer may have taken in one piece beyond the bound.
    const qint64 held = partBytes(dir.path()) - kBody;
    QVERIFY2(held <= bound + 3 * 16 * 1024, qPrintable(QString::number(held)));
    QCOMPARE(queue.commit(ids[0]), 0);
    for (int i = 1; i < 4; ++i)
        QVERIFY(!queue.result(ids[i]));

    queue.holdBodies(std::numeric_limits<qint64>::max(), 0);
    for (int i = 1; i < 4; ++i) {
        QTRY_COMPARE(queue.result(ids[i]), std::optional<int>(0));
        QCOMPARE(queue.commit(ids[i]), 0);
    }
    for (const char fill : {'a', 'b', 'c', 'd'}) {
        QFile file(dir.filePath(QString(QLatin1Char(fill))));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body(fill));
    }
}

void TestDownloadQueue::bodyPastLimitFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("queued");
    QTest::newRow("length unknown, queue") << u"/chunked/a"_s << true;
    QTest::newRow("length announced, queue") << u"/announced"_s << true;
    QTest::newRow("length unknown, one at a time") << u"/chunked/a"_s << false;
    QTest::newRow("length announced, one at a time") << u"/announced"_s << false;
}

void TestDownloadQueue::bodyPastLimitFails()
{
    // A body larger than any picture fails, and nothing of it is left.
    QFETCH(QString, path);
    QFETCH(bool, queued);
    QTemporaryDir dir;
    const QString target = dir.filePath(u"p.jpg"_s);
    int result = 0;
    if (queued) {
        DownloadQueue::Limits limits;
        limits.maxBody = kBody / 2;
        DownloadQueue queue(limits);
        const DownloadQueue::Id id = queue.start(m_server.url(path), target, {});
        QTRY_VERIFY(queue.result(id));
        result = *queue.result(id);
        queue.drop(id);
    } else {
        CurlDownloader download;
        download.setMaxBodySize(kBody / 2);
        result = download.URLDownloadToFile(m_server.url(path), target);
    }
    QCOMPARE(result, FileSizeExceeded);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestDownloadQueue)
#include "tst_downloadqueue.moc"
