/*
 * Runs a minimal HTTP/1.1 server for tests on the loopback interface. start() binds a port the
 * system picks and launches an accept thread, which gives each connection its own worker thread.
 * The worker parses requests one after another on the kept-alive socket, logs each one and asks
 * the matching route or the fallback for an HttpResponse. It then writes that answer with whatever
 * stall, trickle, chunking or early close the response asks for. One mutex guards the state shared
 * by the test thread and the workers, and stop() winds everything down in a fixed order.
 */
#include "httpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// Status stays at the default 200; the body's size becomes the Content-Length when the answer is
// written.
HttpResponse HttpResponse::ok(const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse r;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

HttpResponse HttpResponse::redirect(const QByteArray &location, int status)
{
    HttpResponse r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

HttpResponse HttpResponse::error(int status)
{
    HttpResponse r;
    r.status = status;
    r.body = "error " + QByteArray::number(status);
    r.headers.append({QByteArray("Content-Type"), QByteArray("text/plain")});
    return r;
}

// While threads run, mutex guards routes, fallback, requests, workers, connections and the count;
// stopping is an atomic that every loop reads without it.
struct HttpServer::Impl
{
    int listenFd = -1;
    quint16 port = 0;
    std::atomic<bool> stopping{false};
    std::thread acceptThread;
    mutable std::mutex mutex;
    std::vector<std::thread> workers;
    std::vector<int> connections;
    QMap<QByteArray, Handler> routes;
    Handler fallback;
    QList<HttpRequest> requests;
    int connectionCount = 0;

    void acceptLoop();
    void serveConnection(int fd);
    HttpResponse answer(const HttpRequest &request);
    bool sleepUnlessStopping(int ms);
};

namespace {

// Loops because send() may write only part of the data. MSG_NOSIGNAL makes a closed peer return an
// error instead of raising SIGPIPE, and any error or zero return gives false.
bool sendAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

// Sleeps in 10 ms steps so stop() is noticed quickly, returning false as soon as stopping is set;
// a zero wait only reports whether stopping is set.
bool HttpServer::Impl::sleepUnlessStopping(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (stopping)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !stopping;
}

HttpResponse HttpServer::Impl::answer(const HttpRequest &request)
{
    Handler handler;
    {
        // The request is logged and the handler copied under the lock, but the handler runs
        // outside it, so a slow or stalling handler doesn't hold up other connections or the test
        // thread.
        std::lock_guard lock(mutex);
        requests.append(request);
        handler = routes.value(request.path, fallback);
    }
    return handler ? handler(request) : HttpResponse::error(404);
}

void HttpServer::Impl::serveConnection(int fd)
{
    QByteArray buffer;
    char chunk[16384];
    // Each pass serves one request; bytes left in buffer are the start of the next request on the
    // same connection.
    for (;;) {
        qsizetype headerEnd;
        while ((headerEnd = buffer.indexOf("\r\n\r\n")) < 0) {
            pollfd p{fd, POLLIN, 0};
            // The 100 ms timeout lets an idle kept-alive connection notice stop().
            if (::poll(&p, 1, 100) == 0) {
                if (stopping)
                    return;
                continue;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, n);
        }
        // Splitting on \n leaves a trailing \r on each line, which trimmed() removes. For example,
        // "GET /a?b=1 HTTP/1.1" gives method GET, target /a?b=1 and path /a.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        buffer.remove(0, headerEnd + 4);
        HttpRequest request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        request.path = request.target.left(
            request.target.indexOf('?') < 0 ? request.target.size() : request.target.indexOf('?'));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            // Lines without a colon, or starting with one, are skipped; a repeated header name
            // keeps its last value.
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                       lines[i].mid(colon + 1).trimmed());
        }
        // A missing or unparsable Content-Length reads as 0, so no body is consumed.
        const qint64 contentLength = request.header("content-length").toLongLong();
        while (buffer.size() < contentLength) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            buffer.append(chunk, n);
        }
        buffer.remove(0, contentLength);

        const HttpResponse response = answer(request);
        const bool close = response.close || request.header("connection").toLower() == "close";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                          reasonPhrase(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        const qint64 length =
            response.declaredLength >= 0 ? response.declaredLength : response.body.size();
        if (response.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(length) + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        head += "\r\n";
        if (!sendAll(fd, head.constData(), size_t(head.size())))
            return;
        if (request.method != "HEAD") {
            // The headers are already out, so the client sees a response that stalls before its
            // body; stop() during the stall drops the connection.
            if (response.stallBeforeBodyMs > 0 && !sleepUnlessStopping(response.stallBeforeBodyMs))
                return;
            if (response.bytesPerSecond > 0) {
                // Sends one slice per second, with a sleep after each slice including the last. A
                // 10-byte body at 4 bytes per second goes out as 4, 4 and 2 bytes over about three
                // seconds.
                for (qsizetype at = 0; at < response.body.size(); at += response.bytesPerSecond) {
                    const qsizetype n =
                        std::min<qsizetype>(response.bytesPerSecond, response.body.size() - at);
                    if (!sendAll(fd, response.body.constData() + at, size_t(n)) ||
                        !sleepUnlessStopping(1000))
                        return;
                }
            } else if (response.chunked) {
                QByteArray chunks;
                // Uses 4096-byte chunks with hex sizes: a 5000-byte body becomes chunks of 1000
                // and 388, then the terminating 0 chunk.
                for (qsizetype at = 0; at < response.body.size(); at += 4096) {
                    const QByteArray part = response.body.mid(at, 4096);
                    chunks += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
                }
                // The terminator is left off when declaredLength differs from the body's size, and
                // the connection is then closed below.
                if (length == response.body.size())
                    chunks += "0\r\n\r\n";
                if (!sendAll(fd, chunks.constData(), size_t(chunks.size())))
                    return;
            } else if (!sendAll(fd, response.body.constData(), size_t(response.body.size()))) {
                return;
            }
        }
        // A body shorter than announced can only end by closing.
        if (close || length != response.body.size())
            return;
    }
}

void HttpServer::Impl::acceptLoop()
{
    while (!stopping) {
        pollfd p{listenFd, POLLIN, 0};
        // The loop rechecks stopping every 100 ms; timeouts and errors just go round again.
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex);
        ++connectionCount;
        connections.push_back(fd);
        // The worker only shuts the socket down. Its descriptor stays open and listed until stop()
        // closes it, so that number can't be reused while listed.
        workers.emplace_back([this, fd] {
            serveConnection(fd);
            ::shutdown(fd, SHUT_RDWR);
        });
    }
}

HttpServer::HttpServer() : d(std::make_unique<Impl>()) {}

HttpServer::~HttpServer()
{
    stop();
}

bool HttpServer::start()
{
    d->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->listenFd < 0)
        return false;
    int one = 1;
    ::setsockopt(d->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back.
    address.sin_port = 0;
    if (::bind(d->listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(d->listenFd, 128) != 0)
        return false;
    socklen_t size = sizeof address;
    ::getsockname(d->listenFd, reinterpret_cast<sockaddr *>(&address), &size);
    d->port = ntohs(address.sin_port);
    d->acceptThread = std::thread([this] { d->acceptLoop(); });
    return true;
}

void HttpServer::stop()
{
    // Never started or already stopped: there is nothing to do, so the destructor can follow an
    // explicit stop().
    if (d->listenFd < 0)
        return;
    d->stopping = true;
    // Joining the accept thread first means no worker is added after the list is taken below.
    if (d->acceptThread.joinable())
        d->acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(d->mutex);
        // Shutting the sockets down wakes workers blocked in recv() or send().
        for (int fd : d->connections)
            ::shutdown(fd, SHUT_RDWR);
        // Workers are joined outside the lock because each one takes it in answer().
        workers.swap(d->workers);
    }
    for (auto &worker : workers)
        worker.join();
    // Read without the lock, since every worker has been joined and the accept thread is gone.
    for (int fd : d->connections)
        ::close(fd);
    d->connections.clear();
    ::close(d->listenFd);
    d->listenFd = -1;
}

quint16 HttpServer::port() const
{
    return d->port;
}

QString HttpServer::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(path);
}

void HttpServer::route(const QByteArray &path, Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->routes.insert(path, std::move(handler));
}

void HttpServer::serve(const QByteArray &path, const QByteArray &body,
                       const QByteArray &contentType)
{
    route(path,
          [body, contentType](const HttpRequest &) { return HttpResponse::ok(body, contentType); });
}

void HttpServer::setFallback(Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->fallback = std::move(handler);
}

QList<HttpRequest> HttpServer::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->requests;
}

int HttpServer::connectionCount() const
{
    std::lock_guard lock(d->mutex);
    return d->connectionCount;
}

void HttpServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}
