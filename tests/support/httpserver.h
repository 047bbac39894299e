#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

struct HttpRequest
{
    QByteArray method;
    QByteArray target;                    // path and query as sent
    QByteArray path;                      // without the query
    QMap<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    qint64 declaredLength = -1; // Content-Length to announce; -1: the body's size
    int stallBeforeBodyMs = 0;  // sleep after the headers (a stalled server)
    int bytesPerSecond = 0;     // >0: trickle the body at this rate
    bool close = false;         // close the connection after this answer
    // Send the body in chunks without a Content-Length; a declaredLength
    // beyond the body then cuts the answer off before its last chunk.
    bool chunked = false;

    static HttpResponse ok(const QByteArray &body, const QByteArray &contentType);
    static HttpResponse redirect(const QByteArray &location, int status = 302);
    static HttpResponse error(int status);
};

// A small HTTP/1.1 server on 127.0.0.1 with a port the system picks, serving
// from its own threads so that blocking clients on the test's thread work.
// Keeps connections alive like a real server.
// How many answers handlers are busy with at once, and the most so far.
struct Concurrency
{
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    void enter()
    {
        const int n = ++now;
        for (int seen = most; n > seen && !most.compare_exchange_weak(seen, n);) {
        }
    }
    void leave() { --now; }
};

class HttpServer
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;

    HttpServer();
    ~HttpServer();

    bool start();
    void stop();
    quint16 port() const;
    QString url(const QString &path) const; // http://127.0.0.1:{port}{path}

    // Exact path (without the query) first, then the fallback, else 404.
    void route(const QByteArray &path, Handler handler);
    void serve(const QByteArray &path, const QByteArray &body, const QByteArray &contentType);
    void setFallback(Handler handler);

    QList<HttpRequest> requests() const;
    int connectionCount() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
