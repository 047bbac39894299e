#pragma once

#include "core/collect/collectionrun.h"
#include "core/collect/picturecache.h"
#include "core/imaging/codec.h"
#include "core/platform/downloader.h"
#include "core/platform/downloadqueue.h"

#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <vector>

class CachedFile;
class PictureList;
class Wakeup;
struct Preparation;

// The quality of every JPEG a run writes, made ahead or at the turn: the one
// made ahead stands in for the other only while they are the same.
constexpr int kJpegQuality = 80;

// Where a run puts one entry's picture.
struct PicturePaths
{
    QString source;   // the entry without its leading and trailing blanks
    QString name;     // its last piece, or the name it is stored under instead
    QString filePath; // remote: storage folder + name; local: the source
    QString copyPath; // "压缩_" + name, in the storage folder or beside the source
    QString key;      // the extension key
    // Remote: a download may only ever create or replace a file inside the
    // storage folder: "." and ".." would leave it, and a name taken by a
    // folder would be written over that folder. Neither may a picture, remote
    // or local, ever be written over one of the tool's own files.
    bool storable = false;

    bool isPng() const { return key == QLatin1String("png"); }

    static PicturePaths remote(const QString &entry, const QString &storageFolder,
                               const ToolFolder &toolFolder);
    // Remote: the same picture stored under another name in the same folder.
    PicturePaths withName(const QString &otherName, const ToolFolder &toolFolder) const;
    static PicturePaths local(const QString &entry, const ToolFolder &toolFolder);

private:
    static PicturePaths stored(const QString &source, const QString &name,
                               const QString &storageFolder, const ToolFolder &toolFolder);
};

// What a picture made ahead was made for. It stands in for the picture's
// turn only while all of it still holds: the same entry, the same page and
// storage folder, and the same identity (cookies, User-Agent) presented to
// the server; a login between the two makes it stale.
struct AheadOrigin
{
    QString entry;
    QString page;
    QString folder;
    DownloadContext context; // remote only

    bool operator==(const AheadOrigin &other) const = default;
};

// What was made for one picture before its turn and not yet used: its
// download waiting in a temporary file, its decoded picture and its JPEG in
// a temporary file. Whatever is left of it is removed with it; a worker
// still busy with it sees that and cleans up after itself.
class AheadPicture
{
public:
    explicit AheadPicture(AheadOrigin origin) : m_origin(std::move(origin)) {}
    ~AheadPicture();
    AheadPicture(const AheadPicture &) = delete;
    AheadPicture &operator=(const AheadPicture &) = delete;

    const AheadOrigin &origin() const { return m_origin; }

    // Remote: the download's result; 0 once the body stands at path.
    int download(const QString &path);
    // The standard loader's picture of the file, when it was made ahead.
    std::optional<Picture> shown() const;
    // The picture laid on white for a "png" key, when it was made ahead.
    std::optional<Picture> working() const;
    // Moves the JPEG made ahead over target as SaveAsJpeg would have written
    // it there. False when there is none or when only SaveAsJpeg itself can
    // tell what writing target gives (a link, a file it may not write).
    bool placeJpeg(const QString &target);
    // Local: whether the file still is the one the pictures were made from.
    bool madeFrom(const QString &path) const;

    // For the lookahead that makes it.
    void setDownload(DownloadQueue *queue, DownloadQueue::Id transfer);
    // Remote: the picture was fetched already; its turn copies it.
    void setCached(std::shared_ptr<const CachedFile> file) { m_cached = std::move(file); }
    DownloadQueue::Id transfer() const { return m_transfer; }
    // Remote: the download's result while it is still waiting for its turn.
    std::optional<int> downloadResult() const;
    QString downloadedFile() const;
    bool prepared() const { return m_prepared; }
    // No worker will ever be given the picture (its download failed).
    void setPrepared() { m_prepared = true; }
    void setPreparation(std::shared_ptr<Preparation> preparation);
    bool preparing() const { return bool(m_preparation); }
    bool preparationDone() const;
    // Bytes it holds: its download, its decoded pictures and its JPEG, or
    // what they are expected to take while they are being made.
    qint64 heldBytes() const;
    qint64 preparationBytes() const;

private:
    const AheadOrigin m_origin;
    DownloadQueue *m_queue = nullptr;
    DownloadQueue::Id m_transfer = 0;
    std::shared_ptr<const CachedFile> m_cached;
    bool m_prepared = false; // a worker was given the picture (or it needs none)
    std::shared_ptr<Preparation> m_preparation;
};

// The work a batch run does ahead of the picture whose turn it is: the
// downloads of the next pictures, and decoding and JPEG encoding on worker
// threads. What the user and the disk see still happens at each turn, in
// list order; this only makes the turns short. The list and the options
// are read afresh each time: what was made for an entry that is no longer
// where it was, or for another storage folder, page or identity, is thrown
// away. Downloads, decoded pictures and JPEGs waiting ahead of the turn
// together stay within the pipeline's bytes; the turn's own always goes.
class Lookahead
{
public:
    Lookahead(const PictureList &list, bool remote, int last, CollectionObserver &observer,
              const ToolFolder &toolFolder, DownloadQueue *queue, QThreadPool &workers,
              const RequestIdentity *identity, const CollectionRun::Pipeline &pipeline,
              PictureCache *cache = nullptr);
    // Drops whatever is left; waits for nothing: a worker still busy finds
    // its picture dropped and removes what it made.
    ~Lookahead();

    // Starts what the turn and the pictures after it need, as far as the
    // limits allow.
    void pump();
    // Whether the turn's picture can be handled now: nothing it waits for is
    // still under way.
    bool turnReady();
    // What was made for the turn's picture, if anything; the turn moves on.
    std::unique_ptr<AheadPicture> takeTurn();

private:
    struct Want
    {
        PicturePaths paths;
        AheadOrigin origin;
    };
    std::optional<Want> wantAt(int index, const CollectionOptions &options) const;
    AheadPicture *findItem(const Want &want) const;
    static PictureCache::Key cacheKey(const Want &want);
    void prepare(AheadPicture &item, const Want &want, const QString &file, qint64 expected,
                 bool compress);

    const PictureList &m_list;
    const bool m_remote;
    const int m_last;
    CollectionObserver &m_observer;
    const ToolFolder m_toolFolder;
    DownloadQueue *m_queue;
    QThreadPool &m_workers;
    const RequestIdentity *m_identity;
    const CollectionRun::Pipeline m_pipeline;
    PictureCache *m_cache;
    QMetaObject::Connection m_cacheFetched;
    int m_turn = 0;
    bool m_pumping = false;
    std::vector<std::unique_ptr<AheadPicture>> m_items; // in the order they were made
    std::unique_ptr<Wakeup> m_wakeup;
};
