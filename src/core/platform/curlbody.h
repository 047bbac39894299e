#pragma once

#include <QByteArray>

#include <curl/curl.h>

#include <atomic>

// A download's body on its way to disk: a temporary file beside the target,
// renamed over it only once complete, so a failure never leaves a partial
// file or harms an older one. Removed when dropped, unless it was renamed.
class PartFile
{
public:
    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    // Creates ".{name}.XXXXXX.part" in target's folder. Returns 0 or an errno
    // value (EISDIR for a name that is no file name or names a folder).
    int create(const QByteArray &target);
    int fd() const { return m_fd; }
    const QByteArray &path() const { return m_path; }
    // Returns 0 or an errno value; the temporary file stays until renamed.
    int write(const char *data, size_t size);
    // Returns 0 or an errno value.
    int close();
    // Renames the closed file over target. Returns 0 or an errno value; the
    // temporary file is gone either way.
    int rename(const QByteArray &target);
    // Removes the file now; the descriptor stays open for whoever still
    // writes to it (the data then goes nowhere).
    void remove();

private:
    QByteArray m_path;
    int m_fd = -1;
};

// What libcurl delivers of one answer: the body of a 2xx answer goes to the
// file, the body of any other answer is read (up to a bound) and dropped so
// the connection stays usable.
struct BodySink
{
    CURL *curl = nullptr;
    PartFile *file = nullptr;
    // No picture the codec accepts comes near this; an endless body would
    // otherwise fill the disk.
    qint64 maxBytes = 0;
    // Asked before each piece of the body is written: true pauses the
    // transfer (libcurl keeps the piece and hands it over again once it is
    // resumed). Null: never.
    bool (*mustPause)(const BodySink &, size_t size) = nullptr;
    void *owner = nullptr; // for mustPause
    bool statusKnown = false;
    bool wanted = false;
    bool paused = false;
    bool tooLarge = false;
    std::atomic<qint64> written{0};
    std::atomic<qint64> announced{-1}; // the 2xx answer's length, once known
    size_t discarded = 0;
    int localError = 0;
};

// The CURLOPT_WRITEFUNCTION for a BodySink given as CURLOPT_WRITEDATA.
size_t WriteBody(char *data, size_t, size_t size, void *sink);

// Sets handle up for sink's body: the write function, and the size limit
// for an answer that announces its length.
void AttachBody(CURL *handle, BodySink &sink);

// What a transfer that ended with code amounts to, in CurlDownloader's
// result codes: 0 when the whole body of a 2xx answer stands in the file.
int BodyResult(const BodySink &sink, CURLcode code);
