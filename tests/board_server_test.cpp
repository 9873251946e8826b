// `ravelin-sim board`'s server: what it keeps of files that are half-written or gone, which
// requests it refuses, and the petition it builds and sends for the page.

// httplib.h first: on Windows it brings in winsock2.h, which must come before windows.h.
#include <httplib.h>

#include "board/board_server.h"
#include "support/files.h"
#include "support/published.h"

#include <gmock/gmock.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;
using ravelin::sim::FileStatus;
using ravelin::sim::FileView;

const char* const kController = ravelin::test::kTowerController;
// The list holds LEMD_TWR, the own position, and LEMD_APP. The tests below count on that: a
// handoff to LEMD_APP is allowed, one to LEMD_TWR or to a callsign not listed is refused.
const std::string kControllers = ravelin::test::TowerAndOther("LEMD_APP", 5, "127.5", "APP", 5);
const std::string kPlans = ravelin::test::OneDeparture(false, "PINAR1A PINAR UN864", "");

// Looks every 10 ms and returns as soon as the condition holds. The condition is tried before the
// clock, so even a tiny timeout gets one look. The steady clock is not moved by changes of the
// system time.
bool WaitFor(const std::function<bool()>& done, double seconds = 5) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The keeping of the last good state, on a clock of the test's own.
TEST(BoardFileView, KeepsTheLastGoodStateThroughHalfWrittenAndMissingFiles) {
    // Times are plain seconds handed in by the test, so nothing here waits. Two limits are at
    // work: 3 s since the last good read make the state stale, 1.5 s since the file was first
    // missed make it withdrawn.
    ravelin::sim::BoardOptions options;
    options.staleAfter = 3;
    options.withdrawnAfter = 1.5;
    FileView view(FileView::Shape::kArray);
    EXPECT_EQ(view.Status(0, options), FileStatus::kWaiting);
    view.Observe(std::nullopt, 0);
    EXPECT_EQ(view.Status(10, options), FileStatus::kWaiting);  // never published

    view.Observe(kPlans, 10);
    EXPECT_EQ(view.Status(10, options), FileStatus::kLive);
    // An empty text, one cut short, and two that parse but are not lists. None of them replaces
    // the good list or restarts its age.
    for (const char* broken : {"", "[\n    {\n        \"callsign\": ", "{}", "null"}) {
        SCOPED_TRACE(broken);
        view.Observe(std::string(broken), 11);
        EXPECT_EQ(view.Good().size(), 1u);
        EXPECT_EQ(view.Status(11, options), FileStatus::kLive);
    }
    // The age runs from the good read at 10, not from the broken ones at 11: 12.9 - 10 is 2.9,
    // still live, and 13 - 10 is 3, which already counts as stale.
    EXPECT_EQ(view.Status(12.9, options), FileStatus::kLive);
    EXPECT_EQ(view.Status(13, options), FileStatus::kStale);
    EXPECT_EQ(view.Good()[0]["callsign"], "IBE3101");

    view.Observe(kPlans, 20);
    // The withdrawal runs from this first miss at 20.5 and not from the good read at 20: at 21.9
    // the file has been gone for 1.4 s, below the limit of 1.5, and at 22 it reaches it. The list
    // is kept even then.
    view.Observe(std::nullopt, 20.5);  // gone for a moment: not yet withdrawn
    EXPECT_EQ(view.Status(21.9, options), FileStatus::kLive);
    view.Observe(std::nullopt, 22);
    EXPECT_EQ(view.Status(22, options), FileStatus::kWithdrawn);
    EXPECT_EQ(view.Good().size(), 1u);
    // An empty list is a good state like any other: it replaces the kept flight, which none of the
    // broken texts did.
    view.Observe(std::string("[]"), 23);  // back, with no flights
    EXPECT_EQ(view.Status(23, options), FileStatus::kLive);
    EXPECT_TRUE(view.Good().empty());
}

