/*
 * Serves a local web page that shows three published exchange files and turns the page's requests
 * into petitions to the client. A watcher thread polls the files into FileViews, a worker thread
 * carries out queued petitions one at a time, and the HTTP handlers read the state or add to the
 * queue. They meet in Impl under one mutex, where Refresh turns whatever changed into a numbered
 * state text that the live streams pass on. Bind must come before Serve, because requests are
 * checked against the bound port; Stop ends both threads' loops and the server.
 */
#include "board/board_server.h"

#include "board/board_assets.h"
#include "board/http_server.h"
#include "strip_side/strip_side.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ravelin::sim {

using nlohmann::json;

// These words go to the page in the state's "files" member, so changing one changes what the page
// receives. The switch has no default, which lets a compiler warn about a new status without a
// name; the last return only covers values outside the enumeration.
const char* FileStatusName(FileStatus status) {
    switch (status) {
        case FileStatus::kWaiting:
            return "waiting";
        case FileStatus::kLive:
            return "live";
        case FileStatus::kStale:
            return "stale";
        case FileStatus::kWithdrawn:
            return "withdrawn";
        case FileStatus::kUnreadable:
            return "unreadable";
    }
    return "waiting";
}

void FileView::Observe(const std::optional<std::string>& text, double now) {
    ObserveParsed(text.has_value(), ParsePublished(text), now);
}

// For a poll that found the file as it was. A file that is missing or bad stays so, and its
// m_goodAt is left alone so that it can age into stale.
void FileView::Unchanged(double now) {
    // A good read that still stands is a good read now: a file that does not change is live.
    if (m_seen && !m_missingSince && !m_badSince) m_goodAt = now;
}

void FileView::ObserveParsed(bool present, const std::optional<json>& doc, double now) {
    if (!present) {
        // Only the first miss sets the time, so the wait for withdrawal runs from when the file
        // went away and not from the latest poll. The last good document is kept: a file that is
        // briefly absent while being replaced does not empty the page.
        if (!m_missingSince) m_missingSince = now;
        m_badSince.reset();
        m_problem.clear();
        return;
    }
    m_missingSince.reset();
    // An empty doc means that the text did not parse. A document that parses but has the wrong
    // outermost type is just as bad, since readers of Good() rely on the shape.
    const bool good = doc && ((m_shape == Shape::kObject && doc->is_object()) ||
                              (m_shape == Shape::kArray && doc->is_array()));
    if (!good) {
        // The time of the first failure in a row is kept, while the problem text follows the
        // latest one.
        if (!m_badSince) m_badSince = now;
        m_problem =
            doc ? (m_shape == Shape::kObject ? "not an object" : "not a list") : "does not parse";
        return;
    }
    m_good = *doc;
    m_goodAt = now;
    m_seen = true;
    m_badSince.reset();
    m_problem.clear();
}

// For a file that is there but whose content was not accepted for reading. It counts as present,
// so a running wait for withdrawal ends, and the last good document stays.
void FileView::Refused(const std::string& problem, double now) {
    m_missingSince.reset();
    if (!m_badSince) m_badSince = now;
    m_problem = problem;
}

// The order of the tests decides. Absence counts first, but only once it has lasted
// withdrawnAfter: with 10 s and a file missing since 100, the answer changes at 110, to withdrawn
// if it was ever read and to waiting if not. Until then the later tests apply. A file that was
// read once and is now broken goes from live to stale, never to unreadable. The text "does not
// parse" is compared literally and must stay the same as in ObserveParsed, because it marks the
// one problem that is given time, as a half-written file may cure itself.
FileStatus FileView::Status(double now, const BoardOptions& options) const {
    if (m_missingSince && now - *m_missingSince >= options.withdrawnAfter)
        return m_seen ? FileStatus::kWithdrawn : FileStatus::kWaiting;
    // A file that is there is never shown as not published: refused at once, broken after a while.
    if (!m_seen && m_badSince &&
        (m_problem != "does not parse" || now - *m_badSince >= options.staleAfter))
        return FileStatus::kUnreadable;
    if (!m_seen) return FileStatus::kWaiting;
    if (now - m_goodAt >= options.staleAfter) return FileStatus::kStale;
    return FileStatus::kLive;
}

