/*
 * Tests ScanPictureFolder and IsPictureName against real temporary folders: which names count as
 * pictures, that the walk matches a plain readdir walk in order and depth, and how links, pipes,
 * unreadable folders, names that are not text and other mounted file systems are handled. They
 * also check that the folder argument gains a trailing slash and that results arrive in batches of
 * at most 4096. The scan helper joins every batch handed to the callback into one list.
 * expectedWalk builds the reference order on its own with opendir and readdir.
 */
#include "core/imaging/folderscan.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The expected listing, read with readdir on its own: names in the order the
// file system returns them, folders entered where they are met.
void expectedWalk(const QString &folder, QStringList *out)
{
    // A folder that cannot be opened adds nothing, the same outcome unreadableSubfolderSkipped
    // expects from the scan.
    DIR *dir = opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent *entry = readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        // folder must end in '/' because names are appended directly. QFileInfo follows links for
        // isDir and isFile, so a link to a folder is never entered, while a link to a regular file
        // counts as a file.
        const QFileInfo info(folder + name);
        if (info.isDir() && !info.isSymLink())
            expectedWalk(folder + name + QLatin1Char('/'), out);
        else if (info.isFile() && IsPictureName(name))
            out->append(folder + name);
    }
    closedir(dir);
}

// Opening WriteOnly creates an empty file; this returns false when that fails.
bool touch(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// folder is taken by value because ScanPictureFolder takes it by reference and adds a trailing
// slash to it. Batches are joined in the order they arrive.
QStringList scan(QString folder, QList<qsizetype> *batchSizes = nullptr)
{
    QStringList all;
    ScanPictureFolder(folder, [&](const QStringList &batch) {
        all += batch;
        if (batchSizes)
            batchSizes->append(batch.size());
    });
    return all;
}

} // namespace

class TestFolderScan : public QObject
{
    Q_OBJECT

private slots:
    void pictureNames_data();
    void pictureNames();
    void readdirOrderWithNestedFolders();
    void linksAndOddEntries();
    void unreadableSubfolderSkipped();
    void trailingSlashAndMissingFolder();
    void namesNotTextLeftOutAndCounted();
    void staysOnFolderFileSystem();
    void largeFolderInBatches();
};

void TestFolderScan::pictureNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("counts");
    QTest::newRow("upper JPG") << "a.JPG" << true;
    QTest::newRow("jpeg") << "b.jpeg" << true;
    QTest::newRow("mixed Png") << "c.Png" << true;
    QTest::newRow("bmp") << "d.bmp" << true;
    QTest::newRow("gif") << "e.gif" << true;
    QTest::newRow("tif") << "f.tif" << false;
    QTest::newRow("webp") << "g.webp" << true;
    QTest::newRow("upper AVIF") << "h.AVIF" << true;
    QTest::newRow("heic") << "IMG_0001.HEIC" << true;
    QTest::newRow("mixed Heif") << "i.Heif" << true;
    QTest::newRow("webp without its dot") << "gwebp" << false;
    QTest::newRow("heic then more") << "i.heic.txt" << false;
    QTest::newRow("mpeg") << "clip.mpeg" << true;
    // Together these rows expect a case-insensitive match on the name's ending: png and gif count
    // even without a dot, webp does not count without its dot, tif is not accepted, and a known
    // ending followed by more text never counts.
    QTest::newRow("no dot") << "somepng" << true;
    QTest::newRow("short") << "pg" << false;
    QTest::newRow("exact") << "GIF" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("chinese") << "照片.jpg" << true;
    QTest::newRow("jpg then more") << "a.jpg.txt" << false;
}

void TestFolderScan::pictureNames()
{
    QFETCH(QString, name);
    QFETCH(bool, counts);
    QCOMPARE(IsPictureName(name), counts);
}

void TestFolderScan::readdirOrderWithNestedFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    QDir(root).mkpath(QStringLiteral("sub/deeper"));
    QDir(root).mkpath(QStringLiteral("空 folder"));
    for (const char *name :
         {"1.png", "3.gif", "a.txt", "b.JPG", "c.jpeg", "f.tif", "sub/2.jpg", "sub/deeper/4.bmp",
          "sub/x.webp", "sub/y.txt", "空 folder/照片.jpg", "z.mpeg"})
        QVERIFY(touch(root + QString::fromUtf8(name)));

    QStringList expected;
    expectedWalk(root, &expected);
    // Of the twelve files, a.txt, f.tif and sub/y.txt are left out, which leaves 9. The count also
    // guards against both walks agreeing on an empty list.
    QCOMPARE(expected.size(), 9);
    const QStringList found = scan(root);
    // An exact comparison means order matters: the scan must follow readdir order and enter each
    // folder at the point where it is met.
    QCOMPARE(found, expected);
    QVERIFY(found.contains(root + QStringLiteral("sub/deeper/4.bmp")));
    QVERIFY(found.contains(root + QStringLiteral("空 folder/照片.jpg")));
}

void TestFolderScan::linksAndOddEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    QDir(root).mkdir(QStringLiteral("sub"));
    QVERIFY(touch(root + QStringLiteral("sub/real.png")));
    QVERIFY(QFile::link(root + QStringLiteral("sub/real.png"), root + QStringLiteral("link.png")));
    // sub/loop points back at the root, so following folder links would recurse without end.
    QVERIFY(QFile::link(root, root + QStringLiteral("sub/loop")));
    QVERIFY(QFile::link(root + QStringLiteral("sub"), root + QStringLiteral("folder.jpg")));
    QVERIFY(QFile::link(root + QStringLiteral("nowhere"), root + QStringLiteral("broken.gif")));
    QCOMPARE(mkfifo(QFile::encodeName(root + QStringLiteral("pipe.jpg")).constData(), 0600), 0);

    // Sorted because order is not under test here. Only link.png is listed beside the real file.
    // The folder link, the dangling link and the pipe are not listed, even though their names end
    // like pictures.
    QStringList found = scan(root);
    found.sort();
    QCOMPARE(found, (QStringList{root + QStringLiteral("link.png"),
                                 root + QStringLiteral("sub/real.png")}));
}

