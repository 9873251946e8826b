// The whole loop, across processes: ravelin-sim runs the plug-in in the simulated client while this
// test acts as the strip application, through the exchange files only.

#include "support/files.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

// Reads a JSON file that another process rewrites in place: a read that fails is retried.
std::optional<json> ReadJson(const std::string& path) {
    auto text = ravelin::test::ReadFile(path);
    if (!text) return std::nullopt;
    try {
        return json::parse(*text);
    } catch (const json::exception&) {
        return std::nullopt;  // caught between truncation and write
    }
}

bool WaitFor(const std::function<bool()>& condition, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

std::optional<json> RecordOf(const std::string& flightPlansPath, const std::string& callsign) {
    auto doc = ReadJson(flightPlansPath);
    if (!doc || !doc->is_array()) return std::nullopt;
    for (const auto& record : *doc)
        if (record.is_object() && record.value("callsign", "") == callsign) return record;
    return std::nullopt;
}

TEST(EndToEnd, AStripApplicationAssumesAFlightThroughTheFiles) {
    ravelin::test::TempDir temp;
    const std::string exchange = temp.File("exchange");
    auto file = [&](const char* name) { return exchange + ravelin::kPathSeparator + name; };
    std::ofstream(temp.File("scenario.json")) << R"({
        "me": "LEMD_TWR",
        "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR", "facility": 4},
                        {"callsign": "LEMD_APP", "positionId": "APP", "facility": 5}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL",
                     "scratchPad": "GRP/S/T4S12"},
                    {"callsign": "BAW458", "origin": "EGLL", "destination": "LEMD"}]})";

    ravelin::test::CommandResult sim;
    std::thread simulator([&] {
        sim = ravelin::test::RunCommand(ravelin::test::NativePath(RAVELIN_SIM_PATH) +
                                        " run --scenario " + temp.File("scenario.json") +
                                        " --exchange-dir " + exchange + " --duration 8");
    });

    // The plug-in publishes the airport's flights at load, not yet assumed.
    bool published = WaitFor(
        [&] {
            auto record = RecordOf(file("flight_plans_rvln.json"), "IBE3101");
            return record && record->at("assumed") == false;
        },
        5);
    EXPECT_TRUE(published);

    // The petition: written, taken (its file disappears), answered.
    ravelin::test::WriteFile(file("petition_rvln.json"),
                             R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})");
    EXPECT_TRUE(WaitFor([&] { return !ravelin::test::FileExists(file("petition_rvln.json")); }, 4));
    auto response = ReadJson(file("petition_rvln.json.response"));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(*response, json({{"callsign", "IBE3101"}, {"success", true}}));

    // The client reports the change, and the record shows it.
    EXPECT_TRUE(WaitFor(
        [&] {
            auto record = RecordOf(file("flight_plans_rvln.json"), "IBE3101");
            return record && record->at("assumed") == true && record->at("stand") == "T4S12";
        },
        2));

    simulator.join();
    EXPECT_EQ(sim.status, 0) << sim.output;
    EXPECT_THAT(sim.output, HasSubstr("[Ravelin] Filtrando FPLs para aeropuerto: LEMD"));
    // Unloading withdraws the published files; the response stays for the strip application.
    EXPECT_FALSE(ravelin::test::FileExists(file("flight_plans_rvln.json")));
    EXPECT_FALSE(ravelin::test::FileExists(file("controller_rvln.json")));
    EXPECT_FALSE(ravelin::test::FileExists(file("controllers_list.json")));
    EXPECT_TRUE(ravelin::test::FileExists(file("petition_rvln.json.response")));
}

}  // namespace

