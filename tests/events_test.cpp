// The timer's two schedules on a clock that the test sets, and the controller events.

#include "exchange/file_system.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using ravelin::test::FileExists;
using ravelin::test::WriteFile;

const char* const kPetition = "petition_rvln.json";
const char* const kResponse = "petition_rvln.json.response";
const char* const kFlightPlans = "flight_plans_rvln.json";
const char* const kController = "controller_rvln.json";
const char* const kControllersList = "controllers_list.json";

const long long kHour = 3'600'000;

// The platform's file operations, except a file whose writes fail part-way (a full disk) and a
// petition whose reading fails with something that is not a standard exception.
class FaultyFiles : public ravelin::FileSystem {
public:
    std::string failWrite;
    int failedWrites = 0;
    std::string failReadOnce;

    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        if (!failReadOnce.empty() && path == failReadOnce) {
            failReadOnce.clear();
            throw 42;
        }
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        if (!failWrite.empty() && path == failWrite) {
            ++failedWrites;
            throw ravelin::ExchangeFileError(path, "write failed: disk full");
        }
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }
};

class Events : public ravelin::test::PluginTest {
protected:
    void SetUp() override {
        host.SetMe("LEMD_TWR");
        host.AddController("LECM_CTR");
        ravelin::sim::Flight& madrid = host.AddFlight("AEA1001");
        madrid.origin = "LEMD";
        madrid.destination = "EGLL";
        ravelin::sim::Flight& barcelona = host.AddFlight("VLG2202");
        barcelona.origin = "LEBL";
        barcelona.destination = "LFPG";
        Load();
    }

    void Remove(const char* name) { ravelin::PlatformFiles().Remove(ExchangeFile(name)); }
    bool Exists(const char* name) const { return FileExists(ExchangeFile(name)); }
    void RemovePublished() {
        Remove(kFlightPlans);
        Remove(kController);
        Remove(kControllersList);
    }
    bool AllPublished() const {
        return Exists(kFlightPlans) && Exists(kController) && Exists(kControllersList);
    }
    bool NonePublished() const {
        return !Exists(kFlightPlans) && !Exists(kController) && !Exists(kControllersList);
    }

    // The messages of the plug-in itself, without the diagnostics of each record built.
    std::vector<std::string> RavelinMessages() const {
        std::vector<std::string> lines;
        for (const std::string& line : MessageLines())
            if (line.rfind("[Ravelin]", 0) == 0) lines.push_back(line);
        return lines;
    }

    std::vector<std::string> FlightPlanCallsigns() const {
        std::vector<std::string> callsigns;
        for (const json& record : json::parse(ReadExchange(kFlightPlans).value()))
            callsigns.push_back(record.at("callsign").get<std::string>());
        return callsigns;
    }

    // One timer call at kStart + ms: whether it polled the petition file and whether it wrote the
    // controllers list.
    struct Tick {
        long long ms;
        bool polled;
        bool listWritten;
    };
    void ExpectTicks(const std::vector<Tick>& ticks) {
        for (const Tick& tick : ticks) {
            SCOPED_TRACE("at " + std::to_string(tick.ms) + " ms");
            now = kStart + tick.ms * ravelin::kTicksPerMillisecond;
            WriteFile(ExchangeFile(kPetition), "{}");
            Remove(kControllersList);
            host.Timer();
            EXPECT_EQ(!Exists(kPetition), tick.polled);
            EXPECT_EQ(Exists(kControllersList), tick.listWritten);
        }
    }
};

// The petition is polled about once a second: a timer call up to 100 ms early polls.
TEST_F(Events, TheTimerPollsAboutEverySecondAndWritesTheListEveryFive) {
    ExpectTicks({
        {0, true, false},  // the first call polls; the list was written at load
        {899, false, false},
        {900, true, false},
        {1799, false, false},
        {4999, true, false},
        {5000, false, true},
        {5898, false, false},
        {5899, true, false},
        {9999, true, false},
        {10000, false, true},
        {14999, true, false},
        {15000, false, true},
    });
}

