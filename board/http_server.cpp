/*
 * Runs a small HTTP/1 server on non-blocking sockets, with one loop in Serve that handles every
 * connection in turn. A connection starts by collecting its request in Read, which parses it,
 * calls the handler and passes the answer to Respond. An ordinary answer is followed by a short
 * closing phase; a stream stays open, and Serve asks the source for its next event each time the
 * last one is fully sent. Close only marks an entry as socketless, and Serve drops such entries
 * once per round. Listen has to succeed before Serve is called.
 */
#include "board/http_server.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>

namespace ravelin::sim {

namespace {

using Clock = std::chrono::steady_clock;

// What a connection may send beyond its request before it is closed.
constexpr std::size_t kMostDropped = 64 * 1024;

// The cast is needed because a count of fractional seconds does not convert implicitly to the
// clock's own duration; what is finer than a clock tick is cut off.
Clock::duration Seconds(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Content Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
    }
    // A handler may choose a status that is not listed; the status line still gets a phrase, and
    // clients go by the number.
    return "Status";
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for a negative char, which a byte
    // above 127 is where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    // Inner blanks stay: for " a b " the start is 1 and the last character is at 3, so 3
    // characters are kept.
    return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

// The rule for methods and header names: at least one character, all printable ASCII, with no
// blank and no separator.
bool IsToken(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > 32 && u < 127 &&
               std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
    });
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in a single pass, so a decoded character is not decoded again: "%2541" gives "%41", not
// "A". "%2F" gives 2 * 16 + 15 = 47, a slash. A percent sign without two hex digits after it is
// kept as it stands.
std::string FormDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// Splits on the raw '&' and '=' first and decodes afterwards, so an escaped separator stays in its
// value: "a=1%262" gives "1&2" for a. The first match wins. A name without '=' counts as present
// and empty; nullopt means absent.
std::optional<std::string> FormField(const std::string& form, const std::string& name) {
    for (std::size_t start = 0; start <= form.size();) {
        std::size_t end = form.find('&', start);
        if (end == std::string::npos) end = form.size();
        const std::string pair = form.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (FormDecode(pair.substr(0, equals)) == name)
            return equals == std::string::npos ? "" : FormDecode(pair.substr(equals + 1));
        // With "action=a&callsign=b" the first pair ends at 8 and the next starts at 9; that one
        // ends at 19, the size, so start becomes 20 and the loop ends.
        start = end + 1;
    }
    return std::nullopt;
}

// The request's head parsed into `request`; the status that refuses it, or 0.
int ParseHead(const std::string& head, const HttpLimits& limits, HttpRequest& request,
              std::size_t& bodyLength, std::string& problem) {
    std::vector<std::string> lines;
    // The head comes without its closing blank line, so the last line has no line break and runs
    // to the end of the text. An empty head gives no lines and is refused below as having no
    // spaces.
    for (std::size_t start = 0; start < head.size();) {
        std::size_t end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        lines.push_back(head.substr(start, end - start));
        start = end + 2;
    }
    const std::string& first = lines.empty() ? std::string() : lines.front();
    const std::size_t space1 = first.find(' ');
    // A missing first space is passed on as npos, so the one test below covers both spaces.
    const std::size_t space2 = space1 == std::string::npos ? space1 : first.find(' ', space1 + 1);
    if (space2 == std::string::npos) {
        problem = "not an HTTP request";
        return 400;
    }
    request.method = first.substr(0, space1);
    const std::string target = first.substr(space1 + 1, space2 - space1 - 1);
    const std::string version = first.substr(space2 + 1);
    // The version is everything after the second space, so a target holding a blank is refused
    // here: "GET /a b HTTP/1.1" yields the version "b HTTP/1.1".
    if (!IsToken(request.method) || target.empty() || target[0] != '/' ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        problem = "not an HTTP/1 request";
        return 400;
    }
    // The path is kept as sent, without percent decoding; the query is decoded later, field by
    // field, in Param.
    const std::size_t question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);