namespace {

// The built-in demo keeps the flight plans file in step with its events: a changed record shows
// the change (a stand at 2 s, the assumption and the ground state of petitions at 6 and 10 s, a
// squawk at 19 s), a flight that files at 13 s appears, a flight that disconnects at 32 s goes.
TEST(EndToEnd, TheDemoKeepsTheFlightPlansFileInStep) {
    ravelin::test::TempDir temp;
    const std::string exchange = temp.File("exchange");
    const std::string flightPlans = exchange + ravelin::kPathSeparator + "flight_plans_rvln.json";
    ravelin::test::CommandResult sim;
    std::thread simulator([&] {
        sim = ravelin::test::RunCommand(ravelin::test::NativePath(RAVELIN_SIM_PATH) +
                                        " run --exchange-dir " + exchange + " --duration 34");
    });
    auto has = [&](const char* callsign) { return RecordOf(flightPlans, callsign).has_value(); };
    auto shows = [&](const char* callsign, const char* key, const json& value) {
        const std::optional<json> record = RecordOf(flightPlans, callsign);
        return record && record->value(key, json()) == value;
    };

    EXPECT_TRUE(WaitFor([&] { return has("IBE3101") && has("KLM1701"); }, 5));
    EXPECT_FALSE(has("RYR7PL"));
    EXPECT_FALSE(has("VLG2211"));  // neither from nor to LEMD
    EXPECT_TRUE(WaitFor([&] { return shows("IBE3101", "stand", "T4S14"); }, 6));
    EXPECT_TRUE(WaitFor([&] { return shows("IBE3101", "assumed", true); }, 10));
    EXPECT_TRUE(WaitFor([&] { return shows("IBE3101", "groundState", "PUSH"); }, 12));
    EXPECT_TRUE(WaitFor([&] { return has("RYR7PL"); }, 16));
    EXPECT_TRUE(WaitFor([&] { return shows("BAW458", "sqk", "6620"); }, 14));
    EXPECT_TRUE(WaitFor([&] { return !has("KLM1701") && has("IBE3101"); }, 22));

    simulator.join();
    EXPECT_EQ(sim.status, 0) << sim.output;
    EXPECT_THAT(sim.output, HasSubstr("[Ravelin] Filtrando FPLs para aeropuerto: LEMD"));
    EXPECT_THAT(sim.output,
                HasSubstr("published files after load: flight_plans_rvln.json (present) "
                          "controller_rvln.json (present) controllers_list.json (present)"));
    EXPECT_THAT(sim.output,
                HasSubstr("published files after unload: flight_plans_rvln.json (absent) "
                          "controller_rvln.json (absent) controllers_list.json (absent)"));
}

}  // namespace

namespace {

// Petitions that are no request (nested a million deep, 200 MB, a FIFO) are answered with why,
// and the client goes on answering the next ordinary petition.
TEST(EndToEnd, PetitionsThatAreNoRequestLeaveTheClientAnswering) {
    ravelin::test::TempDir temp;
    const std::string exchange = temp.File("exchange");
    auto file = [&](const char* name) { return exchange + ravelin::kPathSeparator + name; };
    const std::string petition = file("petition_rvln.json");
    std::ofstream(temp.File("scenario.json")) << R"({
        "me": "LEMD_TWR",
        "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR", "facility": 4}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL"}]})";
    ravelin::test::CommandResult sim;
    std::thread simulator([&] {
        sim = ravelin::test::RunCommand(ravelin::test::NativePath(RAVELIN_SIM_PATH) +
                                        " run --scenario " + temp.File("scenario.json") +
                                        " --exchange-dir " + exchange + " --duration 14");
    });
    ASSERT_TRUE(WaitFor(
        [&] { return RecordOf(file("flight_plans_rvln.json"), "IBE3101").has_value(); }, 5));

