/*
 * Tests the settings layer against real files in temporary folders: ReadSettings and WriteSettings
 * with their Settings and SettingsToSave values, the lower IniStore key read and write, IsOn and
 * DecodeLocalText. Each test writes raw bytes with TestFiles, calls the code, then checks either
 * the parsed fields or the exact bytes left on disk, so line endings, key order and encoding are
 * all pinned down. Each slot with a _data partner is run once per row that QTest first collects
 * from that partner. The failure cases use POSIX calls to make writes fail for real: a fork to
 * another user, and a file size limit.
 */
#include "core/platform/inistore.h"
#include "core/platform/textfile.h"
#include "core/settings/settingsstore.h"
#include "testfiles.h"

#include <QDir>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The fixed [SYSTEM] block expected at the top of a freshly written file. failedWriteKeepsOldFile
// also reuses it as realistic old content.
const QByteArray kDefaultsHead = "[SYSTEM]\r\n"
                                 "soft=Gleanfold\r\n"
                                 "ver=1.0\r\n"
                                 "email=tamberlin@gleanfold.org\r\n"
                                 "copyright=Tamberlin\r\n";

// Runs the write as an unprivileged user, so that permission bits count even
// when the tests run as root. Returns the write's result, or -1 when no such
// user can be switched to.
int writeAsUnprivileged(const std::function<bool()> &write)
{
    // Not root means permission bits already apply, so the write runs in this process with no
    // fork.
    if (geteuid() != 0)
        return write() ? 1 : 0;
    const pid_t child = fork();
    if (child < 0)
        return -1;
    // The child drops its group before its user, because once the user id is no longer root,
    // setgid is no longer permitted. Exit code 3 marks a failed switch, which the parent then
    // reads as -1.
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        // _exit leaves the child without running the parent's exit handlers or static destructors,
        // which belong to the parent's copy of the process.
        _exit(write() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A crash, a signal or the code 3 from a failed switch all count as "could not run", not as a
    // failed write.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void isOn_data();
    void isOn();
    void defaultsFile();
    void rewriteKeepsLayout();
    void caseAndSectionScope_data();
    void caseAndSectionScope();
    void gbkFileReads();
    void mixedEncodingsReadLineByLine();
    void listMenuOptions_data();
    void listMenuOptions();
    void damagedFilesReadAsDefaults_data();
    void damagedFilesReadAsDefaults();
    void longValueReadsWhole();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
};

// The rows expect a leading number whose value rounds to 1. So 0.51 and 1.2 are on, while 0.5 and
// 1.5 are off. Leading blanks and a plus sign are allowed, and trailing junk is ignored, so 1abc
// and 1e read as 1. Yet 1e1 is 10 and off, and a full-width digit is not a number at all.
void TestSettings::isOn_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("on");
    const std::pair<const char *, bool> rows[] = {
        {"1", true},    {"1.2", true},  {"1abc", true}, {"0.51", true}, {"  1", true},
        {"\t+1", true}, {"1 ", true},   {".9", true},   {"1e0", true},  {"10e-1", true},
        {"1e", true},   {"1.", true},   {"", false},    {"0", false},   {"2", false},
        {"1.5", false}, {"0.5", false}, {"yes", false}, {"-1", false},  {"1e1", false},
        {"e1", false},  {"+", false},   {".", false},   {"- 1", false}, {"x1", false},
        {"１", false},
    };
    for (const auto &[value, on] : rows)
        QTest::newRow(value[0] ? value : "empty") << QString::fromUtf8(value) << on;
}

void TestSettings::isOn()
{
    QFETCH(QString, value);
    QFETCH(bool, on);
    QCOMPARE(IsOn(value), on);
}