    // There is at least the request line by now, so the subtraction cannot wrap below zero.
    if (lines.size() - 1 > limits.headerCount) {
        problem = "too many headers";
        return 431;
    }
    std::optional<std::size_t> length;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t colon = lines[i].find(':');
        const std::string name =
            colon == std::string::npos ? std::string() : lines[i].substr(0, colon);
        // A line without a colon has an empty name and fails here, so colon + 1 below is a real
        // position. A blank before the colon and a folded line starting with a blank fail too.
        if (!IsToken(name)) {
            problem = "a header that is not one";
            return 400;
        }
        std::string value = Trim(lines[i].substr(colon + 1));
        // A field value holds no control character but the tab (a NUL, a bare CR or LF would
        // read as the end of the value to one program and not to another).
        if (std::any_of(value.begin(), value.end(), [](char c) {
                const auto u = static_cast<unsigned char>(c);
                return (u < 0x20 && u != '\t') || u == 0x7f;
            })) {
            problem = "a header holding a control character";
            return 400;
        }
        const std::string key = Lower(name);
        // Two Host headers make the request's target ambiguous: HTTP/1.1 refuses them.
        if (key == "host" && request.Header("host")) {
            problem = "two Host headers";
            return 400;
        }
        request.headers.emplace_back(key, value);
        // The end of the body is found by Content-Length alone. A chunked body would have its end
        // elsewhere, so it is refused whatever length is also given.
        if (key == "transfer-encoding") {
            problem = "a request body needs a Content-Length";
            return 501;
        }
        if (key == "content-length") {
            // The order of the tests matters: std::stoul sees only 1 to 9 digits, so it can
            // neither throw nor overflow, 999999999 fitting in 32 bits. A repeated header passes
            // if its number is the same, as with "12" and "012".
            if (value.empty() || value.size() > 9 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; }) ||
                (length && *length != std::stoul(value))) {
                problem = "a bad Content-Length";
                return 400;
            }
            length = std::stoul(value);
        }
    }
    // Without a Content-Length the body is empty. The limit is checked on the declared length, so
    // an oversized body is refused before it arrives.
    bodyLength = length.value_or(0);
    if (bodyLength > limits.bodyBytes) {
        problem = "the request body is too large";
        return 413;
    }
    return 0;
}

}  // namespace

// Names are stored in lower case by ParseHead and compared exactly, so the caller must ask in
// lower case. The first of several equal headers is returned.
std::optional<std::string> HttpRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

// The query takes precedence over the body, even when its value is empty. An absent field and an
// empty one both come back as "".
std::string HttpRequest::Param(const std::string& name) const {
    if (auto value = FormField(query, name)) return *value;
    const std::string type = Lower(Header("content-type").value_or(""));
    // A prefix match, so that a parameter such as "; charset=UTF-8" after the type does not hide
    // the form.
    if (type.rfind("application/x-www-form-urlencoded", 0) == 0)
        if (auto value = FormField(body, name)) return *value;
    return "";
}

HttpServer::HttpServer(HttpLimits limits, std::vector<std::pair<std::string, std::string>> headers)
    : m_limits(limits), m_headers(std::move(headers)) {}

HttpServer::~HttpServer() {
    for (Connection& c : m_connections) Close(c);
    // The listening socket is closed here and not at the end of Serve, so the port stays bound as
    // long as the object lives.
    if (m_listening != net::kNoSocket) net::Close(m_listening);
}

bool HttpServer::Listen(int port) {
    std::string problem;
    int bound = 0;
    m_listening = net::ListenLoopback(port, bound, problem);
    if (m_listening == net::kNoSocket) return false;
    m_port = bound;
    return true;
}

// May be called twice: the second call finds no socket, so the stream count drops once per stream.
// The entry stays in the list, because callers may be looping over it or still hold a reference to
// it.
void HttpServer::Close(Connection& c) {
    if (c.socket == net::kNoSocket) return;
    net::Close(c.socket);
    c.socket = net::kNoSocket;
    if (c.phase == Connection::Phase::kStreaming) --m_openStreams;
}

void HttpServer::AcceptAll(Clock::time_point now) {
    for (int accepted = 0; accepted < 64; ++accepted) {
        const net::Socket socket = net::Accept(m_listening);
        if (socket == net::kNoSocket) return;
        // New connections are appended, so the first match is the oldest. Any phase but streaming
        // qualifies, and if all are streams the new connection is closed instead.
        if (m_connections.size() >= m_limits.connections) {
            // The oldest connection that has not finished its request makes room; streams stay.
            auto oldest = std::find_if(
                m_connections.begin(), m_connections.end(),
                [](const Connection& c) { return c.phase != Connection::Phase::kStreaming; });
            if (oldest == m_connections.end()) {
                net::Close(socket);
                continue;
            }
            Close(*oldest);
            m_connections.erase(oldest);
        }
        Connection c;
        c.socket = socket;
        c.opened = now;
        c.deadline = now + Seconds(m_limits.requestSeconds);
        c.lastWrite = now;
        m_connections.push_back(std::move(c));
    }
}

