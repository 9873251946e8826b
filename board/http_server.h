// A small HTTP/1.1 server on 127.0.0.1 for the board: one thread, non-blocking sockets, one
// request per connection, and live streams (Server-Sent Events) that stay open. Every connection
// is bounded in memory and time, so no client can hold the server or grow it.
#pragma once

#include "board/socket.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravelin::sim {

struct HttpLimits {
    std::size_t headBytes = 8 * 1024;  // the request line and the headers
    std::size_t headerCount = 64;
    std::size_t bodyBytes = 16 * 1024;
    double requestSeconds = 5;     // for the whole request to arrive
    double responseSeconds = 10;   // for a response, or a stream's event, to be taken whole
    std::size_t connections = 64;  // open at once: the oldest unfinished request makes room
    std::size_t streams = 8;       // live streams at once: the oldest makes room
    double keepAliveSeconds = 15;  // a comment on an idle stream, which also finds a gone peer
};

struct HttpRequest {
    std::string method;
    std::string path;                                          // without the query
    std::string query;                                         // after '?', as sent
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    // The header's value; nullopt when absent. `name` in lower case.
    std::optional<std::string> Header(const std::string& name) const;
    // The decoded value of a form field, from the query or an url-encoded body; "" when absent.
    std::string Param(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    bool stream = false;  // a live stream: the body is sent, then what the stream source gives
};

class HttpServer {
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;
    // The next event for a stream that has sent `sent` (0 at first): its text, with `sent`
    // moved on; nullopt when there is nothing new.
    using StreamSource = std::function<std::optional<std::string>(std::uint64_t& sent)>;

    HttpServer(HttpLimits limits, std::vector<std::pair<std::string, std::string>> headers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // 127.0.0.1 at the port (0: a free one); false when it cannot be had.
    bool Listen(int port);
    int Port() const { return m_port; }
    // Serves until Stop(), on the calling thread.
    void Serve(const Handler& handler, const StreamSource& source);
    // From any thread.
    void Stop() { m_stopping = true; }

    std::size_t OpenStreams() const { return m_openStreams.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        net::Socket socket;
        Clock::time_point opened;
        Clock::time_point deadline;  // for the request, then for the response to be taken
        std::string in;
        std::size_t headEnd = std::string::npos;  // where "\r\n\r\n" ends the head, once found
        std::string out;
        std::size_t outSent = 0;
        std::size_t dropped = 0;  // bytes received after the request, thrown away
        enum class Phase { kRequest, kResponding, kStreaming, kClosing } phase = Phase::kRequest;
        std::uint64_t streamSent = 0;
        Clock::time_point lastWrite;
    };

    void AcceptAll(Clock::time_point now);
    void Read(Connection& c, const Handler& handler, Clock::time_point now);
    void Respond(Connection& c, const HttpResponse& response, bool headOnly, Clock::time_point now);
    void Refuse(Connection& c, int status, const std::string& problem, Clock::time_point now);
    void Write(Connection& c, Clock::time_point now);
    void Close(Connection& c);
    void MakeRoomForStream();

    HttpLimits m_limits;
    std::vector<std::pair<std::string, std::string>> m_headers;
    net::Socket m_listening = net::kNoSocket;
    int m_port = -1;
    std::list<Connection> m_connections;  // oldest first
    std::atomic<std::size_t> m_openStreams{0};
    std::atomic<bool> m_stopping{false};
};

}  // namespace ravelin::sim
