#include "collect/collectlog.h"
#include "harvest/webbrowser.h"
#include "imaging/codec.h"
#include "platform/desktop.h"
#include "platform/downloader.h"
#include "platform/messagebox.h"
#include "platform/mousepointer.h"
#include "platform/textfile.h"
#include "shell/imagebox.h"
#include "shell/mainwindow.h"
#include "shell/utils.h"
#include "shell/windowtexts.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <optional>

namespace {

constexpr int kJpegQuality = 80;

QString copyPrefix()
{
    return QStringLiteral("压缩_");
}

bool ticked(const QCheckBox *box)
{
    // A grey (partly checked) box does not count.
    return box->checkState() == Qt::Checked;
}

bool isPngKey(const QString &key)
{
    return key == QLatin1String("png");
}

// The picture the compression works on. The standard decode already made for
// the preview is exactly what decoding the unchanged file again would give, so
// only PNG files are read a second time.
Picture workingPicture(const QString &path, const QString &key, const Picture &standardDecode)
{
    return isPngKey(key) ? LoadPictureOnWhite(path) : standardDecode;
}

QString sizeText(const QString &path)
{
    const qint64 length = FileLength(path);
    return length < 0 ? QString() : FormatSize(length);
}

qsizetype afterLastSeparator(const QString &source)
{
    return source.lastIndexOf(u'/') + 1;
}

// A download may only ever create or replace a file inside the storage
// folder: "." and ".." would leave it, and a name taken by a folder would be
// written over that folder.
bool isStorableName(const QString &name, const QString &filePath)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !QFileInfo(filePath).isDir();
}

} // namespace

// One press of Command2: checks, then a remote or local run over the whole list
// or the selected picture, logged to mylog.txt.
class CollectionRun
{
public:
    explicit CollectionRun(Main &main) : m(main) {}
    void run();

private:
    enum class Ending
    {
        Finished,
        NothingSelected,
        WindowClosed
    };

    Ending runBatch(bool remote);
    Ending runSingle(bool remote);
    void remotePicture(const std::optional<QString> &entry);
    void localPicture(const std::optional<QString> &entry, bool batchForm);
    void compress(const QString &filePath, const QString &copyPath, const Picture &working);
    void setCommandsEnabled(bool enabled);

    Main &m;
    CollectLog m_log;
    QString m_pageAddress;
};

void CollectionRun::run()
{
    if (m.Text1[0]->text().isEmpty()) {
        m.m_services.messages->message(
            &m, QStringLiteral("请先选择一个文件夹作为存放路径，以便存储图片！"));
        return;
    }
    if (m.lstLinks->count() < 1) {
        m.m_services.messages->message(
            &m, QStringLiteral("请先访问一个目标网址或选择一个图片文件，以便读取图片位置！"));
        return;
    }

    m.m_running = true;
    SetMousePointer(11);
    const QString logPath = AppPath() + QStringLiteral("mylog.txt");
    m_log.open(logPath);
    const bool remote = m.isRemoteMode();
    const bool batch = ticked(m.Ck1[1]);
    const QDateTime started = QDateTime::currentDateTime();
    m_log.writeLine(remote ? LogLine::remoteStart(started) : LogLine::localStart(started));
    // Servers that check where a picture is shown see the pane's own browser,
    // cookies and the page the run started from.
    m_pageAddress = m.WebBrowser1 ? m.WebBrowser1->currentAddress() : QString();

    const Ending ending = batch ? runBatch(remote) : runSingle(remote);

    const QDateTime ended = QDateTime::currentDateTime();
    m_log.writeLine(remote ? LogLine::remoteEnd(ended) : LogLine::localEnd(ended));
    m_log.writeLine(QString());
    m_log.close();
    SetMousePointer(0);
    m.m_running = false;
    m.m_closeRequested = false;

    switch (ending) {
    case Ending::NothingSelected:
        m.m_services.messages->message(&m, WindowTexts::noSelection());
        break;
    case Ending::Finished:
        if (m.m_services.messages->question(
                &m, QStringLiteral("下载（压缩）完毕！是否打开日志查看？")) &&
            FileExists(logPath))
            m.m_services.desktop->open(logPath);
        break;
    case Ending::WindowClosed:
        // Nobody is left to answer the question; the settings were saved by
        // the close itself.
        break;
    }
    emit m.runFinished();
}