// The single list behind both the "groundStates" sent to the page and the check of a petition, so
// what the page is offered and what is accepted agree. It is built on the first call, and the
// reference stays valid until the program ends.
const std::vector<std::string>& GroundStateWords() {
    static const std::vector<std::string> words = {"ST-UP", "PUSH", "TAXI", "DEPA"};
    return words;
}

namespace {

const char* const kActions[] = {"assume",  "release",          "accept",
                                "handoff", "set_cleared_flag", "set_ground_status"};

// The member's text when the entry is an object with a string there.
std::optional<std::string> Text(const json& entry, const char* key) {
    if (!entry.is_object()) return std::nullopt;
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

// Accepts a request only if everything it names is in the given data, and returns either a
// petition or a problem text. Names must match exactly, including case. The controller is looked
// at only for a handoff and the status only for "set_ground_status"; for other actions they are
// ignored.
PetitionCheck CheckPetition(const PetitionRequest& request, const json& flightPlans,
                            const json& controllers) {
    PetitionCheck check;
    const auto known = std::find(std::begin(kActions), std::end(kActions), request.action);
    if (known == std::end(kActions)) {
        check.problem = "unknown action \"" + request.action + "\"";
        return check;
    }
    std::optional<std::string> callsign;
    if (flightPlans.is_array())
        for (const json& record : flightPlans)
            if (Text(record, "callsign") == request.callsign) callsign = request.callsign;
    if (!callsign) {
        check.problem = "no strip \"" + request.callsign + "\" in the flight plans file";
        return check;
    }
    // The callsign must be the first parameter: Ask and Work take parameters.front() as the key of
    // the strip's entry.
    BuiltPetition petition{*known, {{"callsign", *callsign}}};
    if (request.action == "handoff") {
        // A controller marked "isMe" is passed over, so a handoff to oneself is refused. Text() is
        // tested first because it gives nothing for an entry that is not an object, and value()
        // would throw on one.
        std::optional<std::string> target;
        if (controllers.is_array())
            for (const json& c : controllers)
                if (Text(c, "callsign") == request.controller && c.value("isMe", json()) != true)
                    target = request.controller;
        if (!target) {
            check.problem =
                "no other controller \"" + request.controller + "\" in the controllers list";
            return check;
        }
        petition.parameters.emplace_back("controller", *target);
    } else if (request.action == "set_ground_status") {
        const auto& words = GroundStateWords();
        const auto word = std::find(words.begin(), words.end(), request.status);
        if (word == words.end()) {
            check.problem = "unknown ground state \"" + request.status + "\"";
            return check;
        }
        petition.parameters.emplace_back("status", *word);
    }
    check.petition = std::move(petition);
    return check;
}

namespace {

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What became of a petition, as the strip shows it: "success", "failure" ("success" false) or
// "error" (an error result, or no answer), with a short text and the whole story.
json Outcome(const PetitionExchange& r, double timeout) {
    using Result = PetitionExchange::Result;
    // Starts as an error with the exchange's own problem as detail; the cases below add the text,
    // and only a readable answer changes the state.
    json o = {{"state", "error"}, {"detail", r.problem}};
    switch (r.result) {
        case Result::kAnswered: {
            o["detail"] = r.response;
            // With exceptions off, bad JSON gives a discarded value, which is no object and so
            // ends as "unreadable response". An "error" text wins over "success": an answer
            // holding both is shown as an error.
            const json answer = json::parse(r.response, nullptr, false);
            if (auto error = Text(answer, "error")) {
                o["text"] = *error;
            } else if (answer.is_object() && answer.contains("success") &&
                       answer["success"].is_boolean()) {
                const bool success = answer["success"].get<bool>();
                o["state"] = success ? "success" : "failure";
                o["text"] = success ? "done" : "refused by the client";
            } else {
                o["text"] = "unreadable response";
            }
            break;
        }
        case Result::kNoResponse:
            o["text"] = "taken without a response";
            break;
        case Result::kReplaced:
            o["text"] = "replaced by another program's petition";
            break;
        case Result::kNotTaken: {
            // A stream writes the number without padding, so 2.5 gives "no answer in 2.5 s", where
            // std::to_string would give 2.500000.
            std::ostringstream text;
            text << "no answer in " << timeout << " s";
            o["text"] = text.str();
            break;
        }
        case Result::kBusy:
            o["text"] = "an earlier petition was not taken";
            break;
        case Result::kStopped:
            o["text"] = "the board is stopping";
            break;
        case Result::kFileFailed:
            o["text"] = "cannot write or read the petition's files";
            break;
    }
    return o;
}

// JSON text for the page. Texts that are not UTF-8 (a path, a request's own bytes) have each bad
// byte replaced rather than failing the dump.
std::string Dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A petition waiting for the worker. The id ties it to the entry in petitions that its outcome
// belongs to.
struct Job {
    std::uint64_t id;
    BuiltPetition petition;
};

// Chooses the type by the end of the name. The types matter because the server sends "nosniff",
// under which browsers refuse a script or stylesheet with a wrong type.
const char* ContentType(const std::string& name) {
    auto ends = [&](const char* suffix) {
        const std::string s = suffix;
        // The length test comes first, as the subtraction would wrap around for a name shorter
        // than the suffix. For "app.js" and ".js" it compares three characters from position 3.
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

const char* const kJson = "application/json; charset=utf-8";

HttpResponse Refuse(int status, const std::string& problem) {
    return {status, kJson, Dump(json{{"error", problem}}), false};
}

HttpLimits BoardLimits() {
    HttpLimits limits;
    // A petition is four short parameters, so 16384 bytes leave ample room.
    limits.bodyBytes = 16 * 1024;
    return limits;
}

}  // namespace

// Everything the threads share. The mutex guards the views, the petitions, the queue and the state
// texts; published is used outside it, since only Look touches it. Members are initialised in the
// order declared, and published reads options.exchangeDir, so options has to stay ahead of it.
struct BoardServer::Impl {
    BoardOptions options;
    HttpServer server{BoardLimits(),
                      {{"Cache-Control", "no-store"},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Referrer-Policy", "no-referrer"},
                       {"Content-Security-Policy",
                        "default-src 'self'; frame-ancestors 'none'; form-action 'none'; "
                        "base-uri 'none'"}}};
    int port = -1;

    std::mutex mutex;
    std::condition_variable changed;  // the state's version moved, or stopping
    std::condition_variable work;     // a petition queued, or stopping
    FileView controller{FileView::Shape::kObject};
    FileView controllers{FileView::Shape::kArray};
    FileView flightPlans{FileView::Shape::kArray};
    json petitions = json::object();  // by callsign: the latest petition of each strip
    std::deque<Job> queue;
    std::uint64_t nextId = 1;
    PublishedWatch published;
    bool contentMoved = true;   // a file's content changed since the state was last built
    json state;                 // the page's state without its version
    std::string statusText;     // the dump of its small part: the files' status, the petitions
    std::string versionedText;  // the state with its version, as every page gets it
    std::uint64_t version = 0;

    std::atomic<bool> stopping{false};
    std::thread watcher;
    std::thread worker;

    explicit Impl(BoardOptions o) : options(std::move(o)), published(options.exchangeDir) {
        // The first look happens before either thread starts, so a state with version 1 exists
        // before a request can be handled.
        Look();
        watcher = std::thread([this] { Watch(); });
        worker = std::thread([this] { Work(); });
    }

    // Under the lock: the state built anew, its version moved when it differs. The files'
    // content is copied into it only when it changed, and the state is written out once per
    // version, whatever the number of pages.
    void Refresh() {
        // A status can change by time alone, a live file turning stale for instance, so this has
        // to run at every poll and not only when a file moved.
        const double now = Now();
        json small;
        small["exchangeDir"] = options.exchangeDir;
        small["files"] = {{"controller", FileStatusName(controller.Status(now, options))},
                          {"controllers", FileStatusName(controllers.Status(now, options))},
                          {"flightPlans", FileStatusName(flightPlans.Status(now, options))}};
        // Why a file is not read now, for those that are not.
        small["problems"] = json::object();
        for (const auto& [name, view] :
             {std::pair<const char*, const FileView*>{"controller", &controller},
              {"controllers", &controllers},
              {"flightPlans", &flightPlans}})
            if (!view->Problem().empty()) small["problems"][name] = view->Problem();
        small["groundStates"] = GroundStateWords();
        small["petitions"] = petitions;
        std::string text = Dump(small);
        // The small part is compared as text. If it is the same and no content moved, the version
        // stays and the streams have nothing to send.
        if (!contentMoved && text == statusText) return;
        if (contentMoved || state.is_null()) {
            state["me"] = controller.Good();
            state["controllers"] =
                controllers.Good().is_array() ? controllers.Good() : json::array();
            state["flightPlans"] =
                flightPlans.Good().is_array() ? flightPlans.Good() : json::array();
        }
        for (auto& [key, value] : small.items()) state[key] = value;
        statusText = std::move(text);
        contentMoved = false;
        ++version;
        state["version"] = version;
        versionedText = Dump(state);
        // Taken out again because state is kept without its version; StateWithVersion adds it to a
        // copy.
        state.erase("version");
        changed.notify_all();
    }

    void Look() {
        // The files are read before the lock is taken, so slow file access does not hold up
        // requests. That works because Look runs first in the constructor and afterwards only on
        // the watcher thread.
        published.Look();
        const PublishedTexts& texts = published.Texts();
        const double now = Now();
        std::lock_guard<std::mutex> lock(mutex);
        // The index passed to Moved must belong to the same file as the view and the texts beside
        // it. A refused file also sets contentMoved, although its view keeps the old document.
        const auto observe = [&](std::size_t file, FileView& view,
                                 const std::optional<std::string>& text,
                                 const std::optional<json>& document, const std::string& problem) {
            if (!published.Moved(file))
                view.Unchanged(now);
            else if (problem.empty())
                view.ObserveParsed(text.has_value(), document, now);
            else
                view.Refused(problem, now);
            if (published.Moved(file)) contentMoved = true;
        };
        observe(0, controller, texts.controller, published.Controller(), texts.controllerProblem);
        observe(1, controllers, texts.controllers, published.Controllers(),
                texts.controllersProblem);
        observe(2, flightPlans, texts.flightPlans, published.FlightPlans(),
                texts.flightPlansProblem);
        Refresh();
    }

    void Watch() {
        while (!stopping) {
            {
                // The predicate looks only at stopping, so the notifications from Refresh do not
                // shorten the interval, while Stop ends it at once. The inner block releases the
                // mutex before Look, which locks it itself and would otherwise block on its own
                // thread.
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait_for(lock, std::chrono::duration<double>(options.pollInterval),
                                 [this] { return stopping.load(); });
            }
            if (stopping) break;
            Look();
        }
    }

    // Runs on the one worker thread, so petitions are exchanged one at a time, in the order they
    // were asked for.
    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                work.wait(lock, [this] { return stopping || !queue.empty(); });
                // Tested before the queue is used: after a stop the petitions still waiting are
                // not sent, and a wake-up by Stop may find the queue empty.
                if (stopping) return;
                job = std::move(queue.front());
                queue.pop_front();
                petitions[job.petition.parameters.front().second]["state"] = "pending";
                Refresh();
            }
            // Runs without the lock, since it can last up to the timeout; pages and the watcher go
            // on meanwhile. Passing stopping lets the exchange end early when the board stops.
            const PetitionExchange r =
                ExchangePetition(options.exchangeDir, job.petition.action, job.petition.parameters,
                                 options.petitionTimeout, &stopping);
            std::lock_guard<std::mutex> lock(mutex);
            json& shown = petitions[job.petition.parameters.front().second];
            // The outcome is entered only if the entry still carries this job's id. Its members
            // are laid over the entry, so "id" and "action" remain and "pending" is overwritten.
            if (shown.value("id", std::uint64_t{0}) == job.id) {
                const json outcome = Outcome(r, options.petitionTimeout);
                for (const auto& [key, value] : outcome.items()) shown[key] = value;
            }
            Refresh();
        }
    }

    // Reads state and version together, so the caller must hold the mutex.
    json StateWithVersion() {
        json s = state;
        s["version"] = version;
        return s;
    }

    bool OwnHost(const std::string& host) const {
        const std::string p = std::to_string(port);
        return host == "127.0.0.1:" + p || host == "localhost:" + p ||
               (port == 80 && (host == "127.0.0.1" || host == "localhost"));
    }
    bool OwnOrigin(const std::string& origin) const {
        return OwnHost(origin.rfind("http://", 0) == 0 ? origin.substr(7) : std::string());
    }

    // Every request: to the board's own address (a page elsewhere that names 127.0.0.1 by another
    // host name, as DNS rebinding does, is refused), from the board's own page or from no page;
    // a petition only from the board's own page.
    std::optional<HttpResponse> Refusal(const HttpRequest& req) const {
        if (!OwnHost(req.Header("host").value_or("")))
            return Refuse(403, "refused: Host is not this board's address");
        // A browser says where a request comes from: the state and petitions are for the board's
        // own page (or the user at the address bar, "none"), not for a page elsewhere that loads
        // them as a script or an image. The page itself may be opened from a link.
        const std::string site = req.Header("sec-fetch-site").value_or("");
        if (req.path.rfind("/api/", 0) == 0 && !site.empty() && site != "same-origin" &&
            site != "none")
            return Refuse(403, "refused: the request comes from another site");
        const std::optional<std::string> origin = req.Header("origin");
        // An origin that is given must be the board's own, whatever the method. A missing one is
        // accepted only for GET, since browsers send none when they simply open a page.
        if ((origin && !OwnOrigin(*origin)) || (!origin && req.method != "GET"))
            return Refuse(403, "refused: Origin is not this board's page");
        return std::nullopt;
    }

    HttpResponse Handle(const HttpRequest& req) {
        if (auto refusal = Refusal(req)) return *refusal;
        if (req.method == "GET") {
            // The name is only compared with the built-in assets, so a request path never reaches
            // the file system.
            const std::string name = req.path == "/" ? "index.html" : req.path.substr(1);
            for (std::size_t i = 0; i < kBoardAssetCount; ++i)
                if (name == kBoardAssets[i].name)
                    return {200, ContentType(name),
                            std::string(reinterpret_cast<const char*>(kBoardAssets[i].data),
                                        kBoardAssets[i].size),
                            false};
            if (req.path == "/api/state") {
                std::lock_guard<std::mutex> lock(mutex);
                // The text is copied into the response under the lock, as Refresh may replace it
                // right after.
                return {200, kJson, versionedText, false};
            }
            // The last member marks a live stream: the body is empty here, and NextEvent supplies
            // the events.
            if (req.path == "/api/events") return {200, "text/event-stream", "", true};
        }
        if (req.method == "POST" && req.path == "/api/petition") return Ask(req);
        return Refuse(404, "no such page");
    }

    // The next event of a live stream: the state when it moved on from the one sent.
    std::optional<std::string> NextEvent(std::uint64_t& sent) {
        std::lock_guard<std::mutex> lock(mutex);
        // Versions start at 1, so a new stream with sent at 0 gets the state at once. If the
        // version went from 3 to 6 between two calls, one event with the newest state is sent,
        // which is enough because each holds the full state.
        if (version == sent) return std::nullopt;
        // The first event also tells the browser to reconnect after 1000 ms. The dump has no line
        // breaks, so one "data:" line holds it, and the blank line ends the event.
        std::string event =
            (sent == 0 ? "retry: 1000\n" : "") + std::string("data: ") + versionedText + "\n\n";
        sent = version;
        return event;
    }

    HttpResponse Ask(const HttpRequest& req) {
        PetitionRequest request{req.Param("action"), req.Param("callsign"), req.Param("controller"),
                                req.Param("status")};
        // Held from the checks to the queueing, so two requests for the same strip cannot both
        // find it free.
        std::lock_guard<std::mutex> lock(mutex);
        const double now = Now();
        // Needed because Good() still holds the last records after the file is gone, and the check
        // below would find the callsign in them.
        if (flightPlans.Status(now, options) == FileStatus::kWithdrawn)
            return Refuse(409, "the flight plans file is withdrawn");
        PetitionCheck check = CheckPetition(request, flightPlans.Good(), controllers.Good());
        if (!check.petition) return Refuse(400, check.problem);
        const std::string& callsign = check.petition->parameters.front().second;
        if (petitions.contains(callsign)) {
            // A strip has one petition under way at a time; a finished one, whatever its outcome,
            // may be replaced by a new one.
            const std::string st = petitions[callsign].value("state", "");
            if (st == "queued" || st == "pending")
                return Refuse(409, "a petition for " + callsign + " is still waiting");
        }
        // Counts only waiting petitions; the one the worker is exchanging has already left the
        // queue.
        if (queue.size() >= options.queueLimit) return Refuse(503, "too many petitions waiting");
        const std::uint64_t id = nextId++;
        // Written before the petition is moved into the queue, because callsign and action are
        // read from it.
        petitions[callsign] = {{"id", id}, {"action", check.petition->action}, {"state", "queued"}};
        queue.push_back(Job{id, std::move(*check.petition)});
        work.notify_one();
        Refresh();
        // Status 202 says only that the petition is queued; its outcome reaches the page later
        // through the state.
        return {202, kJson, Dump(json{{"id", id}, {"state", "queued"}}), false};
    }

    void Stop() {
        {
            // The flag is set under the mutex so that a thread between testing its condition and
            // going to sleep cannot miss the notification. The lock is released before the server
            // is stopped, since running handlers may need it.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
            changed.notify_all();
            work.notify_all();
        }
        server.Stop();
    }
};

BoardServer::BoardServer(BoardOptions options)
    : m_impl(std::make_unique<Impl>(std::move(options))) {}

// Both threads use Impl, so they are joined before it is destroyed; destroying a thread that is
// still joinable would also end the program. Stop is repeated here in case nobody called it.
BoardServer::~BoardServer() {
    m_impl->Stop();
    if (m_impl->watcher.joinable()) m_impl->watcher.join();
    if (m_impl->worker.joinable()) m_impl->worker.join();
}

bool BoardServer::Bind() {
    if (!m_impl->server.Listen(m_impl->options.port)) return false;
    // OwnHost compares with this port, so it is taken from the server once it listens. If
    // listening fails, it stays at -1.
    m_impl->port = m_impl->server.Port();
    return true;
}

int BoardServer::Port() const {
    return m_impl->port;
}

void BoardServer::Serve() {
    // A stop that came before serving began is honoured instead of starting the server again.
    if (m_impl->stopping) return;
    m_impl->server.Serve([this](const HttpRequest& req) { return m_impl->Handle(req); },
                         [this](std::uint64_t& sent) { return m_impl->NextEvent(sent); });
}

void BoardServer::Stop() {
    m_impl->Stop();
}

json BoardServer::State() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->StateWithVersion();
}

}  // namespace ravelin::sim
