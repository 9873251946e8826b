// `ravelin-sim board`: a strip board in the browser, served on the loopback address. The server
// watches the three published files, keeps the last good state of each, sends the page every
// change as a Server-Sent Event, and sends the petitions that the page asks for, one at a time,
// through the same handshake as `ravelin-sim send`.
#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ravelin::sim {

struct BoardOptions {
    std::string exchangeDir;
    int port = 8080;              // 0: a free port
    double pollInterval = 0.2;    // seconds between looks at the files
    double staleAfter = 3.0;      // a file unreadable this long shows its last good state as stale
    double withdrawnAfter = 1.5;  // a file gone this long shows as withdrawn
    double petitionTimeout = 5.0;
    size_t queueLimit = 16;  // petitions waiting at most; more are refused
};

// What the board shows of one published file.
enum class FileStatus {
    kWaiting,     // not seen yet
    kLive,        // the last good state is current
    kStale,       // the file has been unreadable (half-written, held) for a while
    kWithdrawn,   // the file has been deleted: the client disconnected or unloaded the plug-in
    kUnreadable,  // the file is there, and nothing good was ever read of it: refused or broken
};
const char* FileStatusName(FileStatus status);

// One published file as the board knows it: its last good content and when the file was last
// read whole, or last seen missing. Plain values: the watcher feeds it, the page is built from it.
class FileView {
public:
    enum class Shape { kObject, kArray };
    explicit FileView(Shape shape) : m_shape(shape) {}

    // The file as read at `now` (seconds on any steady clock): nullopt when missing. A text that
    // does not parse, or is not of the file's shape, leaves the last good content as it was.
    void Observe(const std::optional<std::string>& text, double now);
    // The same, with the text already parsed: `present` false when missing, `document` nullopt
    // for a text that does not parse.
    void ObserveParsed(bool present, const std::optional<nlohmann::json>& document, double now);
    // The file is as it was at the last observation, still at `now`.
    void Unchanged(double now);
    // The file is there and was refused unread (not a regular file, too large, too deep): as a
    // text that does not parse, with the problem in words.
    void Refused(const std::string& problem, double now);
    // Why the file is not read now; "" while it is.
    const std::string& Problem() const { return m_problem; }
    FileStatus Status(double now, const BoardOptions& options) const;
    // The last good content; null when none was read yet.
    const nlohmann::json& Good() const { return m_good; }

private:
    Shape m_shape;
    nlohmann::json m_good;  // null until a good read
    double m_goodAt = 0;
    std::optional<double> m_missingSince;
    std::optional<double> m_badSince;  // there, and neither read nor good, since
    std::string m_problem;
    bool m_seen = false;
};

// The ground-state words of the client that the board offers.
const std::vector<std::string>& GroundStateWords();

// A petition as the page asks for it: only these four form fields are read.
struct PetitionRequest {
    std::string action;
    std::string callsign;
    std::string controller;  // handoff
    std::string status;      // set_ground_status
};

struct BuiltPetition {
    std::string action;
    std::vector<std::pair<std::string, std::string>> parameters;
};

// The petition that the board sends for a request, built from the current files: the action one
// of the six names, the callsign one of the flight plans file's, the hand-off target one of the
// other controllers of the controllers list, the status one of the ground-state words. The
// problem in words when the request is refused.
struct PetitionCheck {
    std::optional<BuiltPetition> petition;
    std::string problem;
};
PetitionCheck CheckPetition(const PetitionRequest& request, const nlohmann::json& flightPlans,
                            const nlohmann::json& controllers);

class BoardServer {
public:
    explicit BoardServer(BoardOptions options);
    ~BoardServer();
    BoardServer(const BoardServer&) = delete;
    BoardServer& operator=(const BoardServer&) = delete;

    // Binds to 127.0.0.1 at the options' port (0: a free one). False when it cannot.
    bool Bind();
    int Port() const;
    // Serves until Stop(); call after Bind().
    void Serve();
    // From any thread: ends Serve() and the live streams, withdraws a petition still waiting.
    void Stop();

    // The state that the page gets, as JSON (what /api/state answers).
    nlohmann::json State();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace ravelin::sim