// A timer that comes a little early, as the client's does, still polls at every call: a petition
// waits for no more than one call.
TEST_F(Events, ATimerThatComesALittleEarlyPollsAtEveryCall) {
    ExpectTicks({{0, true, false},
                 {950, true, false},
                 {1900, true, false},
                 {2850, true, false},
                 {3800, true, false},
                 {4750, true, false}});
}

TEST_F(Events, BothTasksCanFallInTheSameCall) {
    ExpectTicks({
        {7000, true, true},
        {11999, true, false},
        {12000, false, true},
    });
}

// A clock set back does not stall the schedules: both are due at once, and go on from there.
TEST_F(Events, AClockSetBackRestartsBothSchedulesFromTheNewReading) {
    ExpectTicks({
        {0, true, false},
        {5000, true, true},
        {-kHour, true, true},
        {-kHour + 899, false, false},
        {-kHour + 900, true, false},
        {-kHour + 4999, true, false},
        {-kHour + 5000, false, true},
    });
}

// The list write fails: the failure is shown, and the write is due again at the next call.
TEST_F(Events, AFailedListWriteIsRetriedAtTheNextCall) {
    FaultyFiles files;
    files.failWrite = ExchangeFile(kControllersList);
    ravelin::test::ScopedFileSystem scoped(files);

    now = kStart + 5 * ravelin::kTicksPerSecond;
    host.Timer();
    host.Timer();
    EXPECT_EQ(files.failedWrites, 2);
    EXPECT_EQ(RavelinMessages(),
              (std::vector<std::string>{"[Ravelin] Filtrando FPLs para aeropuerto: LEMD",
                                        "[Ravelin] Error: " + ExchangeFile(kControllersList) +
                                            ": write failed: disk full"}));

    files.failWrite.clear();
    ExpectTicks({{5000, false, true}, {9999, true, false}, {10000, false, true}});
}

// A failure that the petition poll does not catch ends the call before the poll time moves, so
// the next call polls again.
TEST_F(Events, AFailedPollIsRetriedAtTheNextCall) {
    FaultyFiles files;
    files.failReadOnce = ExchangeFile(kPetition);
    ravelin::test::ScopedFileSystem scoped(files);
    WriteFile(ExchangeFile(kPetition),
              R"({"action": "assume", "parameters": {"callsign": "AEA1001"}})");

    host.Timer();
    EXPECT_TRUE(Exists(kPetition));
    EXPECT_EQ(RavelinMessages().back(), "[Ravelin] Error: unknown failure");

    AdvanceMs(1);
    host.Timer();
    EXPECT_FALSE(Exists(kPetition));
    EXPECT_EQ(host.FindFlight("AEA1001")->trackedBy, "LEMD_TWR");
}

// The whole road of a request: the strip application's petition, the client's report of the change,
// the new value in the flight plans file.
TEST_F(Events, APetitionGoesRoundTheLoop) {
    WriteFile(ExchangeFile(kPetition),
              R"({"action": "assume", "parameters": {"callsign": "AEA1001"}})");
    host.Timer();
    EXPECT_FALSE(Exists(kPetition));
    EXPECT_EQ(json::parse(ReadExchange(kResponse).value()),
              json({{"callsign", "AEA1001"}, {"success", true}}));
    const json plans = json::parse(ReadExchange(kFlightPlans).value());
    ASSERT_EQ(plans.size(), 1u);
    EXPECT_EQ(plans[0]["callsign"], "AEA1001");
    EXPECT_EQ(plans[0]["assumed"], true);
}

// Every update of the own controller takes its callsign again and republishes, changed or not.
TEST_F(Events, AnUpdateOfTheOwnControllerRepublishesForItsAirport) {
    struct UpdateCase {
        const char* callsign;
        const char* icao;
        std::vector<std::string> flights;
    };
    const UpdateCase cases[] = {
        {"LEMD_TWR", "LEMD", {"AEA1001"}},
        {"LEMD_TWR", "LEMD", {"AEA1001"}},
        {"LEBL_GND", "LEBL", {"VLG2202"}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.callsign);
        host.RenameController(host.Me()->callsign, c.callsign);
        RemovePublished();
        host.messages.clear();

        host.ControllerPositionUpdate(c.callsign);

        EXPECT_EQ(Plugin().MyCallsign(), c.callsign);
        EXPECT_EQ(Plugin().Icao(), c.icao);
        EXPECT_TRUE(AllPublished());
        EXPECT_EQ(FlightPlanCallsigns(), c.flights);
        EXPECT_EQ(json::parse(ReadExchange(kController).value())["callsign"], c.callsign);
        EXPECT_EQ(RavelinMessages(),
                  std::vector<std::string>{
                      std::string("[Ravelin] UPDATE: Actualizando FLPs para: ") + c.icao});
        const ravelin::sim::Message& shown = host.messages.back();
        EXPECT_TRUE(shown.flags[0] && shown.flags[1] && shown.flags[2]);
        EXPECT_FALSE(shown.flags[3] || shown.flags[4]);
    }
}

