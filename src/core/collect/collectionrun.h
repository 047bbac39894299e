#pragma once

#include "core/collect/collectlog.h"
#include "core/platform/toolfolder.h"

#include <QString>

#include <optional>

class DownloadService;
class Picture;
class PictureCodec;
class PictureList;
class RequestIdentity;

// What a run reads from the window: the storage folder and the options. The
// run reads them at each picture's turn, so a change during a yield counts
// from the next picture on.
struct CollectionOptions
{
    QString storageFolder;   // Text1(0), ending in "/"
    QString selectedPicture; // Text1(1), the entry of a single run
    bool batchAll = false;   // Ck1(1): the whole list (read once, at the start)
    bool compress = false;   // Ck1(2): re-encode collected pictures
    bool backup = false;     // Ck1(3): write the JPEG as a 压缩_ copy
};

// The window as a run sees it: what it reads and what it shows. A test puts
// a recorder in its place and runs the collection headless.
class CollectionObserver
{
public:
    virtual ~CollectionObserver() = default;
    virtual CollectionOptions options() const = 0;
    virtual void showProgress(const QString &caption) = 0;      // Labdx
    virtual void showPicture(const Picture &picture) = 0;       // ImgPic
    virtual void showPlaceholder() = 0;                         // me.jpg in ImgPic, if any
    virtual void setWorkingPicture(const Picture &picture) = 0; // Picture1
    virtual void setCommandsEnabled(bool enabled) = 0;          // the eight commands
    virtual void setBusy(bool busy) = 0;                        // the busy pointer
    virtual void message(const QString &text) = 0;
    virtual bool question(const QString &text) = 0; // true only for Yes
    virtual void openFile(const QString &path) = 0; // with the desktop's program
};

// One press of Command2: checks, then a remote or local run over the whole
// list or the selected picture, logged to the log file. It yields once per
// picture, so the list may change under it; each entry is looked up afresh.
class CollectionRun
{
public:
    enum class Ending
    {
        Refused,         // no storage folder or no entries: nothing was run
        Finished,        // the closing question was asked
        NothingSelected, // a single run without a selected picture
        WindowClosed     // the window closed mid-run: no question
    };

    // identity may be null (no browser pane): downloads then go without
    // User-Agent and cookies. The log is the tool folder's, and none of the
    // tool's own files is ever written by a run.
    CollectionRun(PictureList &list, DownloadService *download, PictureCodec &codec,
                  const RequestIdentity *identity, const ToolFolder &toolFolder,
                  CollectionObserver &observer);

    Ending run();
    bool isRunning() const { return m_running; }
    bool isBatch() const { return m_running && m_batch; }
    // The window is closing: the run ends after the picture under way.
    void requestClose();
    // The user asked to stop a batch: the pictures not yet handled are
    // dropped, the run ends as after its last picture (closing question too).
    void requestStop();

private:
    Ending runBatch(bool remote);
    Ending runSingle(bool remote);
    void remotePicture(const std::optional<QString> &entry);
    void localPicture(const std::optional<QString> &entry, bool batchForm);
    void compress(const QString &filePath, const QString &copyPath, const Picture &working,
                  bool removeStaleCopy);

    PictureList &m_list;
    DownloadService *m_download;
    PictureCodec &m_codec;
    const RequestIdentity *m_identity;
    ToolFolder m_toolFolder;
    QString m_logPath;
    CollectionObserver &m_observer;

    CollectLog m_log;
    bool m_running = false;
    bool m_closeRequested = false;
    bool m_stopRequested = false;
    bool m_batch = false;
};