// A file that is there is never shown as not published: refused at once, broken after a while;
// with a good state read before, as a file being rewritten.
TEST(BoardFileView, AFileThatIsThereButUnreadableIsNeverWaiting) {
    ravelin::sim::BoardOptions options;
    options.staleAfter = 3;
    FileView refused(FileView::Shape::kArray);
    // With no good state to fall back on, a refusal shows at once, while the half-written text
    // below gets the 3 s of staleAfter to become whole.
    refused.Refused("not a regular file", 0);
    EXPECT_EQ(refused.Status(0, options), FileStatus::kUnreadable);
    EXPECT_EQ(refused.Problem(), "not a regular file");

    FileView broken(FileView::Shape::kArray);
    broken.Observe(std::string("[{\"callsign\": "), 0);
    EXPECT_EQ(broken.Status(1, options), FileStatus::kWaiting);  // being written, for a moment
    EXPECT_EQ(broken.Status(3, options), FileStatus::kUnreadable);
    broken.Observe(std::string("{}"), 3);
    EXPECT_EQ(broken.Problem(), "not a list");

    FileView known(FileView::Shape::kArray);
    known.Observe(std::string(kPlans), 0);
    // The refusal at 1 leaves the good state of 0 in force: live at 1, stale at 3, its age counted
    // from 0. The next good read clears the problem as well.
    known.Refused("larger than 33554432 bytes", 1);
    EXPECT_EQ(known.Status(1, options), FileStatus::kLive);
    EXPECT_EQ(known.Status(3, options), FileStatus::kStale);
    EXPECT_EQ(known.Good().size(), 1u);
    known.Observe(std::string(kPlans), 4);
    EXPECT_EQ(known.Problem(), "");
}

