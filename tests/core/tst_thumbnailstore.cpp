// The thumbnail store on its own: made off the asking thread, bounded, and
// made again once let go.

#include "core/collect/thumbnailstore.h"
#include "testfiles.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using namespace Qt::StringLiterals;

class TestThumbnailStore : public QObject
{
    Q_OBJECT

private slots:
    void heldAreBounded();
    void filesOnTheirWayWait();
};

void TestThumbnailStore::heldAreBounded()
{
    // More entries than are ever held, asked a screenful at a time as a
    // scrolled grid asks: links to one small picture.
    QTemporaryDir dir;
    const QString picture = dir.filePath(u"p.jpg"_s);
    QVERIFY(TestFiles::write(picture, TestFiles::picture(16, 12, "JPEG")));
    const int count = ThumbnailStore::kHeld + 500;
    QStringList entries;
    for (int i = 0; i < count; ++i) {
        entries.append(dir.filePath(u"%1.jpg"_s.arg(i)));
        QVERIFY(::link(QFile::encodeName(picture).constData(),
                       QFile::encodeName(entries.last()).constData()) == 0);
    }
    ThumbnailStore store;
    QImage image;
    for (int first = 0; first < count; first += 100) {
        const QStringList screen = entries.mid(first, 100);
        for (const QString &entry : screen)
            store.lookup(entry, &image);
        for (const QString &entry : screen)
            QTRY_COMPARE(store.lookup(entry, &image), ThumbnailStore::State::Ready);
        QCOMPARE_LE(store.held(), ThumbnailStore::kHeld);
    }
    QCOMPARE(store.held(), ThumbnailStore::kHeld);
    QCOMPARE(image.size(), QSize(16, 12));
    // The first ones were let go: asked again, they are made again.
    QCOMPARE(store.lookup(entries.first(), &image), ThumbnailStore::State::Waiting);
    QTRY_COMPARE(store.lookup(entries.first(), &image), ThumbnailStore::State::Ready);
}

void TestThumbnailStore::filesOnTheirWayWait()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(u"p.png"_s);
    QVERIFY(TestFiles::write(picture, TestFiles::picture(300, 150, "PNG")));
    ThumbnailStore::Source source; // on its way
    ThumbnailStore store;
    store.setLocate([&](const QString &) { return source; });
    QImage image;
    QSignalSpy changed(&store, &ThumbnailStore::changed);
    QCOMPARE(store.lookup(u"a"_s, &image), ThumbnailStore::State::Waiting);
    QCoreApplication::processEvents();
    QCOMPARE(store.lookup(u"a"_s, &image), ThumbnailStore::State::Waiting);
    QVERIFY(changed.isEmpty());

    source.file = picture;
    store.sourcesChanged();
    QVERIFY(changed.wait());
    QCOMPARE(store.lookup(u"a"_s, &image), ThumbnailStore::State::Ready);
    QCOMPARE(image.size(), QSize(128, 64));

    source = {std::nullopt, true};
    store.lookup(u"b"_s, &image);
    QCOMPARE(store.lookup(u"b"_s, &image), ThumbnailStore::State::Broken);
}

QTEST_GUILESS_MAIN(TestThumbnailStore)
#include "tst_thumbnailstore.moc"
