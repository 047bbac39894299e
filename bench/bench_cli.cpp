// The command line as a script runs it, the built program in a process of
// its own, against the tools a user would pick instead:
// - collect --compress --backup of a page of 48 photos of 1600x1200 from a
//   far server (every answer, the page's too, comes 250 ms late), the whole
//   command with the engine's start and the page's load, against aria2c -j 8
//   for the same list followed by a djpeg | cjpeg loop;
// - the engine's start to the page listed (collect --list) from a near
//   server;
// - compress --backup of a folder of 12-megapixel photos against the same
//   loop, one photo after the other.
// The rounds take every side in turn, and each ratio is the median of the
// rounds' own, so a drift of the machine's speed hits every side alike.

#include "benchsupport.h"
#include "httpserver.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace Bench;

constexpr int Rounds = 5;

// The program is copied beside the run's files: its log goes there.
QString program(const QString &root)
{
    const QString copy = root + QStringLiteral("gleanfold");
    QFile::copy(QStringLiteral(GLEANFOLD_PROGRAM), copy);
    return copy;
}

// A page of the photos' img elements, and the photos; the list of their
// addresses for aria2c is written to listFile.
QString servePage(HttpServer &server, const QList<QByteArray> &bodies, bool late,
                  const QString &listFile)
{
    auto answer = [late](const HttpResponse &response) {
        return [late, response](const HttpRequest &) {
            if (late)
                std::this_thread::sleep_for(FarDelay);
            return response;
        };
    };
    QByteArray page = "<html><body>";
    QByteArray list;
    for (int i = 0; i < FarPictures; ++i) {
        const QByteArray name = "p" + QByteArray::number(100 + i) + ".jpg";
        server.route("/far/" + name,
                     answer(HttpResponse::ok(bodies[i % bodies.size()], "image/jpeg")));
        page += "<img src='" + name + "' width='160'>";
        list += server.url(QStringLiteral("/far/") + QString::fromLatin1(name)).toUtf8() + '\n';
    }
    page += "</body></html>";
    server.route("/far/page.html", answer(HttpResponse::ok(page, "text/html")));
    if (!listFile.isEmpty()) {
        QFile file(listFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(list);
    }
    return server.url(QStringLiteral("/far/page.html"));
}

void far(const QString &root, const QString &gleanfold, const QList<QByteArray> &bodies)
{
    HttpServer server;
    if (!server.start())
        return;
    const QString listFile = root + QStringLiteral("far.txt");
    const QString page = servePage(server, bodies, true, listFile);
    std::printf("far server: a page of %d photos of 1600x1200 (%.1f MB), each answer %lld ms "
                "late\n",
                FarPictures, bodies.first().size() * FarPictures / 1048576.0,
                static_cast<long long>(FarDelay.count()));

    bool ok = true;
    const FarFigures figures = farRounds(root, listFile, Rounds, [&](const QString &store) {
        return timed(
            [&] {
                return run(gleanfold,
                           {QStringLiteral("collect"), QStringLiteral("--compress"),
                            QStringLiteral("--backup"), QStringLiteral("-o"), store, page});
            },
            &ok);
    });
    std::printf("  gleanfold collect --compress --backup: %.2f s median\n", figures.ours);
    std::printf("  aria2c -j 8 -i: %.2f s, then djpeg | cjpeg loop: %.2f s; together %.2f s\n",
                figures.aria, figures.loop, figures.tools);
    std::printf("  ratio collect / (aria2c + loop): %.2fx (goal: at most 1.2)%s\n", figures.toTools,
                ok && figures.ok ? "" : "  (A RUN FAILED)");
}

void listed(const QString &gleanfold, const QList<QByteArray> &bodies)
{
    HttpServer server;
    if (!server.start())
        return;
    const QString page = servePage(server, bodies, false, QString());
    std::printf("near server: the same page, listed\n");
    QList<double> times;
    bool ok = true;
    for (int round = 0; round < Rounds; ++round)
        times.append(timed(
            [&] {
                return run(gleanfold, {QStringLiteral("collect"), QStringLiteral("--list"), page});
            },
            &ok));
    std::printf("  gleanfold collect --list, engine start to page listed: %.2f s median (goal: "
                "at most 1.5 s)%s\n",
                median(times), ok ? "" : "  (A RUN FAILED)");
}

void local(const QString &root, const QString &gleanfold)
{
    const QString photos = root + QStringLiteral("photos/");
    bool ok = true;
    const LocalFigures figures = localRounds(root, LocalPhotos, Rounds, [&](const QStringList &) {
        return timed(
            [&] {
                return run(gleanfold,
                           {QStringLiteral("compress"), QStringLiteral("--backup"), photos});
            },
            &ok);
    });
    std::printf("  gleanfold compress --backup: %.2f s median; djpeg | cjpeg loop: %.2f s median\n",
                figures.ours, figures.loop);
    std::printf("  ratio compress / loop: %.2fx (goal: at most 0.6 on 2 cores; %d here)%s\n",
                figures.ratio, QThread::idealThreadCount(),
                ok && figures.ok ? "" : "  (A RUN FAILED)");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (!toolsInstalled(
            {QStringLiteral("aria2c"), QStringLiteral("djpeg"), QStringLiteral("cjpeg")}))
        return 0;
    QTemporaryDir dir;
    const QString root = dir.path() + QLatin1Char('/');
    const QString gleanfold = program(root);
    QList<QByteArray> bodies;
    for (quint32 i = 0; i < 6; ++i)
        bodies.append(photo(1600, 1200, i + 1));
    const QStringList arguments = QCoreApplication::arguments();
    const bool only = arguments.size() > 1;
    if (!only || arguments.contains(QStringLiteral("--far")))
        far(root, gleanfold, bodies);
    if (!only || arguments.contains(QStringLiteral("--list")))
        listed(gleanfold, bodies);
    if (!only || arguments.contains(QStringLiteral("--local")))
        local(root, gleanfold);
    return 0;
}
