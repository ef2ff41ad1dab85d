#pragma once
// A loopback TCP server that speaks only as much HTTP as a test wants, to
// play a server that misbehaves on purpose: endless headers, bodies that
// inflate without end, redirect loops, connections that stay open.

#include <QByteArray>
#include <QUrl>
#include <functional>
#include <memory>

namespace corvanel::test {

class HostileHttpServer {
public:
    // One request on a connection, seen from the handler's server thread.
    class Exchange {
    public:
        QByteArray method() const;
        QByteArray target() const;  // path and query as sent
        QByteArray head() const;    // the request line and headers
        int connectionNumber() const;  // 1 for the server's first connection
        int requestOnConnection() const;  // 1 for a connection's first request
        // Writes bytes; false once the client has gone or the server stops.
        bool send(const QByteArray& bytes);
        // Whether the server is stopping (the handler should return soon).
        bool stopping() const;
        // Ends the connection with a reset instead of a close once the
        // handler returns false.
        void resetConnection();

    private:
        friend class HostileHttpServer;
        struct State;
        explicit Exchange(State& state) : s_(state) {}
        State& s_;
    };

    // Returns whether the connection stays open for a next request.
    using Handler = std::function<bool(Exchange&)>;

    explicit HostileHttpServer(Handler handler);
    // Closes every connection and waits for the handlers to return.
    ~HostileHttpServer();
    HostileHttpServer(const HostileHttpServer&) = delete;
    HostileHttpServer& operator=(const HostileHttpServer&) = delete;

    int port() const;
    QUrl url(const QByteArray& pathAndQuery) const;
    int connectionCount() const;
    int requestCount() const;

    // A complete response with a Content-Length, keeping the connection open.
    static QByteArray response(int status, const QByteArray& body, const QByteArray& extraHeaders = {});

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace corvanel::test