void TestSettings::defaultsFile()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    const QString appPath = dir.path() + u"/工具/"_s;
    WriteDefaultSettings(file, appPath);
    // The written file uses CRLF endings, and the non-ASCII path is stored as UTF-8 bytes.
    QCOMPARE(TestFiles::read(file), kDefaultsHead +
                                        "[SETUP]\r\n"
                                        "web_home=0\r\n"
                                        "cj_1=0\r\n"
                                        "cj_2=1\r\n"
                                        "cj_3=1\r\n"
                                        "cj_4=0\r\n"
                                        "path=" +
                                        appPath.toUtf8() + "\r\n");
    // The key-to-field pairing follows from the file above: cj_1 is localMode, cj_2 batchAll, cj_3
    // compress, cj_4 backup.
    const Settings s = ReadSettings(file);
    QVERIFY(!s.webHome);
    QVERIFY(!s.localMode);
    QVERIFY(s.batchAll);
    QVERIFY(s.compress);
    QVERIFY(!s.backup);
    QCOMPARE(s.path, appPath);
    // No temporary or backup file may be left beside the settings file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"info.ini"_s});
}

void TestSettings::rewriteKeepsLayout()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    // This input mixes LF endings, lower- and mixed-case section names, a padded key, a value
    // holding "=", unknown keys and a foreign section, all of which must survive a rewrite.
    QVERIFY(TestFiles::write(file, "; kept comment\n"
                                   "[system]\n"
                                   "SOFT=old\n"
                                   "extra=keep me\n"
                                   "\n"
                                   "[Setup]\n"
                                   "  Web_Home = 1 \n"
                                   "unknown=x=y\n"
                                   "cj_1=1\n"
                                   "\n"
                                   "[other]\n"
                                   "a=b\n"));
    const Settings before = ReadSettings(file);
    QVERIFY(before.webHome);
    QVERIFY(before.localMode);
    QVERIFY(!before.batchAll);
    // Only the first "=" splits key from value, so unknown=x=y reads as x=y.
    QCOMPARE(IniStore::read(file, u"SETUP"_s, u"unknown"_s), u"x=y"_s);

    SettingsToSave values;
    values.backup = 1;
    values.path = u"/data/图片/"_s;
    WriteSettings(file, values);
    // Keys match regardless of case, but the written lines use lowercase names while section
    // headers keep their own case. Existing keys are rewritten in place. Keys the file lacks are
    // added at the end of their section, before its blank line. Comments, unknown keys and the
    // other section are kept, and every line end becomes CRLF.
    QCOMPARE(TestFiles::read(file), QByteArray("; kept comment\r\n"
                                               "[system]\r\n"
                                               "soft=Gleanfold\r\n"
                                               "extra=keep me\r\n"
                                               "ver=1.0\r\n"
                                               "email=tamberlin@gleanfold.org\r\n"
                                               "copyright=Tamberlin\r\n"
                                               "\r\n"
                                               "[Setup]\r\n"
                                               "web_home=0\r\n"
                                               "unknown=x=y\r\n"
                                               "cj_1=0\r\n"
                                               "cj_2=0\r\n"
                                               "cj_3=0\r\n"
                                               "cj_4=1\r\n"
                                               "path=/data/图片/\r\n"
                                               "deep=0\r\n"
                                               "min_w=100\r\n"
                                               "min_h=100\r\n"
                                               "scroll=0\r\n"
                                               "thumbs=0\r\n"
                                               "\r\n"
                                               "[other]\r\n"
                                               "a=b\r\n"));

    // Writing the same values again changes nothing.
    const QByteArray once = TestFiles::read(file);
    // A second write with the same values must leave the bytes unchanged.
    WriteSettings(file, values);
    QCOMPARE(TestFiles::read(file), once);
}

