/*
 * Runs a small scripted HTTP server on raw POSIX sockets. One thread accepts connections and
 * starts a worker thread for each, which cuts request heads out of the byte stream and hands them
 * to the test's handler until that returns false. The handler writes its answer as raw bytes, so
 * nothing here checks that they form valid HTTP. Polls wait at most 50 ms, which brings the loops
 * back to the shared stop flag that the destructor sets before it joins the threads.
 */
#include "support/HostileHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace corvanel::test {

// Lives on the stack of serve() for the whole connection: the head is overwritten by each request,
// while the counter and the reset flag carry over. An Exchange holds only a reference to it, so a
// handler must not keep one after it returns.
struct HostileHttpServer::Exchange::State {
    int fd = -1;
    const std::atomic<bool>* stop = nullptr;
    QByteArray head;
    int connection = 0;
    int request = 0;
    bool reset = false;
};

QByteArray HostileHttpServer::Exchange::head() const { return s_.head; }

QByteArray HostileHttpServer::Exchange::method() const {
    return s_.head.left(s_.head.indexOf(' '));
}

// Takes what lies between the first two spaces. For "GET /a?b=1 HTTP/1.1" these are at 3 and 10,
// so mid(4, 6) gives "/a?b=1"; with fewer than two spaces the result is empty.
QByteArray HostileHttpServer::Exchange::target() const {
    const qsizetype a = s_.head.indexOf(' ');
    const qsizetype b = s_.head.indexOf(' ', a + 1);
    return a < 0 || b < 0 ? QByteArray() : s_.head.mid(a + 1, b - a - 1);
}

int HostileHttpServer::Exchange::connectionNumber() const { return s_.connection; }
int HostileHttpServer::Exchange::requestOnConnection() const { return s_.request; }
bool HostileHttpServer::Exchange::stopping() const { return s_.stop->load(); }
void HostileHttpServer::Exchange::resetConnection() { s_.reset = true; }

bool HostileHttpServer::Exchange::send(const QByteArray& bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        if (s_.stop->load())
            return false;
        pollfd p{s_.fd, POLLOUT, 0};
        // A timeout is no failure: a slow client only sends the loop round to read the stop flag
        // again.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        if (p.revents & (POLLERR | POLLHUP))
            return false;
        // The kernel may take fewer bytes than offered, hence the running offset. Without
        // MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE and end the test
        // process.
        const ssize_t n = ::send(s_.fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

// The workers call the one handler without a lock, possibly several at a time, so a handler must
// guard what it shares between connections. The mutex covers only the list of workers.
struct HostileHttpServer::Impl {
    Handler handler;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::atomic<int> requests{0};
    std::thread acceptor;
    std::mutex mutex;
    std::list<std::thread> workers;

    // Reads a request head; false when the client closes or the server stops.
    bool readHead(int fd, QByteArray& buffer, QByteArray& head) {
        for (;;) {
            // The buffer outlives the call, so a second request that arrived together with the
            // first is found here without another recv.
            const qsizetype end = buffer.indexOf("\r\n\r\n");
            if (end >= 0) {
                head = buffer.left(end);
                buffer.remove(0, end + 4);  // requests here carry no body
                return true;
            }
            if (stop.load())
                return false;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, n);
        }
    }

    void serve(int fd, int number) {
        Exchange::State state;
        state.fd = fd;
        state.stop = &stop;
        state.connection = number;
        QByteArray buffer;
        while (readHead(fd, buffer, state.head)) {
            ++state.request;
            ++requests;
            Exchange exchange(state);
            if (!handler(exchange))
                break;
        }
        if (state.reset) {
            // No FIN: closing with a zero linger sends RST.
            const linger abortive{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
        } else {
            ::shutdown(fd, SHUT_RDWR);
        }
        ::close(fd);
    }

    void acceptLoop() {
        while (!stop.load()) {
            pollfd p{listenFd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int fd = ::accept(listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;
            // Counted before the worker starts, so a handler already finds its own connection in
            // connectionCount().
            const int number = ++connections;
            std::lock_guard lock(mutex);
            workers.emplace_back([this, fd, number] { serve(fd, number); });
        }
    }
};

HostileHttpServer::HostileHttpServer(Handler handler) : d_(std::make_unique<Impl>()) {
    d_->handler = std::move(handler);
    d_->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(d_->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(d_->listenFd, 16) == 0 &&
        ::getsockname(d_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        d_->port = ntohs(address.sin_port);
    // Started last, because the thread reads the handler and the listening socket without a lock.
    d_->acceptor = std::thread([this] { d_->acceptLoop(); });
}

HostileHttpServer::~HostileHttpServer() {
    d_->stop.store(true);
    // The acceptor goes first: once it has ended, no worker can be added to the list joined below.
    d_->acceptor.join();
    std::lock_guard lock(d_->mutex);
    for (std::thread& t : d_->workers)
        t.join();
    ::close(d_->listenFd);
}

int HostileHttpServer::port() const { return d_->port; }

QUrl HostileHttpServer::url(const QByteArray& pathAndQuery) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d_->port) + QString::fromLatin1(pathAndQuery));
}

int HostileHttpServer::connectionCount() const { return d_->connections.load(); }
int HostileHttpServer::requestCount() const { return d_->requests.load(); }

// Each extra header must bring its own line end, as in "X-A: 1\r\n", because the blank line that
// closes the head follows directly.
QByteArray HostileHttpServer::response(int status, const QByteArray& body, const QByteArray& extraHeaders) {
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

}  // namespace corvanel::test