CollectionRun::Ending CollectionRun::runBatch(bool remote)
{
    setCommandsEnabled(false);
    Ending ending = Ending::Finished;
    const int last = m.lstLinks->count() - 1;
    for (int i = 0; i <= last; ++i) {
        m.Labdx->setText(QStringLiteral("[进度：%1/%2]").arg(i + 1).arg(m.lstLinks->count()));
        // The list may have shrunk during an earlier yield: an index past its
        // end has no entry, and must not borrow the previous picture's.
        std::optional<QString> entry;
        if (const QListWidgetItem *item = m.lstLinks->item(i))
            entry = item->text();
        if (remote)
            remotePicture(entry);
        else
            localPicture(entry, true);
        DoEvents();
        if (m.m_closeRequested) {
            ending = Ending::WindowClosed;
            break;
        }
    }
    setCommandsEnabled(true);
    return ending;
}

CollectionRun::Ending CollectionRun::runSingle(bool remote)
{
    const QString selected = m.Text1[1]->text();
    if (selected.isEmpty())
        return Ending::NothingSelected;
    if (remote)
        remotePicture(selected);
    else
        localPicture(selected, false);
    return Ending::Finished;
}

void CollectionRun::remotePicture(const std::optional<QString> &entry)
{
    if (!entry) {
        m_log.writeLine(LogLine::downloadFailure(QString()));
        return;
    }
    const QString source = entry->trimmed();
    const QString name = source.mid(afterLastSeparator(source));
    const QString folder = m.Text1[0]->text();
    const QString filePath = folder + name;
    const QString copyPath = folder + copyPrefix() + name;
    const QString key = ExtensionKey(filePath);

    // No delete before the download: the service renames a complete file into
    // place, so a failed download keeps the picture already stored there.
    int result = -1;
    if (isStorableName(name, filePath) && m.m_services.download) {
        // A preview during a yield may have set another page's context.
        m.applyDownloadContext(m_pageAddress);
        result = m.m_services.download->URLDownloadToFile(source, filePath);
    }
    if (result != 0) {
        m_log.writeLine(LogLine::downloadFailure(source));
        m.showPlaceholder(false);
        return;
    }
    m_log.writeLine(LogLine::downloadSuccess(source, filePath));
    const Picture shown = LoadPicture(filePath);
    if (!shown.isNull())
        m.ImgPic->setPicture(shown);
    if (ticked(m.Ck1[2]))
        compress(filePath, copyPath, workingPicture(filePath, key, shown));
}

void CollectionRun::localPicture(const std::optional<QString> &entry, bool batchForm)
{
    if (!entry) {
        m_log.writeLine(LogLine::compressionFailure(QString()));
        return;
    }
    const QString source = entry->trimmed();
    const qsizetype cut = afterLastSeparator(source);
    const QString copyPath = source.left(cut) + copyPrefix() + source.mid(cut);
    const QString key = ExtensionKey(source);

    // The old compressed copy is not deleted first: SaveAsJpeg replaces it
    // whole, so a failed save keeps it.
    if (!batchForm && isPngKey(key)) {
        const Picture shown = LoadPictureOnWhite(source);
        m.ImgPic->setPicture(shown);
        compress(source, copyPath, shown);
        return;
    }
    const Picture shown = LoadPicture(source);
    if (!shown.isNull())
        m.ImgPic->setPicture(shown);
    compress(source, copyPath, workingPicture(source, key, shown));
}

void CollectionRun::compress(const QString &filePath, const QString &copyPath,
                             const Picture &working)
{
    // An undecodable file leaves the working picture empty, so the previous
    // picture is never written under this one's name.
    m.Picture1->setPicture(working);
    const QString sizeBefore = sizeText(filePath);
    const QString target = ticked(m.Ck1[3]) ? copyPath : filePath;
    if (SaveAsJpeg(working, target, kJpegQuality))
        m_log.writeLine(LogLine::compressionSuccess(filePath, sizeBefore, sizeText(target)));
    else
        m_log.writeLine(LogLine::compressionFailure(filePath));
}

void CollectionRun::setCommandsEnabled(bool enabled)
{
    for (QPushButton *button :
         {m.CmdOpen, m.CmdXZ, m.CmdDel, m.CmdSave, m.Command1, m.Command2, m.Command3, m.Command4})
        button->setEnabled(enabled);
}

void Main::Command2_Click()
{
    // The batch disables this button while it yields; a click that still
    // arrives must not start a second run on the same log.
    if (m_running)
        return;
    CollectionRun(*this).run();
}