// CheckPetition is tried alone, without a server or files. A request holds the action, callsign,
// controller and status in that order; the check gives either a petition or a problem.
TEST(BoardPetition, IsBuiltFromTheFilesAndRefusedForAnythingElse) {
    const json plans = json::parse(kPlans);
    const json controllers = json::parse(kControllers);
    struct Case {
        ravelin::sim::PetitionRequest request;
        std::vector<std::pair<std::string, std::string>> parameters;  // empty: refused
    };
    // The first row carries a controller and a status that assume does not use: they are dropped,
    // not refused. Callsigns and actions are matched exactly, so "ibe3101" and "assume " are
    // refused. A handoff needs a listed controller other than the own position, and
    // set_ground_status a status that the board knows.
    const Case cases[] = {
        {{"assume", "IBE3101", "LEMD_APP", "PUSH"}, {{"callsign", "IBE3101"}}},
        {{"release", "IBE3101", "", ""}, {{"callsign", "IBE3101"}}},
        {{"accept", "IBE3101", "", ""}, {{"callsign", "IBE3101"}}},
        {{"set_cleared_flag", "IBE3101", "", ""}, {{"callsign", "IBE3101"}}},
        {{"handoff", "IBE3101", "LEMD_APP", ""},
         {{"callsign", "IBE3101"}, {"controller", "LEMD_APP"}}},
        {{"set_ground_status", "IBE3101", "", "TAXI"},
         {{"callsign", "IBE3101"}, {"status", "TAXI"}}},
        {{"despegar", "IBE3101", "", ""}, {}},
        {{"Assume", "IBE3101", "", ""}, {}},
        {{"assume ", "IBE3101", "", ""}, {}},
        {{"", "IBE3101", "", ""}, {}},
        {{"assume", "NOSUCH", "", ""}, {}},
        {{"assume", "ibe3101", "", ""}, {}},
        {{"assume", "", "", ""}, {}},
        {{"handoff", "IBE3101", "LEMD_TWR", ""}, {}},  // the own position
        {{"handoff", "IBE3101", "LEBL_TWR", ""}, {}},
        {{"set_ground_status", "IBE3101", "", "FLYING"}, {}},
        {{"set_ground_status", "IBE3101", "", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.action + " " + c.request.callsign);
        const ravelin::sim::PetitionCheck check =
            ravelin::sim::CheckPetition(c.request, plans, controllers);
        if (c.parameters.empty()) {
            EXPECT_FALSE(check.petition);
            EXPECT_FALSE(check.problem.empty());
        } else {
            ASSERT_TRUE(check.petition) << check.problem;
            EXPECT_EQ(check.petition->action, c.request.action);
            EXPECT_EQ(check.petition->parameters, c.parameters);
        }
    }
    // With a null document in place of the flight plans there is no flight to match, so a request
    // that passed above is refused.
    EXPECT_FALSE(
        ravelin::sim::CheckPetition({"assume", "IBE3101", "", ""}, json(), controllers).petition);
    // Entries of another shape are passed over, whatever their members hold.
    const json odd = json::parse(
        R"([null, 7, {"callsign": "LEMD_APP", "isMe": "no"}, {"callsign": "LECM_CTR", "isMe": 1}])");
    // LEMD_APP has "isMe" as a string and LECM_CTR as the number 1. Neither is the boolean true,
    // so neither counts as the own position and both can be handed to. The null and the 7 are
    // skipped without an error.
    EXPECT_TRUE(
        ravelin::sim::CheckPetition({"handoff", "IBE3101", "LEMD_APP", ""}, plans, odd).petition);
    EXPECT_TRUE(
        ravelin::sim::CheckPetition({"handoff", "IBE3101", "LECM_CTR", ""}, plans, odd).petition);
}

// A board served on a free port for the files of a fresh exchange directory.
class BoardServerTest : public ::testing::Test {
protected:
    // The exchange directory and port given by the caller are overwritten; the other options are
    // the test's. An ASSERT that fails in here leaves Start and not the test that called it.
    void Start(ravelin::sim::BoardOptions options = {}) {
        options.exchangeDir = m_dir.Path();
        // Port 0 lets the system choose a free one, so the number to connect to is known only
        // after Bind.
        options.port = 0;
        m_server = std::make_unique<ravelin::sim::BoardServer>(options);
        ASSERT_TRUE(m_server->Bind());
        m_port = m_server->Port();
        // Serve holds this thread until the server is stopped. The flag is set after it returns,
        // and TearDown waits for that.
        m_serving = std::thread([this] {
            m_server->Serve();
            m_served = true;
        });
        m_client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
        m_client->set_read_timeout(std::chrono::seconds(5));
        ASSERT_TRUE(WaitFor([this] { return static_cast<bool>(m_client->Get("/api/state")); }));
    }
    void TearDown() override {
        if (!m_server) return;
        // Stop() until the server has ended: a stop before it listens is not seen.
        while (!WaitFor([this] { return m_served.load(); }, 0.02)) m_server->Stop();
        // The join has to come before the members go: the thread uses m_server, and destroying a
        // std::thread that is still joinable ends the program.
        m_serving.join();
    }
    void Put(const char* name, const std::string& text) {
        ravelin::test::WriteFile(m_dir.File(name), text);
    }
    void PutAll() {
        Put("controller_rvln.json", kController);
        Put("controllers_list.json", kControllers);
        Put("flight_plans_rvln.json", kPlans);
    }
    std::string Own() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The headers that the board's own page would send. A POST without this Origin is refused
    // before its fields matter, so tests of the petition itself use them.
    httplib::Headers FromPage() const { return {{"Host", Own()}, {"Origin", "http://" + Own()}}; }
    httplib::Result Ask(const std::string& body, const httplib::Headers& headers) {
        return m_client->Post("/api/petition", headers, body, "application/x-www-form-urlencoded");
    }
    // A failed request gives a null document. Indexing it with [] gives null again, so a wait that
    // compares a member sees no match and tries again.
    json State() {
        auto r = m_client->Get("/api/state");
        return r && r->status == 200 ? json::parse(r->body) : json();
    }
    std::string Petition() const { return m_dir.File("petition_rvln.json"); }
    // The petition in place without its id, which is the board's own.
    json PetitionWithoutId() const {
        // The dereference needs the petition to be in place, so callers wait for NewPetition
        // first. The id is removed because it differs at each petition, and the rest can then be
        // compared whole.
        json petition = json::parse(*ravelin::test::ReadFile(Petition()));
        EXPECT_TRUE(petition["id"].is_string());
        petition.erase("id");
        return petition;
    }
    // Whether a petition that was not answered yet stands in place, whole. (On Windows an
    // answered petition that a reader still holds open keeps its name for a moment.)
    bool NewPetition() const {
        const std::optional<std::string> text = ravelin::test::ReadFile(Petition());
        if (!text) return false;
        // With exceptions off, a half-written text parses to a discarded value, which is not an
        // object, and the wait goes on. m_answered is null before the first answer, so the first
        // id counts as new.
        const json petition = json::parse(*text, nullptr, false);
        return petition.is_object() && petition.contains("id") && petition["id"] != m_answered;
    }
    // The plug-in's part: the petition taken, and answered with the id it carries (or, for
    // another program's petition, with another).
    void Answer(json response, bool own = true) {
        const json petition = json::parse(*ravelin::test::ReadFile(Petition()));
        m_answered = petition["id"];
        if (own) response["id"] = petition["id"];
        // The response is written before the petition is removed: a petition that has gone is the
        // sign that it was taken, and a sender that finds no response then could take it as
        // unanswered.
        ravelin::test::WriteFile(Petition() + ".response", response.dump());
        std::filesystem::remove(Petition());
    }

    ravelin::test::TempDir m_dir;
    std::unique_ptr<ravelin::sim::BoardServer> m_server;
    json m_answered;  // the id of the petition answered last
    std::unique_ptr<httplib::Client> m_client;
    std::thread m_serving;
    std::atomic<bool> m_served{false};
    int m_port = 0;
};

TEST_F(BoardServerTest, RefusesRequestsThatDoNotComeFromItsOwnAddressAndPage) {
    PutAll();
    Start();
    // With the flight plans live, the refusals of the POSTs below come from their headers and not
    // from an unknown callsign.
    ASSERT_TRUE(WaitFor([this] { return State()["files"]["flightPlans"] == "live"; }));
    struct Case {
        const char* path;
        httplib::Headers headers;
        int status;
    };
    const std::string port = std::to_string(m_port);
    const Case gets[] = {
        {"/", {}, 200},
        {"/", {{"Host", "localhost:" + port}}, 200},
        {"/board.js", {{"Origin", "http://" + Own()}}, 200},
        {"/api/state", {{"Origin", "http://localhost:" + port}}, 200},
        {"/", {{"Host", "attacker.example:" + port}}, 403},  // DNS rebinding
        {"/api/state", {{"Host", "127.0.0.1:1"}}, 403},
        {"/api/state", {{"Host", "127.0.0.1"}}, 403},
        {"/api/state", {{"Origin", "http://attacker.example"}}, 403},
        {"/api/state", {{"Origin", "null"}}, 403},
        {"/api/state", {{"Origin", "https://" + Own()}}, 403},
        {"/api/events", {{"Origin", "http://attacker.example"}}, 403},
        {"/", {{"Sec-Fetch-Site", "none"}}, 200},
        {"/", {{"Sec-Fetch-Site", "cross-site"}}, 200},  // a link to the board elsewhere
        {"/api/state", {{"Sec-Fetch-Site", "same-origin"}}, 200},
        {"/api/state", {{"Sec-Fetch-Site", "cross-site"}}, 403},  // <script src> elsewhere
        {"/api/events", {{"Sec-Fetch-Site", "same-site"}}, 403},
    };
    for (const Case& c : gets) {
        SCOPED_TRACE(std::string(c.path) + " " +
                     (c.headers.empty() ? "" : c.headers.begin()->second));
        auto r = m_client->Get(c.path, c.headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, c.status);
        if (c.status == 403) {
            EXPECT_THAT(r->body, ::testing::HasSubstr("refused"));
        }
    }

    const std::string assume = "action=assume&callsign=IBE3101";
    // The body is one that the board accepts with its page's headers, so the headers alone are the
    // cause. Unlike a GET, a POST has to carry an Origin.
    const httplib::Headers posts[] = {
        {{"Origin", "http://attacker.example"}},
        {{"Host", "attacker.example:" + port}, {"Origin", "http://attacker.example:" + port}},
        {},  // no Origin: not the board's page
    };
    for (const auto& headers : posts) {
        auto r = Ask(assume, headers);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403);
    }
    // A petition can be written after its request was answered, so the wait gives one that was
    // wrongly queued the time to appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(ravelin::test::FileExists(Petition()));
    EXPECT_TRUE(State()["petitions"].empty());
}

