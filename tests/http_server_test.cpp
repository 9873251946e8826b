// The board's HTTP server against clients that misbehave: floods of headers, requests that never
// finish, pages that go away, more live pages than it has room for.

#include "board/http_server.h"
#include "board/socket.h"

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using ravelin::sim::HttpLimits;
using ravelin::sim::HttpRequest;
using ravelin::sim::HttpResponse;
using ravelin::sim::HttpServer;
namespace net = ravelin::sim::net;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A connection of the test's own; closed at the end.
struct Peer {
    net::Socket socket = net::kNoSocket;
    std::string received;
    bool closed = false;  // the server ended the connection

    explicit Peer(int port) : socket(net::ConnectLoopback(port)) {}
    // Closing here, and not in the tests, is what lets a test drop a page simply by erasing its
    // Peer. The check covers a connection that never came about.
    ~Peer() {
        if (socket != net::kNoSocket) net::Close(socket);
    }
    // A copy would close the same socket a second time, so peers are not copied; the tests that
    // need many keep them in vectors of unique_ptr.
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // False once the server no longer takes what is sent.
    bool Send(const std::string& text) {
        // One call may take only part of the text, so the loop goes on from `sent`: of 100 bytes
        // with 60 taken, the next round offers the last 40. A count of 0 just waits again. An
        // empty text returns true without touching the socket.
        for (std::size_t sent = 0; sent < text.size();) {
            std::vector<net::Watched> w = {{socket, false, true}};
            net::Wait(w, 2000);
            // A server that has stopped reading lets the buffers between the two fill up; after 2
            // seconds without room the send counts as refused. The flood test ends its loop by
            // this.
            if (!w[0].writable) return false;
            const long n = net::Send(socket, text.data() + sent, text.size() - sent);
            if (n == net::kFailed) return false;
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Reads for up to `seconds`, or until the server closes, or `until` arrives.
    void Read(double seconds, const std::string& until = "") {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // `received` is kept from one call to the next, so `until` is looked for in all that has
        // come since the connection began. A text that already arrived ends the call at once, and
        // a test that waits for news must name a new text.
        while (!closed && std::chrono::steady_clock::now() < end &&
               (until.empty() || received.find(until) == std::string::npos)) {
            std::vector<net::Watched> w = {{socket, true, false}};
            // The short wait bounds how far past its deadline a call can run when nothing arrives.
            net::Wait(w, 20);
            if (!w[0].readable) continue;
            char buffer[4096];
            const long n = net::Receive(socket, buffer, sizeof buffer);
            // An orderly end (0) and a broken connection both count as closed, so `closed` does
            // not tell a reset from a normal close.
            if (n == 0 || n == net::kFailed) closed = true;
            if (n > 0) received.append(buffer, static_cast<std::size_t>(n));
        }
    }
};

// The empty line ends the head. No Connection header is sent, yet ExpectAnswered still requires
// the server to close after an ordinary answer.
std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

class HttpServerTest : public ::testing::Test {
protected:
    void Start(HttpLimits limits) {
        m_server = std::make_unique<HttpServer>(limits,
                                                std::vector<std::pair<std::string, std::string>>{});
        // Port 0 has the system choose a free port, which Port() then gives. Listening comes
        // before the thread starts, so a Peer can connect as soon as Start returns.
        ASSERT_TRUE(m_server->Listen(0));
        m_thread = std::thread([this] {
            m_server->Serve(
                [](const HttpRequest& r) {
                    // The last field marks the answer as a stream: the connection stays open and
                    // counts in OpenStreams.
                    if (r.path == "/events")
                        return HttpResponse{200, "text/event-stream", "", true};
                    return HttpResponse{200, "text/plain", "page " + r.path + " " + r.Param("a"),
                                        false};
                },
                [this](std::uint64_t& sent) -> std::optional<std::string> {
                    // Runs on the server's thread. The version is read once, so the number noted
                    // in `sent` and the one in the text agree even if a test raises m_version in
                    // between. Each stream needs a `sent` of its own, or only one page would get
                    // "data: 2" after the version goes from 1 to 2.
                    const std::uint64_t now = m_version;
                    if (sent == now) return std::nullopt;
                    sent = now;
                    return "data: " + std::to_string(now) + "\n\n";
                });
        });
    }
    void TearDown() override {
        if (!m_server) return;
        // Serve returns only after Stop, so joining first would wait forever.
        m_server->Stop();
        m_thread.join();
    }
    int Port() const { return m_server->Port(); }
    // An ordinary request answered in time, whatever else the server is busy with.
    void ExpectAnswered(const std::string& path = "/x") {
        Peer peer(Port());
        ASSERT_TRUE(peer.Send(Get(path + "?a=b%20c")));
        peer.Read(2);
        EXPECT_THAT(peer.received, StartsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_THAT(peer.received, HasSubstr("\r\n\r\npage " + path + " b c"));
        EXPECT_TRUE(peer.closed);
    }
    void WaitForStreams(std::size_t count) {
        // The server's thread notices connections coming and going in its own time, so the count
        // is polled, for at most 200 times 10 ms, which is 2 seconds.
        for (int i = 0; i < 200 && m_server->OpenStreams() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(m_server->OpenStreams(), count);
    }

    std::unique_ptr<HttpServer> m_server;
    std::thread m_thread;
    std::atomic<std::uint64_t> m_version{1};
};

TEST_F(HttpServerTest, RefusesAHeadTooLargeOrWithTooManyHeadersAndClosesBeforeItEnds) {
    HttpLimits limits;
    Start(limits);
    struct Case {
        const char* name;
        std::string line;  // sent again and again after the request line
    };
    // The first case repeats whole lines, so the number of headers grows; the second has no line
    // end, so one header grows by 64 KiB with each send.
    const Case cases[] = {{"a million small headers", "X: y\r\n"},
                          {"one header of a gigabyte", std::string(64 * 1024, 'a')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Peer flood(Port());
        ASSERT_TRUE(flood.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
        // Counts what the system took, which can be more than the server read. The 300 MiB limit
        // ends the loop even for a server that reads everything.
        std::size_t sent = 0;
        // The server stops reading at its bound: the sending fails far short of the whole.
        while (sent < 300u * 1024 * 1024 && flood.Send(c.line)) sent += c.line.size();
        flood.Read(2);
        // The bound leaves generous room for bytes that sit in socket buffers and were never read
        // by the server.
        EXPECT_LT(sent, 64u * 1024 * 1024);
        EXPECT_THAT(flood.received, StartsWith("HTTP/1.1 431 "));
        ExpectAnswered();
    }
    Peer few(Port());
    std::string head = "GET / HTTP/1.1\r\n";
    // 65 headers come to less than 600 bytes, so only their number can be the reason for the
    // refusal.
    for (int i = 0; i < 65; ++i) head += "X-" + std::to_string(i) + ": y\r\n";
    ASSERT_TRUE(few.Send(head + "\r\n"));
    few.Read(2);
    EXPECT_THAT(few.received, StartsWith("HTTP/1.1 431 "));
}

TEST_F(HttpServerTest, ARequestThatDoesNotArriveInTimeIsClosedAndHoldsNobodyUp) {
    HttpLimits limits;
    limits.requestSeconds = 0.6;
    limits.connections = 16;
    Start(limits);
    // More slow clients than the server keeps connections: each sends a byte now and then.
    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 24; ++i) {
        slow.push_back(std::make_unique<Peer>(Port()));
        // The result is ignored here and in the rounds below: the server may already have closed
        // this client to make room.
        slow.back()->Send("G");
    }
    for (int round = 0; round < 3; ++round) {
        for (auto& peer : slow) peer->Send("E");
        ExpectAnswered();
    }
    // The first of these reads can take the whole 1.5 seconds, well past the 0.6 allowed, so the
    // later ones find their connections already ended.
    for (auto& peer : slow) peer->Read(1.5);
    for (auto& peer : slow) EXPECT_TRUE(peer->closed);
    // A body promised and never sent is timed out as well.
    Peer body(Port());
    // Three of ten promised bytes arrive; the server waits for seven more until the time is up.
    ASSERT_TRUE(body.Send("POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"));
    body.Read(2);
    EXPECT_THAT(body.received, StartsWith("HTTP/1.1 408 "));
    EXPECT_TRUE(body.closed);
}

TEST_F(HttpServerTest, AStreamsSlotIsFreedWhenItsPageGoesAndTheOldestMakesRoomForANewOne) {
    HttpLimits limits;
    limits.streams = 3;
    Start(limits);
    std::vector<std::unique_ptr<Peer>> pages;
    // Each page waits for its first event before the next one connects, so the order in `pages` is
    // also the order of age.
    for (int i = 0; i < 3; ++i) {
        pages.push_back(std::make_unique<Peer>(Port()));
        ASSERT_TRUE(pages.back()->Send(Get("/events")));
        pages.back()->Read(2, "data: 1\n\n");
        ASSERT_THAT(pages.back()->received, HasSubstr("text/event-stream"));
    }
    WaitForStreams(3);
    // A page closed: its slot is free at once, and no other stream is closed for the next one.
    pages.erase(pages.begin() + 1);
    // The server must have noticed the closed page before the next one asks, or it would find all
    // three slots taken and close the oldest, which the checks below forbid.
    WaitForStreams(2);
    pages.push_back(std::make_unique<Peer>(Port()));
    ASSERT_TRUE(pages.back()->Send(Get("/events")));
    pages.back()->Read(2, "data: 1\n\n");
    WaitForStreams(3);
    ++m_version;
    for (auto& page : pages) {
        page->Read(2, "data: 2\n\n");
        EXPECT_FALSE(page->closed);
        EXPECT_THAT(page->received, HasSubstr("data: 2\n\n"));
    }
    // All slots held: a new page gets one, and the oldest stream is closed for it.
    Peer latest(Port());
    ASSERT_TRUE(latest.Send(Get("/events")));
    latest.Read(2, "data: 2\n\n");
    EXPECT_THAT(latest.received, HasSubstr("data: 2\n\n"));
    // The erased page was the second, so the first in the list is still the oldest stream.
    pages.front()->Read(2);
    EXPECT_TRUE(pages.front()->closed);
    for (std::size_t i = 1; i < pages.size(); ++i) {
        // Nothing is expected, so this waits the full 0.2 seconds to give a wrong close time to
        // show.
        pages[i]->Read(0.2);
        EXPECT_FALSE(pages[i]->closed);
    }
    ExpectAnswered();
}

TEST_F(HttpServerTest, ReadsABodyThatComesInPiecesAndRefusesBadHeadersAndLengths) {
    Start(HttpLimits{});
    Peer pieces(Port());
    ASSERT_TRUE(
        pieces.Send("POST /p HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                    "Content-Length: 8\r\n\r\na="));
    // The pause makes the body arrive in two pieces: "a=" is 2 of the 8 bytes, "1%2B+2" the other
    // 6. Decoded, the value is "1+ 2".
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(pieces.Send("1%2B+2"));
    pieces.Read(2);
    EXPECT_THAT(pieces.received, HasSubstr("\r\n\r\npage /p 1+ 2"));
    struct Case {
        std::string request;
        const char* status;
    };
    using namespace std::string_literals;
    // The rows with a zero byte need the `s` suffix: built from a plain literal, the string would
    // end at that byte and the request would lose its tail.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\nHost: evil.example\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nhost: a\r\nHOST: a\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n"s, "400"},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1\0.evil\r\n\r\n"s, "400"},
        {"GET / HTTP/1.1\r\nX-A: a\x1b[2J\r\n\r\n", "400"},
        {"POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", "501"},
        {"POST /p HTTP/1.1\r\nContent-Length: 99999999\r\n\r\n", "413"},
        {"POST /p HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", "400"},
        {"BAD\r\n\r\n", "400"},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", "400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.request));
        Peer peer(Port());
        ASSERT_TRUE(peer.Send(c.request));
        peer.Read(2);
        EXPECT_THAT(peer.received, StartsWith(std::string("HTTP/1.1 ") + c.status + " "));
        EXPECT_TRUE(peer.closed);
    }
}

}  // namespace
