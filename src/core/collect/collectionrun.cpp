#include "core/collect/collectionrun.h"

#include "core/base/utils.h"
#include "core/base/windowtexts.h"
#include "core/collect/picturelist.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/textfile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kJpegQuality = 80;

QString copyPrefix()
{
    return QStringLiteral("压缩_");
}

bool isPngKey(const QString &key)
{
    return key == QLatin1String("png");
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

CollectionRun::CollectionRun(PictureList &list, DownloadService *download, PictureCodec &codec,
                             const RequestIdentity *identity, const ToolFolder &toolFolder,
                             CollectionObserver &observer)
    : m_list(list), m_download(download), m_codec(codec), m_identity(identity),
      m_toolFolder(toolFolder), m_logPath(toolFolder.logFile()), m_observer(observer)
{
}

void CollectionRun::requestClose()
{
    if (m_running)
        m_closeRequested = true;
}

void CollectionRun::requestStop()
{
    if (m_running)
        m_stopRequested = true;
}

CollectionRun::Ending CollectionRun::run()
{
    // The batch disables the commands while it yields; a press that still
    // arrives must not start a second run on the same log.
    if (m_running)
        return Ending::Refused;
    const CollectionOptions options = m_observer.options();
    if (options.storageFolder.isEmpty()) {
        m_observer.message(QStringLiteral("请先选择一个文件夹作为存放路径，以便存储图片！"));
        return Ending::Refused;
    }
    if (m_list.count() < 1) {
        m_observer.message(
            QStringLiteral("请先访问一个目标网址或选择一个图片文件，以便读取图片位置！"));
        return Ending::Refused;
    }

    m_running = true;
    m_observer.setBusy(true);
    m_log.open(m_logPath);
    const bool remote = m_list.isRemote();
    const QDateTime started = QDateTime::currentDateTime();
    m_log.writeLine(remote ? LogLine::remoteStart(started) : LogLine::localStart(started));

    m_batch = options.batchAll;
    const Ending ending = m_batch ? runBatch(remote) : runSingle(remote);

    const QDateTime ended = QDateTime::currentDateTime();
    m_log.writeLine(remote ? LogLine::remoteEnd(ended) : LogLine::localEnd(ended));
    m_log.writeLine(QString());
    m_log.close();
    m_observer.setBusy(false);
    m_running = false;
    m_closeRequested = false;
    m_stopRequested = false;

    switch (ending) {
    case Ending::NothingSelected:
        m_observer.message(WindowTexts::noSelection());
        break;
    case Ending::Finished:
        if (m_observer.question(QStringLiteral("下载（压缩）完毕！是否打开日志查看？")) &&
            FileExists(m_logPath))
            m_observer.openFile(m_logPath);
        break;
    case Ending::WindowClosed:
        // Nobody is left to answer the question; the settings were saved by
        // the close itself.
    case Ending::Refused:
        break;
    }
    return ending;
}

CollectionRun::Ending CollectionRun::runBatch(bool remote)
{
    m_observer.setCommandsEnabled(false);
    Ending ending = Ending::Finished;
    const int last = m_list.count() - 1;
    for (int i = 0; i <= last; ++i) {
        m_observer.showProgress(QStringLiteral("[进度：%1/%2]").arg(i + 1).arg(m_list.count()));
        // The list may have shrunk during an earlier yield: an index past its
        // end has no entry, and must not borrow the previous picture's.
        const std::optional<QString> entry = m_list.entryAt(i);
        if (remote)
            remotePicture(entry);
        else
            localPicture(entry, true);
        DoEvents();
        if (m_closeRequested) {
            ending = Ending::WindowClosed;
            break;
        }
        if (m_stopRequested)
            break;
    }
    m_observer.setCommandsEnabled(true);
    return ending;
}

CollectionRun::Ending CollectionRun::runSingle(bool remote)
{
    const QString selected = m_observer.options().selectedPicture;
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
    const QString folder = m_observer.options().storageFolder;
    const QString filePath = folder + name;
    const QString copyPath = folder + copyPrefix() + name;
    const QString key = ExtensionKey(filePath);

    // No delete before the download: the service renames a complete file into
    // place, so a failed download keeps the picture already stored there.
    // Servers that check where a picture is shown see the pane's own browser,
    // cookies and the page the list holds now (refilled mid-run, the new one).
    int result = -1;
    if (isStorableName(name, filePath) && !m_toolFolder.isToolFile(filePath) && m_download)
        result = m_download->URLDownloadToFile(source, filePath,
                                               MakeDownloadContext(m_identity, m_list.page()));
    if (result != 0) {
        m_log.writeLine(LogLine::downloadFailure(source));
        m_observer.showPlaceholder();
        return;
    }
    m_log.writeLine(LogLine::downloadSuccess(source, filePath));
    const Picture shown = m_codec.LoadPicture(filePath);
    if (!shown.isNull())
        m_observer.showPicture(shown);
    if (m_observer.options().compress)
        // The standard decode made for the preview is what decoding the
        // unchanged file again would give, so only a PNG is read twice.
        compress(filePath, copyPath, isPngKey(key) ? m_codec.LoadPictureOnWhite(filePath) : shown,
                 false);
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
    if (m_toolFolder.isToolFile(source)) {
        m_log.writeLine(LogLine::compressionFailure(source));
        return;
    }

    // A copy made from the picture as it was no longer matches it once the
    // picture itself is re-encoded: without backup it goes. With backup the
    // new copy replaces it, and a failed one takes it away.
    if (!m_observer.options().backup && FileExists(copyPath) && !m_toolFolder.isToolFile(copyPath))
        QFile::remove(copyPath);
    if (!batchForm && isPngKey(key)) {
        const Picture shown = m_codec.LoadPictureOnWhite(source);
        m_observer.showPicture(shown);
        compress(source, copyPath, shown, true);
        return;
    }
    const Picture shown = m_codec.LoadPicture(source);
    if (!shown.isNull())
        m_observer.showPicture(shown);
    compress(source, copyPath, isPngKey(key) ? m_codec.LoadPictureOnWhite(source) : shown, true);
}

void CollectionRun::compress(const QString &filePath, const QString &copyPath,
                             const Picture &working, bool removeStaleCopy)
{
    // An undecodable file leaves the working picture empty, so the previous
    // picture is never written under this one's name.
    m_observer.setWorkingPicture(working);
    const QString sizeBefore = sizeText(filePath);
    const bool backup = m_observer.options().backup;
    const QString target = backup ? copyPath : filePath;
    if (!m_toolFolder.isToolFile(target) && m_codec.SaveAsJpeg(working, target, kJpegQuality)) {
        m_log.writeLine(LogLine::compressionSuccess(filePath, sizeBefore, sizeText(target)));
        return;
    }
    m_log.writeLine(LogLine::compressionFailure(filePath));
    // A "失败！" line never stands beside a copy of an earlier state.
    if (backup && removeStaleCopy && FileExists(copyPath) && !m_toolFolder.isToolFile(copyPath))
        QFile::remove(copyPath);
}