TEST_F(BoardServerTest, RefusesUnknownActionsCallsignsAndTargetsWithoutWritingAPetition) {
    PutAll();
    Start();
    ASSERT_TRUE(WaitFor([this] { return State()["flightPlans"].size() == 1; }));
    // Unknown actions and flights, missing fields, the own position or an unlisted one as target,
    // and an unknown status. %FF%FE and %C3 decode to bytes that are not UTF-8; the refusal still
    // has to be a JSON document, or the parse below throws.
    for (const char* body : {"action=despegar&callsign=IBE3101", "action=assume&callsign=NOSUCH",
                             "callsign=IBE3101", "action=%FF%FE&callsign=%C3", "action=assume",
                             "action=handoff&callsign=IBE3101&controller=LEMD_TWR",
                             "action=handoff&callsign=IBE3101&controller=LECM_CTR",
                             "action=set_ground_status&callsign=IBE3101&status=FLY"}) {
        SCOPED_TRACE(body);
        auto r = Ask(body, FromPage());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 400);
        EXPECT_TRUE(json::parse(r->body).contains("error")) << r->body;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ravelin::test::FileExists(Petition()));
    EXPECT_TRUE(State()["petitions"].empty());
}

// The page asks; the server writes the petition that it built and shows the answer beside the
// strip, whose own state stays as the flight plans file has it.
TEST_F(BoardServerTest, SendsThePetitionItBuiltOneAtATimeAndShowsTheAnswer) {
    PutAll();
    Start();
    ASSERT_TRUE(WaitFor([this] { return State()["flightPlans"].size() == 1; }));

    // "parameters" decodes to {"x":1} and "path" to ../x. The board takes neither: the petition
    // compared below holds the callsign alone and stands in its usual place.
    auto r =
        Ask("action=assume&callsign=IBE3101&parameters=%7B%22x%22%3A1%7D&path=..%2Fx", FromPage());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 202);
    // The same strip again while its petition waits: refused.
    auto again = Ask("action=release&callsign=IBE3101", FromPage());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 409);

    // The plug-in's part: take the petition, answer it.
    ASSERT_TRUE(WaitFor([this] { return NewPetition(); }));
    EXPECT_EQ(State()["petitions"]["IBE3101"]["state"], "pending");
    EXPECT_EQ(PetitionWithoutId(),
              json::parse(R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})"));
    Answer(json::parse(R"({"callsign": "IBE3101", "success": false})"));

    ASSERT_TRUE(WaitFor(
        [this] { return State()["petitions"]["IBE3101"].value("state", "") == "failure"; }));
    const json state = State();
    EXPECT_EQ(state["petitions"]["IBE3101"]["action"], "assume");
    EXPECT_EQ(state["flightPlans"][0]["assumed"], false);

    // An error result is shown with its text.
    ASSERT_EQ(Ask("action=set_ground_status&callsign=IBE3101&status=PUSH", FromPage())->status,
              202);
    // The same strip may send again now that its first petition is answered. NewPetition passes
    // over the answered id, so this waits for the second text.
    ASSERT_TRUE(WaitFor([this] { return NewPetition(); }));
    EXPECT_EQ(PetitionWithoutId(), json::parse(R"({"action": "set_ground_status",
                              "parameters": {"callsign": "IBE3101", "status": "PUSH"}})"));
    // A response with "error" ends in the state "error" with its text, while "success" false above
    // ended in "failure".
    Answer(json::parse(R"({"action": "set_ground_status", "error": "Acción no reconocida"})"));
    ASSERT_TRUE(
        WaitFor([this] { return State()["petitions"]["IBE3101"].value("state", "") == "error"; }));
    EXPECT_EQ(State()["petitions"]["IBE3101"]["text"], "Acción no reconocida");
}