void TestSettings::caseAndSectionScope_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("localMode");
    // Each row checks whether cj_1=1 is seen inside [SETUP]. The rows cover line-end styles, a
    // BOM, blanks around names, and the rule that the first matching section and the first
    // matching key win.
    QTest::newRow("exact") << QByteArray("[SETUP]\r\ncj_1=1\r\n") << true;
    QTest::newRow("any case") << QByteArray("[sEtUp]\r\nCJ_1=1\r\n") << true;
    QTest::newRow("LF only") << QByteArray("[SETUP]\ncj_1=1") << true;
    QTest::newRow("CR only") << QByteArray("[SETUP]\rcj_1=1\r") << true;
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[SETUP]\r\ncj_1=1\r\n") << true;
    QTest::newRow("blanks around names") << QByteArray(" [ SETUP ] \r\n cj_1 = 1\r\n") << true;
    QTest::newRow("first section wins")
        << QByteArray("[SETUP]\r\ncj_1=1\r\n[SETUP]\r\ncj_1=0\r\n") << true;
    QTest::newRow("first key wins") << QByteArray("[SETUP]\r\ncj_1=0\r\ncj_1=1\r\n") << false;
    QTest::newRow("key in other section")
        << QByteArray("[SYSTEM]\r\ncj_1=1\r\n[SETUP]\r\n") << false;
    QTest::newRow("key before any section") << QByteArray("cj_1=1\r\n[SETUP]\r\n") << false;
    QTest::newRow("commented out") << QByteArray("[SETUP]\r\n;cj_1=1\r\n") << false;
    QTest::newRow("no SETUP section") << QByteArray("[SYSTEM]\r\nsoft=x\r\n") << false;
    // The explicit size 17 keeps the NUL and the 9 after it, since a plain literal would stop at
    // the NUL. If the reader went past the NUL, the value would no longer be 1 alone.
    QTest::newRow("NUL ends the value") << QByteArray("[SETUP]\r\ncj_1=1\0"
                                                      "9\r\n",
                                                      17)
                                        << true;
}

void TestSettings::caseAndSectionScope()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, localMode);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    QVERIFY(TestFiles::write(file, content));
    QCOMPARE(ReadSettings(file).localMode, localMode);
}

void TestSettings::gbkFileReads()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    QStringEncoder gbk("GBK");
    QVERIFY(gbk.isValid());
    const QString folder = u"D:/采集图片/"_s;
    // The path is encoded as GBK bytes, not UTF-8. The next check confirms DecodeLocalText
    // recovers the same text from them.
    const QByteArray encoded = gbk(folder);
    QVERIFY(DecodeLocalText(encoded) == folder);
    QVERIFY(TestFiles::write(file, "[SETUP]\r\ncj_4=1\r\npath=" + encoded + "\r\n"));
    const Settings s = ReadSettings(file);
    QVERIFY(s.backup);
    QCOMPARE(s.path, folder);

    // Rewriting it converts the file to UTF-8 and keeps the text.
    IniStore::write(file, u"SETUP"_s, u"cj_4"_s, u"0"_s);
    // A single-key write rewrites the whole file as UTF-8.
    QCOMPARE(TestFiles::read(file), "[SETUP]\r\ncj_4=0\r\npath=" + folder.toUtf8() + "\r\n");
}

void TestSettings::mixedEncodingsReadLineByLine()
{
    // A UTF-8 file with one GBK comment line: only that line is GBK.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    QStringEncoder gbk("GBK");
    // Only the comment line is GBK; the rest of the file is UTF-8.
    const QByteArray comment = "; " + QByteArray(gbk(u"旧的注释"_s)) + "\r\n";
    QVERIFY(TestFiles::write(file, comment + "[SETUP]\r\npath=/home/u/照片/\r\n"));
    QCOMPARE(ReadSettings(file).path, u"/home/u/照片/"_s);
    // Decoding is decided per line, and a lone CR ends a line too. So the GBK comment and the
    // UTF-8 text after "a\r" each decode correctly in one call.
    QCOMPARE(DecodeLocalText(comment + "a\r照片\n"), u"; 旧的注释\r\na\r照片\n"_s);

    // Written back, the path stays as it was and the comment becomes UTF-8.
    IniStore::write(file, u"SETUP"_s, u"cj_4"_s, u"1"_s);
    // The new key goes after the existing path line, at the end of the section.
    QCOMPARE(TestFiles::read(file),
             u"; 旧的注释\r\n[SETUP]\r\npath=/home/u/照片/\r\ncj_4=1\r\n"_s.toUtf8());
}

