#pragma once

#include "core/imaging/pictureheader.h"
#include "core/platform/downloader.h"

#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <chrono>
#include <memory>

// Which thread owns what, and which calls may block: docs/threads.md.

// Finds the pixel size of pictures from their first bytes, in the
// background: a remote picture by a ranged request of at most 64 KB (at most
// 8 requests at once, 4 to one host), a local one from its file. It never
// writes a file; what it cannot size it leaves unsized. The same requests
// tell whether a link leads to a picture at all.
class SizeProbe final : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        QString entry; // the address, or the local path
        bool local = false;
        DownloadContext context; // remote only
        // A link that may or may not lead to a picture: only an answer of
        // an image/* type whose header gives a size counts, and every
        // answer is reported by linkChecked instead of sizeFound.
        bool mustBePicture = false;
    };

    static constexpr int kMaxTransfers = 8;
    static constexpr int kMaxPerHost = 4;
    static constexpr qsizetype kMaxBytes = kPictureHeaderBytes;

    explicit SizeProbe(QObject *parent = nullptr);
    ~SizeProbe() override;

    // Replaces whatever was asked before: the probes of a list that was
    // rebuilt are dropped, and no answer of theirs is reported.
    void probe(const QList<Request> &requests);
    // Adds to what is being asked now, keeping the answers under way.
    void add(const QList<Request> &requests);
    void cancel() { probe({}); }
    // Bound on one remote probe, answer and all (default 30 s).
    void setTimeout(std::chrono::milliseconds timeout);

signals:
    void sizeFound(const QString &entry, QSize size);
    // A link asked with mustBePicture has answered: with the picture's size,
    // or with none when it is no picture (or could not be reached).
    void linkChecked(const QString &entry, QSize size);
    // Each request asked for, once it is answered, sized or not (after
    // sizeFound when it was).
    void probed(const QString &entry);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