TEST_F(Events, AnOwnCallsignWithoutAnAirportCodeIsTakenAsItIs) {
    host.RenameController("LEMD_TWR", "_TWR");
    host.ControllerPositionUpdate("_TWR");
    EXPECT_EQ(Plugin().Icao(), "");
    EXPECT_EQ(RavelinMessages().back(), "[Ravelin] UPDATE: Actualizando FLPs para: ");
}

TEST_F(Events, UpdatesOfOtherControllersAreIgnored) {
    host.AddController("lemd_twr");
    RemovePublished();
    host.messages.clear();

    host.ControllerPositionUpdate("LECM_CTR");
    host.ControllerPositionUpdate("lemd_twr");

    EXPECT_TRUE(NonePublished());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(Plugin().MyCallsign(), "LEMD_TWR");
    EXPECT_EQ(Plugin().Icao(), "LEMD");
}

// A writer that fails during an update: the new callsign stays taken, the writers after it do not
// run, and the failure is shown instead of the update message.
TEST_F(Events, AFailedWriterEndsTheUpdateWithoutItsMessage) {
    FaultyFiles files;
    files.failWrite = ExchangeFile(kFlightPlans);
    ravelin::test::ScopedFileSystem scoped(files);
    host.RenameController("LEMD_TWR", "LEBL_GND");
    RemovePublished();
    host.messages.clear();

    host.ControllerPositionUpdate("LEBL_GND");

    EXPECT_EQ(Plugin().MyCallsign(), "LEBL_GND");
    EXPECT_EQ(Plugin().Icao(), "LEBL");
    EXPECT_TRUE(Exists(kController));
    EXPECT_FALSE(Exists(kControllersList));
    EXPECT_EQ(RavelinMessages(),
              std::vector<std::string>{"[Ravelin] Error: " + ExchangeFile(kFlightPlans) +
                                       ": write failed: disk full"});
}

// Only the own controller's disconnection withdraws the strip board's files; every disconnection
// rewrites the list.
TEST_F(Events, OnlyTheOwnControllersDisconnectionWithdrawsTheFiles) {
    struct DisconnectCase {
        const char* me;
        const char* leaving;
        bool withdraws;
    };
    const DisconnectCase cases[] = {
        {"LEMD_TWR", "LEMD_TWR", true},
        {"LEMD_TWR", "LECM_CTR", false},
        {"LEMD_TWR", "lemd_twr", false},
        {"", "", false},  // no own controller known, and one without a callsign leaves
    };
    for (const DisconnectCase& c : cases) {
        SCOPED_TRACE(std::string(c.me) + " / " + c.leaving);
        Unload();
        host.SetMe(c.me);
        host.AddController(c.leaving);
        Load();
        WriteFile(ExchangeFile(kFlightPlans), "board");
        WriteFile(ExchangeFile(kController), "me");
        Remove(kControllersList);
        host.messages.clear();

        host.ControllerDisconnect(c.leaving);

        EXPECT_EQ(ReadExchange(kFlightPlans),
                  c.withdraws ? std::nullopt : std::optional<std::string>("board"));
        EXPECT_EQ(ReadExchange(kController),
                  c.withdraws ? std::nullopt : std::optional<std::string>("me"));
        EXPECT_TRUE(Exists(kControllersList));
        EXPECT_EQ(Plugin().MyCallsign(), c.me);
        EXPECT_TRUE(host.messages.empty());
    }
}

}  // namespace
