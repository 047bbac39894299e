#pragma once

#include "core/collect/collectlog.h"
#include "core/platform/downloadqueue.h"
#include "core/platform/toolfolder.h"

#include <QHash>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>

class AheadPicture;
class DownloadService;
class Lookahead;
class Picture;
class CachedFile;
class PictureCache;
class PictureCodec;
class PictureList;
struct PicturePaths;
class RequestIdentity;

// Which thread owns what, and which calls may block: docs/threads.md.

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
// picture and while it waits for a picture, so the list may change under it;
// each entry is looked up afresh. A batch works ahead of the picture whose
// turn it is (downloads, decoding, encoding), but what the window and the
// disk see happens at each turn, in list order, as one picture after the
// other would give it.
class CollectionRun
{
public:
    // How far a batch works ahead of its turn.
    struct Pipeline
    {
        // Pictures started, the turn's own included; 0 handles one picture
        // after the other. Remote runs work ahead only with the real
        // download service.
        int pictures = 8;
        // Of downloads, decoded pictures and JPEGs waiting ahead of the turn.
        qint64 bytes = qint64(256) << 20;
        int workers = 0; // decoding threads; 0: one per core
        DownloadQueue::Limits transfers;
    };

    // What a run did, counted as its log lines are written.
    struct Tally
    {
        int stored = 0;     // pictures downloaded
        int compressed = 0; // JPEGs written
        int failed = 0;     // downloads and compressions that failed
        // Of the pictures as downloaded or found, and of what each became
        // (the JPEG where one was written, the copy with backup).
        qint64 bytesBefore = 0;
        qint64 bytesAfter = 0;
    };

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
    ~CollectionRun();

    // Between runs only.
    void setPipeline(const Pipeline &pipeline);
    // Writers that run side by side never hold the log for a whole block.
    void setLogHold(CollectLog::Hold hold) { m_logHold = hold; }

    // The run under way, or the last one.
    const Tally &tally() const { return m_tally; }

    // Remote pictures already fetched are taken from cache instead of
    // downloaded again; the cache fetches through the run's queue. Null
    // detaches the cache, which must outlive its time with the run.
    void setCache(PictureCache *cache);

    Ending run();
    bool isRunning() const { return m_running; }
    bool isBatch() const { return m_running && m_batch; }
    // The window is closing: the run ends after the picture under way, or at
    // once while it waits for one.
    void requestClose();
    // The user asked to stop a batch: the pictures not yet handled are
    // dropped, the run ends as after its last picture (closing question too).
    void requestStop();

private:
    Ending runBatch(bool remote);
    Ending runSingle(bool remote);
    std::unique_ptr<Lookahead> startLookahead(bool remote, int last);
    DownloadQueue *queue();
    // False when the run is to end before the turn's picture is handled.
    bool waitForTurn(Lookahead &ahead);
    // made: what was done for the picture before its turn, if anything.
    void remotePicture(const std::optional<QString> &entry, AheadPicture *made);
    // Where a picture goes so that it replaces none this run has stored from
    // another address: its own name, else the first numbered one free.
    PicturePaths freeName(const PicturePaths &paths) const;
    void localPicture(const std::optional<QString> &entry, bool batchForm, AheadPicture *made);
    // The picture for the preview, and the one to encode (a "png" key's laid
    // on white): what was made ahead when there is, else read from file.
    Picture shownPicture(const QString &file, const AheadPicture *made) const;
    // source's picture from the cache for this page and context, once any
    // fetch of it under way has ended; null when the cache has none.
    std::shared_ptr<const CachedFile> cachedPicture(const QString &source,
                                                    const DownloadContext &context);
    Picture workingPicture(const PicturePaths &paths, const Picture &shown,
                           const AheadPicture *made) const;
    void compress(const QString &filePath, const QString &copyPath, const Picture &working,
                  bool removeStaleCopy, AheadPicture *made);

    PictureList &m_list;
    DownloadService *m_download;
    PictureCodec &m_codec;
    const RequestIdentity *m_identity;
    ToolFolder m_toolFolder;
    QString m_logPath;
    CollectionObserver &m_observer;

    Pipeline m_pipeline;
    std::unique_ptr<DownloadQueue> m_queue; // kept between runs: its connections stay open
    // Kept between runs too: a run that ends never waits for its workers,
    // which stop at their next step. Only the close waits for that step.
    QThreadPool m_workers;
    PictureCache *m_cache = nullptr;

    QHash<QString, QString> m_stored; // this run's files, by the address each came from
    CollectLog m_log;
    CollectLog::Hold m_logHold = CollectLog::Hold::WhenFree;
    Tally m_tally;
    bool m_remote = false;
    bool m_running = false;
    bool m_closeRequested = false;
    bool m_stopRequested = false;
    bool m_batch = false;
};