void HttpServer::MakeRoomForStream() {
    if (m_openStreams < m_limits.streams) return;
    // The oldest stream with nothing waiting to be sent, else the oldest stream.
    Connection* oldest = nullptr;
    for (Connection& c : m_connections) {
        if (c.phase != Connection::Phase::kStreaming || c.socket == net::kNoSocket) continue;
        // An empty buffer means that this client has taken everything so far, so closing it cuts
        // no event in half.
        if (c.out.size() == c.outSent) {
            oldest = &c;
            break;
        }
        if (!oldest) oldest = &c;
    }
    if (oldest) Close(*oldest);
}

void HttpServer::Respond(Connection& c, const HttpResponse& response, bool headOnly,
                         Clock::time_point now) {
    std::string out =
        "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n";
    for (const auto& [name, value] : m_headers) out += name + ": " + value + "\r\n";
    if (!response.contentType.empty()) out += "Content-Type: " + response.contentType + "\r\n";
    // For HEAD the length is still that of the body left out below. A stream has no known length;
    // its end is the closing of the connection.
    if (!response.stream) out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!headOnly) out += response.body;
    // The request is finished with, so its memory is released instead of being held for the life
    // of a stream. Bytes after the body go as well: one connection carries one request.
    c.in.clear();
    c.in.shrink_to_fit();
    c.out = std::move(out);
    c.outSent = 0;
    c.deadline = now + Seconds(m_limits.responseSeconds);
    c.lastWrite = now;
    if (response.stream && !headOnly) {
        // Room is made before this connection counts as a stream; otherwise it could be picked for
        // closing itself.
        MakeRoomForStream();
        c.phase = Connection::Phase::kStreaming;
        ++m_openStreams;
    } else {
        c.phase = Connection::Phase::kResponding;
    }
    // Tries to send at once, without waiting for the next round. The connection may be closed on
    // return.
    Write(c, now);
}

void HttpServer::Refuse(Connection& c, int status, const std::string& problem,
                        Clock::time_point now) {
    Respond(c, {status, "text/plain; charset=utf-8", problem + "\n", false}, false, now);
}

void HttpServer::Write(Connection& c, Clock::time_point now) {
    while (c.socket != net::kNoSocket && c.outSent < c.out.size()) {
        const long sent = net::Send(c.socket, c.out.data() + c.outSent, c.out.size() - c.outSent);
        // The socket is full: outSent keeps the position, and Serve calls again when there is
        // room. The deadline is not moved by partial progress.
        if (sent == net::kWouldBlock) return;
        if (sent == net::kFailed || sent == 0) return Close(c);
        c.outSent += static_cast<std::size_t>(sent);
    }
    if (c.socket == net::kNoSocket) return;
    c.out.clear();
    c.out.shrink_to_fit();
    c.outSent = 0;
    c.lastWrite = now;
    if (c.phase == Connection::Phase::kResponding) {
        // Sent whole: the peer reads the end, and its own close ends the connection.
        net::ShutdownSend(c.socket);
        // Closing a socket with unread input can reset the connection and lose the answer on its
        // way, so the peer gets one second in which Read still drains what it sends.
        c.phase = Connection::Phase::kClosing;
        c.deadline = now + Seconds(1);
    }
}