    // Each is put in place whole, as a strip application renames its petition into place.
    const std::string staged = temp.File("staged");
    auto place = [&](const std::function<void()>& make) {
        make();
        std::filesystem::rename(staged, petition);
    };
    auto answer = [&]() -> json {
        if (!WaitFor([&] { return !ravelin::test::FileExists(petition); }, 4)) return "not taken";
        return ReadJson(file("petition_rvln.json.response")).value_or("no response");
    };
    auto nested = [&](std::size_t depth) {
        return [&, depth] {
            ravelin::test::WriteFile(staged, R"({"action":"assume","parameters":)" +
                                                 std::string(depth, '[') + std::string(depth, ']') +
                                                 "}");
        };
    };
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* problem;
    };
    const Case cases[] = {
        {"nested 1,000,000 deep", nested(1'000'000), "larger than 65536 bytes"},
        {"nested 30,000 deep", nested(30'000), "nested deeper than 64 levels"},
        {"200 MB",
         [&] {
             ravelin::test::WriteFile(staged, "{");
             std::filesystem::resize_file(staged, 200u * 1024 * 1024);  // sparse where it can be
         },
         "larger than 65536 bytes"},
#if !defined(_WIN32)
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(staged.c_str(), 0600), 0); }, "not a regular file"},
#endif
    };
    bool assumed = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(c.make);
        EXPECT_EQ(answer(), json({{"action", ""}, {"error", petition + ": " + c.problem}}));
        const char* action = assumed ? "release" : "assume";
        assumed = !assumed;
        place([&] {
            ravelin::test::WriteFile(
                staged,
                json({{"action", action}, {"parameters", {{"callsign", "IBE3101"}}}}).dump());
        });
        EXPECT_EQ(answer(), json({{"callsign", "IBE3101"}, {"success", true}}));
    }

    simulator.join();
    EXPECT_EQ(sim.status, 0) << sim.output;
}

}  // namespace

namespace {

// Two simulated clients on one exchange directory, each a ravelin-sim run of its own scenario.
class TwoClients : public ::testing::Test {
protected:
    std::string File(const char* name) const { return exchange + ravelin::kPathSeparator + name; }
    void Scenario(const char* name, const char* text) { std::ofstream(temp.File(name)) << text; }
    ravelin::test::CommandResult Run(const char* scenario, const char* seconds) const {
        return ravelin::test::RunCommand(ravelin::test::NativePath(RAVELIN_SIM_PATH) +
                                         " run --scenario " + temp.File(scenario) +
                                         " --exchange-dir " + exchange + " --duration " + seconds);
    }
    bool ControllerIs(const char* callsign) const {
        const std::optional<json> doc = ReadJson(File("controller_rvln.json"));
        return doc && doc->is_object() && doc->value("callsign", "") == callsign;
    }

