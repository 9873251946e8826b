/*
 * Implements the board's socket calls with POSIX sockets and poll. Sockets from ListenLoopback and
 * Accept are non-blocking, so the caller is expected to Wait for readiness, then call Accept,
 * Receive or Send and treat kWouldBlock as a reason to wait again. ConnectLoopback alone leaves
 * its socket blocking. Nothing is kept between calls: a Socket is the file descriptor widened, and
 * its holder must Close it.
 */
#include "board/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// After the socket headers, whose types it uses.
#include "board/loopback_address.h"

namespace ravelin::sim::net {

namespace {

int Fd(Socket socket) {
    return static_cast<int>(socket);
}

void NonBlocking(int fd) {
    // The flags already set are read first and kept; F_SETFL alone would replace them.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

Socket ListenLoopback(int port, int& bound, std::string& problem) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        problem = std::strerror(errno);
        return kNoSocket;
    }
    // SO_REUSEADDR only: a board restarted at once gets its port back, and no other program can
    // bind the same port beside it (SO_REUSEPORT is left off).
    int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    bound = ListenOnLoopback<socklen_t>(fd, port);
    if (bound == 0) {
        // Read before close, which may change errno.
        problem = std::strerror(errno);
        close(fd);
        return kNoSocket;
    }
    NonBlocking(fd);
    return fd;
}

Socket Accept(Socket listening) {
    const int fd = accept(Fd(listening), nullptr, nullptr);
    if (fd < 0) return kNoSocket;
    // On Linux an accepted socket does not inherit O_NONBLOCK from the listening one.
    NonBlocking(fd);
    return fd;
}

Socket ConnectLoopback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return kNoSocket;
    sockaddr_in address = LoopbackAddress(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return kNoSocket;
    }
    return fd;
}

long Receive(Socket socket, char* buffer, std::size_t size) {
    const ssize_t got = recv(Fd(socket), buffer, size, 0);
    if (got >= 0) return static_cast<long>(got);
    // An interrupted call counts as kWouldBlock: nothing was transferred, so the connection is
    // kept and tried again.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kFailed;
}

long Send(Socket socket, const char* data, std::size_t size) {
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE, which by default
    // ends the process.
    const ssize_t sent = send(Fd(socket), data, size, MSG_NOSIGNAL);
    if (sent >= 0) return static_cast<long>(sent);
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? kWouldBlock : kFailed;
}

void ShutdownSend(Socket socket) {
    shutdown(Fd(socket), SHUT_WR);
}

void Close(Socket socket) {
    close(Fd(socket));
}

void Wait(std::vector<Watched>& sockets, int milliseconds) {
    std::vector<pollfd> polled(sockets.size());
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // poll skips a negative descriptor, so a kNoSocket entry comes back neither readable nor
        // writable.
        polled[i].fd = Fd(sockets[i].socket);
        polled[i].events = static_cast<short>((sockets[i].wantRead ? POLLIN : 0) |
                                              (sockets[i].wantWrite ? POLLOUT : 0));
    }
    const int ready = poll(polled.data(), polled.size(), milliseconds);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const short got = ready > 0 ? polled[i].revents : short{0};
        // poll reports POLLHUP and POLLERR even when they were not asked for.
        sockets[i].readable = (got & (POLLIN | POLLHUP | POLLERR)) != 0;
        sockets[i].writable = (got & (POLLOUT | POLLERR)) != 0;
    }
}

}  // namespace ravelin::sim::net