// Another program's petition written over the board's before the plug-in took it: its answer,
// which carries another id or none, is not taken for the board's, even for the same flight.
TEST_F(BoardServerTest, TellsAnAnswerToAnotherProgramsPetitionFromItsOwn) {
    PutAll();
    Start();
    ASSERT_TRUE(WaitFor([this] { return State()["flightPlans"].size() == 1; }));
    // Another flight with another id, the right flight with a number as id, the right flight
    // without one, and an error without one. The right callsign is not enough to claim the answer.
    const char* answers[] = {R"({"callsign": "AEA5005", "id": "other-1", "success": true})",
                             R"({"callsign": "IBE3101", "id": 17, "success": true})",
                             R"({"callsign": "IBE3101", "success": true})",
                             R"({"action": "despegar", "error": "Acción no reconocida"})"};
    for (const char* answer : answers) {
        SCOPED_TRACE(answer);
        ASSERT_EQ(Ask("action=assume&callsign=IBE3101", FromPage())->status, 202);
        ASSERT_TRUE(WaitFor([this] { return NewPetition(); }));
        Answer(json::parse(answer), false);
        ASSERT_TRUE(WaitFor(
            [this] { return State()["petitions"]["IBE3101"].value("state", "") == "error"; }));
        EXPECT_EQ(State()["petitions"]["IBE3101"]["text"],
                  "replaced by another program's petition");
    }
    // The answer that carries the board's own id is its own.
    ASSERT_EQ(Ask("action=assume&callsign=IBE3101", FromPage())->status, 202);
    ASSERT_TRUE(WaitFor([this] { return NewPetition(); }));
    Answer(json::parse(R"({"callsign": "IBE3101", "success": true})"));
    ASSERT_TRUE(WaitFor(
        [this] { return State()["petitions"]["IBE3101"].value("state", "") == "success"; }));
}

