// 127.0.0.1 at a port, and a listening socket bound to it, for both platforms' socket files:
// include it after their socket headers.
#pragma once

namespace ravelin::sim::net {

inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Binds the socket to 127.0.0.1 at the port (0: a free one) and listens: the port it has, or 0.
template <typename Length, typename Handle>
int ListenOnLoopback(Handle socket, int port) {
    sockaddr_in address = LoopbackAddress(port);
    if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(socket, 64) != 0)
        return 0;
    Length length = sizeof address;
    getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

}  // namespace ravelin::sim::net
