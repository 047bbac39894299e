#include "core/imaging/folderscan.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

namespace {

constexpr qsizetype kBatchSize = 4096;

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool endsWith(const char *name, size_t length, std::string_view ending)
{
    if (length < ending.size())
        return false;
    for (size_t i = 0; i < ending.size(); ++i) {
        if (asciiLower(name[length - ending.size() + i]) != ending[i])
            return false;
    }
    return true;
}

// The picture endings are plain ASCII, so comparing the last bytes of a UTF-8
// name gives the same answer as comparing its last characters. The older
// formats go by their last three letters alone (so "clip.mpeg" counts); the
// newer ones by their whole extension.
bool isPictureEnding(const char *name, size_t length)
{
    for (std::string_view ending :
         {"gif", "bmp", "jpg", "png", "peg", ".webp", ".avif", ".heic", ".heif"}) {
        if (endsWith(name, length, ending))
            return true;
    }
    return false;
}

// A name the tool can pass back to the file system: text is UTF-8 here, and
// a name in any other encoding would come back with replacement characters
// that name no file.
bool isTextName(const char *name)
{
    const QByteArray bytes = QByteArray::fromRawData(name, qsizetype(std::strlen(name)));
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

class Scanner
{
public:
    Scanner(const std::function<void(const QStringList &)> &sink, dev_t device)
        : m_sink(sink), m_device(device)
    {
        m_batch.reserve(kBatchSize);
    }

    // Takes over folderFd. Subfolders are opened relative to their parent
    // with O_NOFOLLOW, so a link to a folder (or a loop of them) is never
    // entered, not even when it is swapped in during the scan. Pictures under
    // a name that is not text (readable) are counted, not listed.
    void scan(int folderFd, const QString &prefix, bool readable = true)
    {
        DIR *dir = fdopendir(folderFd);
        if (!dir) {
            close(folderFd);
            return;
        }
        const int fd = dirfd(dir);
        while (const dirent *entry = readdir(dir)) {
            const char *name = entry->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                continue;
            unsigned char type = entry->d_type;
            struct stat info;
            if (type == DT_UNKNOWN) {
                if (fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = IFTODT(info.st_mode);
            }
            if (type == DT_DIR) {
                const int sub = openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0)
                    continue;
                // The scan stays on the chosen folder's file system: from "/"
                // it must not walk into /proc, /sys or every mounted disk.
                struct stat subInfo;
                if (fstat(sub, &subInfo) != 0 || subInfo.st_dev != m_device) {
                    close(sub);
                    continue;
                }
                scan(sub, prefix + QFile::decodeName(name) + QLatin1Char('/'),
                     readable && isTextName(name));
                continue;
            }
            if (!isPictureEnding(name, std::strlen(name)))
                continue;
            // Only regular files: a pipe or device with a picture's name would
            // hang or mislead the compression run. A link counts when it leads
            // to a regular file.
            if (type == DT_LNK) {
                if (fstatat(fd, name, &info, 0) != 0 || !S_ISREG(info.st_mode))
                    continue;
            } else if (type != DT_REG) {
                continue;
            }
            if (!readable || !isTextName(name)) {
                ++m_leftOut;
                continue;
            }
            m_batch.append(prefix + QFile::decodeName(name));
            if (m_batch.size() >= kBatchSize)
                flush();
        }
        closedir(dir);
    }

    void flush()
    {
        if (m_batch.isEmpty())
            return;
        m_sink(m_batch);
        m_batch.clear();
    }

    int leftOut() const { return m_leftOut; }

private:
    const std::function<void(const QStringList &)> &m_sink;
    const dev_t m_device;
    QStringList m_batch;
    int m_leftOut = 0;
};

} // namespace

bool IsPictureName(const QString &name)
{
    const QByteArray bytes = name.toUtf8();
    return isPictureEnding(bytes.constData(), size_t(bytes.size()));
}

int ScanPictureFolder(QString &folder, const std::function<void(const QStringList &)> &sink)
{
    // An empty folder text would otherwise become "/" and scan the whole disk.
    if (folder.isEmpty())
        return 0;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    const int fd = open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return 0;
    }
    Scanner scanner(sink, info.st_dev);
    scanner.scan(fd, folder);
    scanner.flush();
    return scanner.leftOut();
}