TEST_F(BoardServerTest, AHalfWrittenOrMissingFileDoesNotBlankTheStateThePageGets) {
    PutAll();
    ravelin::sim::BoardOptions options;
    // A poll every 0.02 s gives the board about ten looks at the broken text in the 0.2 s below,
    // well inside the 0.6 s after which it turns stale.
    options.pollInterval = 0.02;
    options.staleAfter = 0.6;
    options.withdrawnAfter = 0.4;
    Start(options);
    ASSERT_TRUE(WaitFor([this] { return State()["files"]["flightPlans"] == "live"; }));

    Put("flight_plans_rvln.json", "[\n    {\n        \"aircraftType\": \"A3");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    json state = State();
    EXPECT_EQ(state["files"]["flightPlans"], "live");
    ASSERT_EQ(state["flightPlans"].size(), 1u);
    EXPECT_EQ(state["flightPlans"][0]["callsign"], "IBE3101");

    ASSERT_TRUE(WaitFor([this] { return State()["files"]["flightPlans"] == "stale"; }));
    EXPECT_EQ(State()["flightPlans"].size(), 1u);

    std::filesystem::remove(m_dir.File("flight_plans_rvln.json"));
    std::filesystem::remove(m_dir.File("controller_rvln.json"));
    // The two are found gone at the same poll or at two that follow each other.
    ASSERT_TRUE(WaitFor([this] {
        const json files = State()["files"];
        return files["flightPlans"] == "withdrawn" && files["controller"] == "withdrawn";
    }));
    state = State();
    // The untouched controllers file is live though it was written longer ago than either limit:
    // they run for a file that is broken or gone, not for one that stays the same.
    EXPECT_EQ(state["files"]["controllers"], "live");
    EXPECT_EQ(state["flightPlans"].size(), 1u);
    EXPECT_EQ(state["me"]["callsign"], "LEMD_TWR");
    // No petition for the strips of a withdrawn file.
    auto r = Ask("action=assume&callsign=IBE3101", FromPage());
    ASSERT_TRUE(r);
    // The strip is still shown, but a withdrawn file blocks petitions: 409, and not the 400 of an
    // unknown callsign.
    EXPECT_EQ(r->status, 409);
}