void TestFolderScan::unreadableSubfolderSkipped()
{
    // Root bypasses permission bits, so the closed folder would still be readable.
    if (geteuid() == 0)
        QSKIP("permission bits do not apply to root");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path() + QLatin1Char('/');
    QDir(root).mkdir(QStringLiteral("closed"));
    QVERIFY(touch(root + QStringLiteral("closed/hidden.jpg")));
    QVERIFY(touch(root + QStringLiteral("open.jpg")));
    // Keeping only WriteOwner removes read and search rights, so the folder cannot be listed.
    QVERIFY(QFile::setPermissions(root + QStringLiteral("closed"), QFileDevice::WriteOwner));
    QCOMPARE(scan(root), QStringList{root + QStringLiteral("open.jpg")});
    // Restores the rights so that QTemporaryDir can enter the folder and delete it.
    QFile::setPermissions(root + QStringLiteral("closed"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void TestFolderScan::namesNotTextLeftOutAndCounted()
{
    // Names from an older system in another encoding could not be opened
    // again from their text: they are counted, not listed.
    QTemporaryDir dir;
    // Paths are built as raw bytes, so names that are not valid text in the local encoding are
    // created exactly as written.
    const QByteArray root = QFile::encodeName(dir.path()) + '/';
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("ok"))));
    QVERIFY(mkdir(QByteArray(root + "\xd5\xd5\xc6\xac").constData(), 0700) == 0); // "照片" in GBK
    for (const char *name : {"ok/a.jpg", "\xb7\xe7.png", "\xd5\xd5\xc6\xac/b.gif",
                             "\xd5\xd5\xc6\xac/c.jpg", "x.txt"}) {
        const int fd =
            open(QByteArray(root + name).constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        QVERIFY(fd >= 0);
        close(fd);
    }
    QString folder = dir.path();
    QStringList found;
    const int leftOut =
        ScanPictureFolder(folder, [&](const QStringList &batch) { found += batch; });
    QCOMPARE(found, QStringList{folder + QStringLiteral("ok/a.jpg")});
    // The three other files are pictures whose paths are not valid text, and leftOut is expected
    // to be 3.
    QCOMPARE(leftOut, 3);
}

void TestFolderScan::staysOnFolderFileSystem()
{
    QTemporaryDir dir;
    const QString mountPoint = dir.filePath(QStringLiteral("mounted"));
    QVERIFY(QDir().mkpath(mountPoint));
    // Mounting needs privileges, so the test is skipped without them.
    if (mount("none", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, nullptr) != 0)
        QSKIP("mounting needs root and a mount namespace that allows it");
    // The guard is declared after dir, so it runs first. A detached unmount succeeds even while
    // busy, and the folder can then be removed.
    auto unmount =
        qScopeGuard([&] { umount2(QFile::encodeName(mountPoint).constData(), MNT_DETACH); });
    QVERIFY(touch(mountPoint + QStringLiteral("/other.jpg")));
    QVERIFY(touch(dir.filePath(QStringLiteral("here.jpg"))));
    // other.jpg lies on another file system, so scanning the parent leaves it out.
    QCOMPARE(scan(dir.path() + QLatin1Char('/')),
             QStringList{dir.filePath(QStringLiteral("here.jpg"))});
    // Chosen itself, the mounted folder is scanned as usual.
    QCOMPARE(scan(mountPoint + QLatin1Char('/')),
             QStringList{mountPoint + QStringLiteral("/other.jpg")});
}

void TestFolderScan::trailingSlashAndMissingFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(touch(dir.filePath(QStringLiteral("p.png"))));

    QString folder = dir.path();
    QStringList found;
    ScanPictureFolder(folder, [&](const QStringList &batch) { found += batch; });
    // A folder without a trailing slash gets one added in place.
    QCOMPARE(folder, dir.path() + QLatin1Char('/'));
    QCOMPARE(found, QStringList{dir.path() + QStringLiteral("/p.png")});

    ScanPictureFolder(folder, [](const QStringList &) {});
    // A folder that already ends in '/' is left as it is, with no second slash.
    QCOMPARE(folder, dir.path() + QLatin1Char('/'));

    // A missing folder yields an empty list, not an error.
    QCOMPARE(scan(dir.path() + QStringLiteral("/missing")), QStringList());
}

void TestFolderScan::largeFolderInBatches()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // 5000 files are more than one batch of at most 4096 can hold, so at least two batches must
    // arrive.
    for (int i = 0; i < 5000; ++i)
        QVERIFY(touch(dir.filePath(QStringLiteral("%1.jpg").arg(i))));
    QList<qsizetype> sizes;
    const QStringList found = scan(dir.path(), &sizes);
    QCOMPARE(found.size(), 5000);
    QVERIFY(sizes.size() >= 2);
    for (qsizetype size : sizes)
        QVERIFY(size > 0 && size <= 4096);
}

QTEST_GUILESS_MAIN(TestFolderScan)
#include "tst_folderscan.moc"
