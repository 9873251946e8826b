// The plug-in in the client as it really is, under every behaviour that the simulated client can
// play where the real one's is not known: the own logoff that is never reported, the ground-state
// words of the current and the old client, an action's effect on disk before its response,
// whether the client reports it after the callback, from inside the call or not at all, and the
// handle that a disconnecting flight plan comes with.

#include "exchange/file_system.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Behaviour = ravelin::sim::ClientBehaviour;

const char* const kFlightPlans = "flight_plans_rvln.json";
const char* const kController = "controller_rvln.json";
const char* const kControllersList = "controllers_list.json";
const char* const kPetition = "petition_rvln.json";
const char* const kResponse = "petition_rvln.json.response";

// The platform's file operations, noting every text written to the flight plans file and that
// file as it is when each response is written: what a strip application finds that reads the
// response, then the flight plans file.
class WatchedFiles : public ravelin::FileSystem {
public:
    WatchedFiles(std::string response, std::string flightPlans)
        : m_response(std::move(response)), m_flightPlans(std::move(flightPlans)) {}

    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        if (path == m_response) plansAtResponse.push_back(ravelin::test::ReadFile(m_flightPlans));
        if (path == m_flightPlans) plansWritten.push_back(text);
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }

    std::vector<std::optional<std::string>> plansAtResponse;
    std::vector<std::string> plansWritten;

private:
    std::string m_response;
    std::string m_flightPlans;
};

struct ClientCase {
    const char* name;
    Behaviour::Reports reports;
    Behaviour::TrackingReports tracking;
    Behaviour::GroundStates groundStates;
};

const ClientCase kClients[] = {
    {"Defaults", Behaviour::Reports::kAfterCallback, Behaviour::TrackingReports::kDataType0,
     Behaviour::GroundStates::kCurrent},
    {"ReportsWithinCall", Behaviour::Reports::kWithinCall, Behaviour::TrackingReports::kDataType0,
     Behaviour::GroundStates::kCurrent},
    {"NoTrackingReports", Behaviour::Reports::kAfterCallback, Behaviour::TrackingReports::kNone,
     Behaviour::GroundStates::kCurrent},
    {"OldGroundStates", Behaviour::Reports::kAfterCallback, Behaviour::TrackingReports::kDataType0,
     Behaviour::GroundStates::kOld},
    {"AllThree", Behaviour::Reports::kWithinCall, Behaviour::TrackingReports::kNone,
     Behaviour::GroundStates::kOld},
};

class ClientBehaviours : public ravelin::test::PluginTest,
                         public ::testing::WithParamInterface<ClientCase> {
protected:
    void SetUp() override {
        host.client.reports = GetParam().reports;
        host.client.trackingReports = GetParam().tracking;
        host.client.groundStates = GetParam().groundStates;
        host.SetMe("LEMD_TWR");
        host.AddController("LECM_CTR");
        for (const char* callsign : {"IBE3101", "AEA1001"}) {
            ravelin::sim::Flight& f = host.AddFlight(callsign);
            f.origin = "LEMD";
            f.destination = "LEBL";
            f.scratchPad = "GRP/S/B12";
        }
        host.FindFlight("AEA1001")->trackedBy = "LECM_CTR";
        host.FindFlight("AEA1001")->handoffTo = "LEMD_TWR";
        Load();
        host.OpenDisplay("Ravelin Connector");
    }

    bool OldClient() const { return GetParam().groundStates == Behaviour::GroundStates::kOld; }
    bool Exists(const char* name) const { return ravelin::test::FileExists(ExchangeFile(name)); }
    std::optional<std::string> FlightPlansOnDisk() const {
        return ravelin::test::ReadFile(ExchangeFile(kFlightPlans));
    }
    static json RecordIn(const std::string& text, const std::string& callsign) {
        for (const json& record : json::parse(text))
            if (record["callsign"] == callsign) return record;
        return json();
    }
    json Record(const std::string& callsign) const {
        return RecordIn(FlightPlansOnDisk().value(), callsign);
    }
    // Writes the petition and lets the timer take it; the response.
    json Petition(const json& petition) {
        ravelin::test::WriteFile(ExchangeFile(kPetition), petition.dump());
        AdvanceMs(1000);
        host.Timer();
        const std::optional<std::string> response = ReadExchange(kResponse);
        return response ? json::parse(*response) : json();
    }
    std::vector<std::string> DebugMessages() const {
        std::vector<std::string> lines;
        for (const std::string& line : MessageLines())
            if (line.rfind("[Ravelin] Debug:", 0) == 0) lines.push_back(line);
        return lines;
    }
};