void HttpServer::Read(Connection& c, const Handler& handler, Clock::time_point now) {
    char buffer[16 * 1024];
    if (c.phase != Connection::Phase::kRequest) {
        // A live stream or a closing connection: what the peer sends is dropped, up to a bound;
        // its end closes.
        const long got = net::Receive(c.socket, buffer, sizeof buffer);
        if (got > 0) c.dropped += static_cast<std::size_t>(got);
        if (got == 0 || got == net::kFailed || c.dropped > kMostDropped) Close(c);
        return;
    }
    const std::size_t most = m_limits.headBytes + m_limits.bodyBytes + 4;
    if (c.in.size() >= most) return Refuse(c, 413, "the request is too large", now);
    const std::size_t room = most - c.in.size();
    const long got = net::Receive(c.socket, buffer, std::min(room, sizeof buffer));
    if (got == net::kWouldBlock) return;
    if (got == 0 || got == net::kFailed) return Close(c);
    // The blank line may be split between two reads, so the search steps back three bytes: with
    // 100 bytes ending in "\r\n\r" and then "\n" arriving, it starts at 97 and finds the end
    // there.
    const std::size_t searchFrom = c.in.size() < 3 ? 0 : c.in.size() - 3;
    c.in.append(buffer, static_cast<std::size_t>(got));

    if (c.headEnd == std::string::npos) c.headEnd = c.in.find("\r\n\r\n", searchFrom);
    const std::size_t end = c.headEnd;
    // The limit includes the four closing bytes: with a limit of 100, a head ending at 96 passes
    // and one at 97 is refused. With no end found yet, reading goes on until the limit is passed.
    if (end == std::string::npos || end + 4 > m_limits.headBytes) {
        if (c.in.size() > m_limits.headBytes || end != std::string::npos)
            Refuse(c, 431, "the request's head is too large", now);
        return;
    }
    HttpRequest request;
    std::size_t bodyLength = 0;
    std::string problem;
    if (int status = ParseHead(c.in.substr(0, end), m_limits, request, bodyLength, problem))
        return Refuse(c, status, problem, now);
    // The next read parses the head afresh into a new request, so nothing half-filled is carried
    // over.
    if (c.in.size() < end + 4 + bodyLength) return;  // the body is still coming
    request.body = c.in.substr(end + 4, bodyLength);
    const bool head = request.method == "HEAD";
    // The handler sees a plain GET; Respond then leaves the body out.
    if (head) request.method = "GET";
    HttpResponse response;
    // The handler runs inside the loop, so other connections wait until it returns. An exception
    // caught here costs one request its answer instead of ending Serve.
    try {
        response = handler(request);
    } catch (const std::exception& e) {
        response = {500, "text/plain; charset=utf-8", std::string(e.what()) + "\n", false};
    }
    Respond(c, response, head, now);
}

void HttpServer::Serve(const Handler& handler, const StreamSource& source) {
    std::vector<net::Watched> watched;
    while (!m_stopping) {
        Clock::time_point now = Clock::now();
        for (Connection& c : m_connections) {
            // A stream gets its next event only after the last one is sent whole, so a slow client
            // does not pile up events in memory.
            if (c.phase != Connection::Phase::kStreaming || c.outSent < c.out.size()) continue;
            if (std::optional<std::string> event = source(c.streamSent)) {
                c.out = std::move(*event);
            } else if (now - c.lastWrite >= Seconds(m_limits.keepAliveSeconds)) {
                // A line starting with a colon is a comment in Server-Sent Events, which the
                // browser ignores; sending it also reveals a connection that has died.
                c.out = ": still here\n\n";
            } else {
                continue;
            }
            c.outSent = 0;
            c.deadline = now + Seconds(m_limits.responseSeconds);
            Write(c, now);
        }

        watched.clear();
        watched.push_back({m_listening, true, false});
        // Entries closed just above are added too, which keeps the positions in watched in step
        // with the list. A responding connection is not watched for input until its answer is out.
        for (const Connection& c : m_connections)
            watched.push_back(
                {c.socket, c.phase != Connection::Phase::kResponding, c.outSent < c.out.size()});
        net::Wait(watched, 50);
        now = Clock::now();

        // Position 0 is the listening socket. The list keeps its length in this loop, and the
        // socket is tested before each step because Read can close this connection or, to make
        // room for a stream, another one.
        std::size_t i = 1;
        for (Connection& c : m_connections) {
            const net::Watched& w = watched[i++];
            if (c.socket != net::kNoSocket && w.readable) Read(c, handler, now);
            if (c.socket != net::kNoSocket && w.writable) Write(c, now);
            // An idle stream has no deadline. A request has one for its whole arrival, set on
            // accepting and not extended by each read.
            const bool waiting =
                c.phase != Connection::Phase::kStreaming || c.outSent < c.out.size();
            if (c.socket != net::kNoSocket && waiting && now > c.deadline) {
                if (c.phase == Connection::Phase::kRequest && !c.in.empty())
                    Refuse(c, 408, "the request did not arrive in time", now);
                else
                    Close(c);
            }
        }
        // Closed entries go before new connections are accepted, so they do not count towards the
        // connection limit. Accepting comes last because it changes the list that watched was
        // built from.
        m_connections.remove_if([](const Connection& c) { return c.socket == net::kNoSocket; });
        if (watched[0].readable) AcceptAll(now);
    }
    for (Connection& c : m_connections) Close(c);
    m_connections.clear();
}

}  // namespace ravelin::sim