void TestSettings::listMenuOptions_data()
{
    QTest::addColumn<QByteArray>("setup");
    QTest::addColumn<bool>("deep");
    QTest::addColumn<int>("minWidth");
    QTest::addColumn<int>("minHeight");
    QTest::addColumn<bool>("scroll");
    QTest::addColumn<bool>("thumbs");
    // A missing key gives false for the flags and 100 for each minimum size.
    QTest::newRow("missing keys") << QByteArray() << false << 100 << 100 << false << false;
    QTest::newRow("kept values")
        << QByteArray("deep=1\r\nmin_w=640\r\nmin_h=0\r\nscroll=1\r\nthumbs=1\r\n") << true << 640
        << 0 << true << true;
    // These flags are stricter than IsOn and take only a plain 1. The minimum sizes reject -5 and
    // 100001 and fall back to 100, while 0 and 640 are kept.
    QTest::newRow("only 1 ticks") << QByteArray("deep=yes\r\nmin_w=-5\r\nmin_h=100001\r\nscroll="
                                                "on\r\nthumbs=true\r\n")
                                  << false << 100 << 100 << false << false;
    // A size with junk such as 12px or 1e3 also falls back to 100, and 2, 1.0 or 01 do not tick a
    // flag.
    QTest::newRow("numbers with junk")
        << QByteArray("deep=2\r\nmin_w=12px\r\nmin_h=1e3\r\nscroll=1.0\r\nthumbs=01\r\n") << false
        << 100 << 100 << false << false;
}

void TestSettings::listMenuOptions()
{
    QFETCH(QByteArray, setup);
    QFETCH(bool, deep);
    QFETCH(int, minWidth);
    QFETCH(int, minHeight);
    QFETCH(bool, scroll);
    QFETCH(bool, thumbs);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    QVERIFY(TestFiles::write(file, "[SETUP]\r\ncj_4=1\r\n" + setup));
    const Settings read = ReadSettings(file);
    QCOMPARE(read.deep, deep);
    QCOMPARE(read.minWidth, minWidth);
    QCOMPARE(read.minHeight, minHeight);
    QCOMPARE(read.scroll, scroll);
    QCOMPARE(read.thumbs, thumbs);

    // Every read value is flipped or changed, so the round trip proves each one is written and
    // read back.
    SettingsToSave values;
    values.deep = !deep;
    values.minWidth = 1600;
    values.minHeight = 0;
    values.scroll = !scroll;
    values.thumbs = !thumbs;
    WriteSettings(file, values);
    const Settings back = ReadSettings(file);
    QCOMPARE(back.scroll, !scroll);
    QCOMPARE(back.thumbs, !thumbs);
    QCOMPARE(back.deep, !deep);
    QCOMPARE(back.minWidth, 1600);
    QCOMPARE(back.minHeight, 0);
}

void TestSettings::damagedFilesReadAsDefaults_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("folder");
    QByteArray junk(256 * 1024, Qt::Uninitialized);
    // A fixed seed keeps the random bytes the same on every run.
    QRandomGenerator random(42);
    for (char &c : junk)
        c = char(random.bounded(256));
    QTest::newRow("binary junk") << junk << false;
    // A single 10 MB line with no line end.
    QTest::newRow("10 MB line") << QByteArray(10 * 1024 * 1024, 'x') << false;
    QTest::newRow("invalid UTF-8 and GBK") << QByteArray("\xff\xff\xff[\x80\x80]\r\n\xfe") << false;
    QTest::newRow("empty") << QByteArray() << false;
    // This row makes the settings path a folder instead of a file.
    QTest::newRow("folder") << QByteArray() << true;
}

void TestSettings::damagedFilesReadAsDefaults()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, folder);
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    if (folder)
        QVERIFY(QDir().mkpath(file));
    else
        QVERIFY(TestFiles::write(file, content));
    const Settings s = ReadSettings(file);
    // Whatever the damage, reading gives all flags off and an empty path, and IniStore::read
    // returns the caller's fallback.
    QVERIFY(!s.webHome && !s.localMode && !s.batchAll && !s.compress && !s.backup);
    QVERIFY(s.path.isEmpty());
    QCOMPARE(IniStore::read(file, u"SETUP"_s, u"path"_s, u"fallback"_s), u"fallback"_s);
}

