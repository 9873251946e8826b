// The few socket calls that the board's server makes, on loopback TCP, non-blocking. One file per
// platform implements them (socket_posix.cpp, socket_windows.cpp), chosen by CMake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravelin::sim::net {

using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// A listening socket on 127.0.0.1 at the port (0: a free one), the port it has in `bound`;
// kNoSocket and the system's reason in `problem` when it cannot be had.
Socket ListenLoopback(int port, int& bound, std::string& problem);

// A connection waiting on the listening socket, non-blocking; kNoSocket when none waits.
Socket Accept(Socket listening);

// A blocking connection to 127.0.0.1 at the port, for tests and tools; kNoSocket when refused.
Socket ConnectLoopback(int port);

inline constexpr long kWouldBlock = -1;
inline constexpr long kFailed = -2;
// Bytes received (0: the peer closed), kWouldBlock or kFailed.
long Receive(Socket socket, char* buffer, std::size_t size);
// Bytes sent, kWouldBlock or kFailed (the peer is gone).
long Send(Socket socket, const char* data, std::size_t size);

// No more sending: the peer reads the end of the data.
void ShutdownSend(Socket socket);
void Close(Socket socket);

struct Watched {
    Socket socket = kNoSocket;
    bool wantRead = false;
    bool wantWrite = false;
    bool readable = false;  // data, the peer's end, or an error to collect with Receive
    bool writable = false;
};
// Waits up to `milliseconds` for one of the sockets to be ready; fills in readable and writable.
void Wait(std::vector<Watched>& sockets, int milliseconds);

}  // namespace ravelin::sim::net