    ravelin::test::TempDir temp;
    const std::string exchange = temp.File("exchange");
};

// The first one's files stand, the second publishes nothing, performs no petition and says why;
// once the first unloads, the second takes over within a few seconds with every file whole.
TEST_F(TwoClients, PublishOneAtATimeOnOneDirectory) {
    Scenario("first.json", R"({
        "me": "LEMD_TWR",
        "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR", "facility": 4}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL"}],
        "events": [{"at": 0.2, "event": "openDisplay", "name": "Ravelin Connector"}]})");
    Scenario("second.json", R"({
        "me": "LEBL_TWR",
        "controllers": [{"callsign": "LEBL_TWR", "positionId": "TWR", "facility": 4}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL"},
                    {"callsign": "VLG2211", "origin": "LEBL", "destination": "LEPA"}],
        "events": [{"at": 0.2, "event": "openDisplay", "name": "Ravelin Connector"},
                   {"at": 2.5, "event": "command", "text": ".ravelin status"}]})");

    ravelin::test::CommandResult first;
    ravelin::test::CommandResult second;
    std::thread firstClient([&] { first = Run("first.json", "8"); });
    ASSERT_TRUE(WaitFor([&] { return ControllerIs("LEMD_TWR"); }, 10));
    std::thread secondClient([&] { second = Run("second.json", "14"); });

    // The second has loaded and looked at the lock a few times: the first one's files stand.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_TRUE(ControllerIs("LEMD_TWR"));
    EXPECT_FALSE(RecordOf(File("flight_plans_rvln.json"), "VLG2211").has_value());

    // One petition, performed once: by the publisher, whose record shows the flag set and keeps it.
    ravelin::test::WriteFile(
        File("petition_rvln.json"),
        R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})");
    EXPECT_TRUE(WaitFor([&] { return !ravelin::test::FileExists(File("petition_rvln.json")); }, 5));
    EXPECT_EQ(ReadJson(File("petition_rvln.json.response")), json({{"success", true}}));
    auto cleared = [&] {
        const std::optional<json> record = RecordOf(File("flight_plans_rvln.json"), "IBE3101");
        return record && record->value("clearedFlag", false) == true;
    };
    EXPECT_TRUE(WaitFor(cleared, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(cleared()) << "the second client wrote over the first one's file";
    EXPECT_TRUE(ControllerIs("LEMD_TWR"));

    // The first unloads: within a few seconds the second publishes every file whole.
    firstClient.join();
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_TRUE(WaitFor(
        [&] {
            return ControllerIs("LEBL_TWR") &&
                   RecordOf(File("flight_plans_rvln.json"), "VLG2211").has_value() &&
                   RecordOf(File("flight_plans_rvln.json"), "IBE3101").has_value() &&
                   ReadJson(File("controllers_list.json")).has_value();
        },
        4));
    secondClient.join();
    EXPECT_EQ(second.status, 0) << second.output;
    const std::string said = second.output;
    const std::string quiet =
        "another Ravelin publishes in this exchange directory; this one "
        "stays quiet";
    ASSERT_THAT(said, HasSubstr(quiet));
    EXPECT_EQ(said.find(quiet), said.rfind(quiet)) << "said once";
    EXPECT_THAT(said, HasSubstr("[Ravelin] this instance stays quiet: another Ravelin publishes"));
    EXPECT_THAT(said, HasSubstr("Ravelin publishes in this exchange directory now"));
    EXPECT_THAT(first.output, Not(HasSubstr("another Ravelin")));
    // Each withdrew its own files only: none are left.
    EXPECT_FALSE(ravelin::test::FileExists(File("controller_rvln.json")));
}

// A publisher whose client crashes holds the directory no longer: its lock goes with its process
// (a lock file's lock, or a semaphore on Windows), and the quiet one takes over with every file
// whole in place of what the crashed one left behind.
TEST_F(TwoClients, OneThatCrashesHandsTheDirectoryOnWithItsProcess) {
    Scenario("first.json", R"({
        "me": "LEMD_TWR",
        "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR", "facility": 4}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL"}],
        "events": [{"at": 3, "event": "crash"}]})");
    Scenario("second.json", R"({
        "me": "LEBL_TWR",
        "controllers": [{"callsign": "LEBL_TWR", "positionId": "TWR", "facility": 4}],
        "flights": [{"callsign": "VLG2211", "origin": "LEBL", "destination": "LEPA"}]})");

    ravelin::test::CommandResult first;
    ravelin::test::CommandResult second;
    std::thread firstClient([&] { first = Run("first.json", "20"); });
    ASSERT_TRUE(WaitFor([&] { return ControllerIs("LEMD_TWR"); }, 10));
    std::thread secondClient([&] { second = Run("second.json", "10"); });
    firstClient.join();
    EXPECT_EQ(first.status, 3) << first.output;
    EXPECT_THAT(first.output, Not(HasSubstr("unloaded")));
    // What the crashed client published stays until the second takes over and writes its own.
    EXPECT_TRUE(WaitFor(
        [&] {
            return ControllerIs("LEBL_TWR") &&
                   RecordOf(File("flight_plans_rvln.json"), "VLG2211").has_value() &&
                   !RecordOf(File("flight_plans_rvln.json"), "IBE3101").has_value();
        },
        6));
    secondClient.join();
    EXPECT_EQ(second.status, 0) << second.output;
}

}  // namespace
