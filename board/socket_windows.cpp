// select() with room for every connection the server keeps (Windows' default is 64 sockets).
#define FD_SETSIZE 256
#include <winsock2.h>

#include "board/socket.h"

#include "exchange/system_message.h"

// After the socket headers, whose types it uses.
#include "board/loopback_address.h"

namespace ravelin::sim::net {

namespace {

// SOCKET is unsigned: INVALID_SOCKET converts to kNoSocket (-1) and back, so the two types can
// share one failure value.
SOCKET Handle(Socket socket) {
    return static_cast<SOCKET>(socket);
}

bool Started() {
    // The first call runs WSAStartup and later calls return its result, so a failed start is not
    // tried again. Both functions that create a socket check this first.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

void NonBlocking(SOCKET s) {
    u_long yes = 1;
    ioctlsocket(s, FIONBIO, &yes);
}

bool WouldBlock() {
    // Must run straight after the failed call, since another Winsock call may replace the error it
    // reads.
    const int error = WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

}  // namespace

Socket ListenLoopback(int port, int& bound, std::string& problem) {
    if (!Started()) {
        problem = "the sockets library did not start";
        return kNoSocket;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        problem = ravelin::SystemMessage(static_cast<unsigned long>(WSAGetLastError()));
        return kNoSocket;
    }
    // The port to this board alone: no other program can bind it beside the board.
    BOOL yes = TRUE;
    // Has to be set before the bind inside ListenOnLoopback to take effect.
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes), sizeof yes);
    bound = ListenOnLoopback<int>(s, port);
    if (bound == 0) {
        // Taken before closesocket, which may replace the error.
        problem = ravelin::SystemMessage(static_cast<unsigned long>(WSAGetLastError()));
        closesocket(s);
        return kNoSocket;
    }
    NonBlocking(s);
    return static_cast<Socket>(s);
}

Socket Accept(Socket listening) {
    const SOCKET s = accept(Handle(listening), nullptr, nullptr);
    if (s == INVALID_SOCKET) return kNoSocket;
    NonBlocking(s);
    return static_cast<Socket>(s);
}

Socket ConnectLoopback(int port) {
    if (!Started()) return kNoSocket;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return kNoSocket;
    sockaddr_in address = LoopbackAddress(port);
    // The socket is still blocking here, so connect returns only once the connection is made or
    // has failed.
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return kNoSocket;
    }
    return static_cast<Socket>(s);
}

long Receive(Socket socket, char* buffer, std::size_t size) {
    // Winsock takes the length as an int, so `size` must fit in one.
    const int got = recv(Handle(socket), buffer, static_cast<int>(size), 0);
    if (got >= 0) return got;
    return WouldBlock() ? kWouldBlock : kFailed;
}

long Send(Socket socket, const char* data, std::size_t size) {
    const int sent = send(Handle(socket), data, static_cast<int>(size), 0);
    if (sent >= 0) return sent;
    return WouldBlock() ? kWouldBlock : kFailed;
}

void ShutdownSend(Socket socket) {
    // Ends one direction only: the socket can still receive and still needs Close.
    shutdown(Handle(socket), SD_SEND);
}

void Close(Socket socket) {
    closesocket(Handle(socket));
}

void Wait(std::vector<Watched>& sockets, int milliseconds) {
    fd_set reads;
    fd_set writes;
    fd_set errors;
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_ZERO(&errors);
    for (const Watched& w : sockets) {
        // FD_SET and FD_ISSET need a real socket, so an entry without one is skipped in both loops
        // and keeps the flags it came with.
        if (w.socket == kNoSocket) continue;
        if (w.wantRead) FD_SET(Handle(w.socket), &reads);
        if (w.wantWrite) FD_SET(Handle(w.socket), &writes);
        // Errors are watched whatever the caller wants, so an entry with neither flag set can
        // still wake the wait.
        FD_SET(Handle(w.socket), &errors);
    }
    // Whole seconds and the rest in microseconds: 1500 ms gives 1 s and 500000 us.
    timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
    // select on Windows fails at once when it has no socket to watch, so an empty list sleeps
    // instead; otherwise a caller's loop would spin. The first argument is ignored on Windows.
    const int ready = sockets.empty() ? (Sleep(static_cast<DWORD>(milliseconds)), 0)
                                      : select(0, &reads, &writes, &errors, &timeout);
    for (Watched& w : sockets) {
        if (w.socket == kNoSocket) continue;
        // The sets are read only when select reports a ready socket: after a failure they may
        // still hold the sockets put in above, which would then look ready.
        const bool failed = ready > 0 && FD_ISSET(Handle(w.socket), &errors);
        // An error marks the socket both readable and writable, so whichever call the caller makes
        // next collects it.
        w.readable = ready > 0 && (FD_ISSET(Handle(w.socket), &reads) || failed);
        w.writable = ready > 0 && (FD_ISSET(Handle(w.socket), &writes) || failed);
    }
}

}  // namespace ravelin::sim::net