void TestSettings::longValueReadsWhole()
{
    // Long storage paths must not be cut short, up to absurd lengths.
    QTemporaryDir dir;
    const QString file = dir.filePath(u"info.ini"_s);
    // 10 M copies of a three-byte UTF-8 character make a value of about 30 MB.
    const QString path = u'/' + QString(10 * 1024 * 1024, u'路') + u'/';
    QVERIFY(IniStore::write(file, u"SETUP"_s, u"path"_s, path));
    // The second write must keep the first key's huge value intact.
    QVERIFY(IniStore::write(file, u"SETUP"_s, u"cj_1"_s, u"1"_s));
    const Settings s = ReadSettings(file);
    QVERIFY(s.localMode);
    QCOMPARE(s.path.size(), path.size());
    // The size is compared first, and the full match uses QVERIFY so a failure does not print
    // millions of characters.
    QVERIFY(s.path == path);
}

void TestSettings::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder missing") << u"missing"_s;
    QTest::newRow("file where the folder should be") << u"file"_s;
    QTest::newRow("target is a folder") << u"target-folder"_s;
    QTest::newRow("disk full") << u"full"_s;
    QTest::newRow("read-only folder") << u"read-only"_s;
}

void TestSettings::failedWriteKeepsOldFile()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    // The temporary folder is opened to others for read and enter, so the unprivileged child in
    // the read-only case can reach the file.
    QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                  QFile::ExeOwner | QFile::ReadOther |
                                                  QFile::ExeOther));
    const QString folder = dir.filePath(u"tool"_s);
    QString file = folder + u"/info.ini"_s;
    QVERIFY(QDir().mkpath(folder));
    const QByteArray old = kDefaultsHead + "[SETUP]\r\npath=/old/\r\n";
    QVERIFY(TestFiles::write(file, old));

    SettingsToSave values;
    values.path = u"/new/"_s;
    bool written = true;
    if (kind == u"missing") {
        // The parent folder of the target does not exist.
        file = dir.filePath(u"gone/info.ini"_s);
        written = IniStore::write(file, u"SETUP"_s, u"path"_s, values.path);
    } else if (kind == u"file") {
        // The path treats info.ini as a folder. The file variable is then reset so the later
        // checks look at the real file.
        file += u"/info.ini"_s;
        written = IniStore::write(file, u"SETUP"_s, u"path"_s, values.path);
        file = folder + u"/info.ini"_s;
    } else if (kind == u"target-folder") {
        written = IniStore::write(folder, u"SETUP"_s, u"path"_s, values.path);
    } else if (kind == u"full") {
        // A file size limit stands in for a full disk: the write stops part way.
        values.path = QString(64 * 1024, u'x');
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // SIGXFSZ is ignored, so passing the limit makes the write call fail instead of killing
        // the test process. The limit and the handler are both restored right after the write.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 16 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        written = IniStore::write(file, u"SETUP"_s, u"path"_s, values.path);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    } else if (kind == u"read-only") {
        // Going by Qt's permission flags, the file stays readable and writable for everyone, while
        // the folder is made read-and-enter only. Only the folder can block the write.
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(0x6666)));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x5555)));
        const int result = writeAsUnprivileged(
            [&] { return IniStore::write(file, u"SETUP"_s, u"path"_s, values.path); });
        // Write access is given back before any skip or check, so the temporary folder can still
        // be cleaned up.
        QFile::setPermissions(folder, QFileDevice::Permissions(0x7755));
        if (result < 0)
            QSKIP("no unprivileged user to run the write as");
        written = result == 1;
    }
    // Every kind must report failure, leave the old bytes as they were, and leave no stray entry
    // in either folder.
    QVERIFY(!written);
    QCOMPARE(TestFiles::read(folder + u"/info.ini"_s), old);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"info.ini"_s});
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"tool"_s});
}

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