// Files that do not change stay live for as long as they stand, though the board does not read
// them again.
TEST_F(BoardServerTest, FilesThatDoNotChangeStayLive) {
    PutAll();
    // The write times are put ten seconds back, past the two seconds in which PublishedWatch holds
    // a file as recent and reads it at every look.
    for (const char* name :
         {"controller_rvln.json", "controllers_list.json", "flight_plans_rvln.json"})
        std::filesystem::last_write_time(
            m_dir.File(name),
            std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
    ravelin::sim::BoardOptions options;
    options.pollInterval = 0.02;
    options.staleAfter = 0.3;
    Start(options);
    ASSERT_TRUE(WaitFor([this] { return State()["files"]["flightPlans"] == "live"; }));
    const json before = State();
    // The wait is more than twice staleAfter, so a board that aged unchanged files would show them
    // as stale by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    const json after = State();
    EXPECT_EQ(after["files"], before["files"]);
    EXPECT_EQ(after["version"], before["version"]);
    EXPECT_EQ(after["flightPlans"].size(), 1u);
}

// A board started beside a file nested far too deep starts, and shows the file as unreadable.
TEST_F(BoardServerTest, StartsBesideAFileNestedTooDeepAndShowsItUnreadable) {
    Put("controller_rvln.json", kController);
    // The brackets balance, so this is well-formed JSON: the refusal comes from its depth of
    // 100,000 against the 64 allowed, not from the syntax.
    Put("flight_plans_rvln.json", std::string(100000, '[') + std::string(100000, ']'));
    Start();
    // Read straight after Start with no further wait: a refused file shows as unreadable at once,
    // as in the FileView test.
    const json state = State();
    EXPECT_EQ(state["files"]["flightPlans"], "unreadable");
    EXPECT_EQ(state["problems"]["flightPlans"], "nested deeper than 64 levels");
    EXPECT_EQ(state["files"]["controller"], "live");
    Put("flight_plans_rvln.json", kPlans);
    ASSERT_TRUE(WaitFor([this] { return State()["files"]["flightPlans"] == "live"; }));
    EXPECT_FALSE(State()["problems"].contains("flightPlans"));
}

// The live stream: the state at once, and again when a file changes.
TEST_F(BoardServerTest, StreamsTheStateAndEachChange) {
    // The list starts empty, so IBE3101 cannot be in the first state and its appearance marks the
    // change.
    Put("flight_plans_rvln.json", "[]");
    ravelin::sim::BoardOptions options;
    options.pollInterval = 0.02;
    Start(options);
    std::atomic<bool> sawFirst{false};
    std::atomic<bool> sawChange{false};
    httplib::Client stream("127.0.0.1", m_port);
    std::thread reader([&] {
        // The text is gathered because a chunk may end in the middle of what is searched for.
        // Returning false from the callback ends the Get and with it the thread.
        std::string received;  // the reader's own
        stream.Get("/api/events", [&](const char* data, size_t size) {
            received.append(data, size);
            if (received.find("data: {") != std::string::npos) sawFirst = true;
            if (received.find("IBE3101") != std::string::npos) {
                sawChange = true;
                return false;
            }
            return true;
        });
    });
    // The files are changed after the first event has arrived; earlier, the flight could already
    // be in that event and no change would be shown.
    ASSERT_TRUE(WaitFor([&] { return sawFirst.load(); }));
    EXPECT_FALSE(sawChange);
    PutAll();
    const bool changed = WaitFor([&] { return sawChange.load(); });
    // If the change does not come, stop() ends the stream that the reader waits in, so that the
    // join can return; the outcome is checked after that.
    if (!changed) stream.stop();
    reader.join();
    EXPECT_TRUE(changed);
}

std::string Sim(const std::string& args) {
    return ravelin::test::NativePath(RAVELIN_SIM_PATH) + " " + args;
}

TEST(BoardCommand, BadUsageAndAnUnusableExchangeDirectoryExitWithStatus2) {
    ravelin::test::TempDir dir;
    ravelin::test::WriteFile(dir.File("file"), "");
    // The directory option is appended to each, so "board --port" is followed by "--exchange-dir",
    // which is no port number. 70000 is above 65535, the highest port.
    for (const char* args :
         {"board --colour red", "board --port", "board --port 70000", "board --port x",
          "board --port -1", "board --exchange-dir", "board extra"}) {
        SCOPED_TRACE(args);
        ravelin::test::CommandResult r =
            ravelin::test::RunCommand(Sim(std::string(args) + " --exchange-dir " + dir.Path()));
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.output, ::testing::StartsWith("ravelin-sim board: "));
        EXPECT_THAT(r.output, ::testing::HasSubstr("see 'ravelin-sim board --help'"));
    }
    for (const std::string& where : {dir.File("missing"), dir.File("file")}) {
        ravelin::test::CommandResult r =
            ravelin::test::RunCommand(Sim("board --exchange-dir " + where));
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.output, ::testing::HasSubstr("ravelin-sim board: the exchange directory"));
    }
    ravelin::test::CommandResult help = ravelin::test::RunCommand(Sim("board --help"));
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, ::testing::HasSubstr("usage: ravelin-sim board"));
}

TEST_F(BoardServerTest, ASecondBoardOnTheSamePortIsRefusedIt) {
    Start();
    // The directory is a good one, so the port held by the fixture's server is the one obstacle.
    // Status 1 tells this failure from the status 2 of bad usage.
    ravelin::test::CommandResult r = ravelin::test::RunCommand(
        Sim("board --port " + std::to_string(m_port) + " --exchange-dir " + m_dir.Path()));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output, ::testing::HasSubstr("ravelin-sim board: cannot listen on 127.0.0.1:" +
                                               std::to_string(m_port)));
}

}  // namespace
