#include "fuzzsupport.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

namespace FuzzSupport {

void StartQt()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt takes the options it knows out of argv; libFuzzer's own stay untouched
    // on a copy of their own.
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    Q_UNUSED(app);
}

QString ScratchFile(const char *name)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        Fail("no scratch folder");
    return dir.filePath(QString::fromUtf8(name));
}

bool WriteFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size);
}

void Fail(const char *what)
{
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

} // namespace FuzzSupport