// A strip application that reads the response and then the flight plans file sees the action's
// effect, wherever the client reports it: the flight plans file does not change once the response
// is there.
TEST_P(ClientBehaviours, AnActionsEffectIsInTheFlightPlansFileBeforeItsResponse) {
    struct Case {
        const char* name;
        json petition;
        const char* callsign;
        const char* key;
        json value;  // the record's member once the action is done
    };
    const Case cases[] = {
        {"assume",
         {{"action", "assume"}, {"parameters", {{"callsign", "IBE3101"}}}},
         "IBE3101",
         "assumed",
         true},
        {"cleared flag",
         {{"action", "set_cleared_flag"}, {"parameters", {{"callsign", "IBE3101"}}}},
         "IBE3101",
         "clearedFlag",
         true},
        {"ground state",
         {{"action", "set_ground_status"},
          {"parameters", {{"callsign", "IBE3101"}, {"status", "TAXI"}}}},
         "IBE3101",
         "groundState",
         "TAXI"},
        {"handoff",
         {{"action", "handoff"},
          {"parameters", {{"callsign", "IBE3101"}, {"controller", "LECM_CTR"}}}},
         "IBE3101",
         "assumed",
         true},
        {"release",
         {{"action", "release"}, {"parameters", {{"callsign", "IBE3101"}}}},
         "IBE3101",
         "assumed",
         false},
        {"accept",
         {{"action", "accept"}, {"parameters", {{"callsign", "AEA1001"}}}},
         "AEA1001",
         "assumed",
         true},
        {"refused",
         {{"action", "release"}, {"parameters", {{"callsign", "IBE3101"}}}},
         "IBE3101",
         "assumed",
         false},
    };
    WatchedFiles files(ExchangeFile(kResponse), ExchangeFile(kFlightPlans));
    ravelin::test::ScopedFileSystem scoped(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.plansAtResponse.clear();
        ASSERT_TRUE(Petition(c.petition).is_object());
        AdvanceMs(1000);
        host.Timer();  // whatever the client reported after the callback is on disk now
        ASSERT_EQ(files.plansAtResponse.size(), 1u);
        EXPECT_EQ(Record(c.callsign)[c.key], c.value);
        EXPECT_EQ(files.plansAtResponse[0], FlightPlansOnDisk());
    }
}

// ST-UP is STUP: it is taken, with no mismatch shown, and the record holds the client's own word
// with the stand that the scratch pad keeps. Every word leaves the stand where it was.
TEST_P(ClientBehaviours, AGroundStateIsSetAndTheStandStays) {
    struct Case {
        const char* status;
        const char* current;  // the record's groundState in the current client
        const char* old;      // in the old one
    };
    const Case cases[] = {
        {"ST-UP", "STUP", "ST-UP"}, {"PUSH", "PUSH", "PUSH"}, {"TAXI", "TAXI", "TAXI"},
        {"DEPA", "DEPA", "DEPA"},   {"NSTS", "", ""},
    };
    WatchedFiles files(ExchangeFile(kResponse), ExchangeFile(kFlightPlans));
    ravelin::test::ScopedFileSystem scoped(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        host.messages.clear();
        files.plansWritten.clear();
        EXPECT_EQ(Petition({{"action", "set_ground_status"},
                            {"parameters", {{"callsign", "IBE3101"}, {"status", c.status}}}}),
                  json({{"success", true}}));
        EXPECT_EQ(DebugMessages(), std::vector<std::string>{});
        EXPECT_EQ(host.FindFlight("IBE3101")->scratchPad, "GRP/S/B12");
        EXPECT_EQ(Record("IBE3101")["groundState"], OldClient() ? c.old : c.current);
        EXPECT_EQ(Record("IBE3101")["stand"], "B12");
        // Not even for a moment, when the client reports from inside the plug-in's calls.
        for (const std::string& text : files.plansWritten)
            EXPECT_EQ(RecordIn(text, "IBE3101")["stand"], "B12");
    }
    // A state that really differs shows the mismatch, and the stand stays all the same.
    host.messages.clear();
    EXPECT_EQ(Petition({{"action", "set_ground_status"},
                        {"parameters", {{"callsign", "IBE3101"}, {"status", "HOLD"}}}}),
              json({{"success", false}}));
    EXPECT_EQ(DebugMessages(), std::vector<std::string>{"[Ravelin] Debug: Scratchpad cambiado a "
                                                        "HOLD pero GroundState actual es "});
    EXPECT_EQ(Record("IBE3101")["stand"], "B12");
}

// The client never reports the own logoff: the first timer call after it withdraws the controller
// file and the flight plans file, rewrites the list and writes nothing that waited. A logon brings
// all three back whole.
TEST_P(ClientBehaviours, ALogoffWithdrawsTheFilesAtTheNextTimerCallAndALogonBringsThemBack) {
    for (const Behaviour::OwnDisconnect own :
         {Behaviour::OwnDisconnect::kNotReported, Behaviour::OwnDisconnect::kReported}) {
        SCOPED_TRACE(own == Behaviour::OwnDisconnect::kReported ? "reported" : "not reported");
        host.client.ownDisconnect = own;
        // A change that waits for the timer: the file was written within the window.
        host.FlightPlanDataUpdate("IBE3101");
        host.FindFlight("AEA1001")->squawk = "7001";
        host.FlightPlanDataUpdate("AEA1001");
        ASSERT_TRUE(Plugin().FlightPlansPending());
        ravelin::test::WriteFile(ExchangeFile(kControllersList), "old");

        host.Logoff();
        host.Timer();
        EXPECT_FALSE(Exists(kFlightPlans));
        EXPECT_FALSE(Exists(kController));
        EXPECT_NE(ReadExchange(kControllersList), "old");
        for (int i = 0; i < 3; ++i) {
            AdvanceMs(1000);
            host.Timer();
        }
        EXPECT_FALSE(Exists(kFlightPlans));
        EXPECT_FALSE(Exists(kController));

        host.Logon();
        ASSERT_TRUE(Exists(kFlightPlans));
        EXPECT_TRUE(Exists(kController));
        EXPECT_TRUE(Exists(kControllersList));
        const json plans = json::parse(FlightPlansOnDisk().value());
        ASSERT_EQ(plans.size(), 2u);
        EXPECT_EQ(plans[1]["sqk"], "7001");  // from the client, as it is now
        AdvanceMs(1000);
        host.Timer();
        EXPECT_TRUE(Exists(kFlightPlans));
        host.FindFlight("AEA1001")->squawk = "";
        AdvanceMs(1000);
    }
}

// A disconnecting flight's record goes whichever handle the client hands: one that gives its
// callsign takes it out at once; a null one, at the latest at the next timer call, as the record
// that the client no longer has a flight for. A flight whose record only waits for the timer goes
// the same way, and nothing comes back once the files are withdrawn.
TEST_P(ClientBehaviours, ADisconnectingFlightsRecordGoesUnderBothDisconnectSwitches) {
    using Handed = Behaviour::DisconnectingFlightPlan;
    for (const Handed handed : {Handed::kCallsignOnly, Handed::kNull}) {
        SCOPED_TRACE(handed == Handed::kNull ? "null" : "callsign only");
        host.client.disconnectingFlightPlan = handed;
        for (const char* callsign : {"IBE3101", "VLG2201"}) {
            ravelin::sim::Flight& f = host.AddFlight(callsign);
            f.origin = "LEMD";
            f.destination = "LEBL";
        }
        AdvanceMs(1000);
        Plugin().SaveAllMatchingFlightPlans();
        ASSERT_EQ(json::parse(FlightPlansOnDisk().value()).size(), 3u);

        AdvanceMs(1000);
        host.FlightPlanDisconnect("IBE3101");
        if (handed == Handed::kCallsignOnly) {
            EXPECT_TRUE(Record("IBE3101").is_null());
        }
        host.Timer();
        EXPECT_TRUE(Record("IBE3101").is_null());
        EXPECT_FALSE(Record("VLG2201").is_null());
        EXPECT_FALSE(Record("AEA1001").is_null());

        // A new flight's record waits for the timer (the file was just written); it disconnects
        // before that timer call.
        ravelin::sim::Flight& late = host.AddFlight("IBE3101");
        late.origin = "LEMD";
        host.FlightPlanDataUpdate("IBE3101");
        ASSERT_TRUE(Plugin().FlightPlansPending());
        host.FlightPlanDisconnect("IBE3101");
        host.FlightPlanDisconnect("VLG2201");
        host.Timer();
        const json plans = json::parse(FlightPlansOnDisk().value());
        ASSERT_EQ(plans.size(), 1u);
        EXPECT_EQ(plans[0]["callsign"], "AEA1001");
        EXPECT_EQ(host.escapedFailures, std::vector<std::string>{});
    }
    // Withdrawn files stay withdrawn.
    host.Logoff();
    host.Timer();
    ASSERT_FALSE(Exists(kFlightPlans));
    host.FlightPlanDisconnect("AEA1001");
    AdvanceMs(1000);
    host.Timer();
    EXPECT_FALSE(Exists(kFlightPlans));
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientBehaviours, ::testing::ValuesIn(kClients),
                         [](const ::testing::TestParamInfo<ClientCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
