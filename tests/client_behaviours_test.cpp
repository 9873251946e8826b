// The plug-in in the client as it really is: an action's effect on disk before its response.

#include "exchange/file_system.h"
#include "support/test_world.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

const char* const kFlightPlans = "flight_plans_rvln.json";
const char* const kPetition = "petition_rvln.json";
const char* const kResponse = "petition_rvln.json.response";

// The platform's file operations, noting the flight plans file as it is when each response is
// written: what a strip application finds that reads the response, then the flight plans file.
class WatchedFiles : public ravelin::FileSystem {
public:
    WatchedFiles(std::string response, std::string flightPlans)
        : m_response(std::move(response)), m_flightPlans(std::move(flightPlans)) {}

    std::optional<std::string> ReadText(const std::string& path) override {
        return ravelin::PlatformFiles().ReadText(path);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        if (path == m_response) plansAtResponse.push_back(ReadText(m_flightPlans));
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }

    std::vector<std::optional<std::string>> plansAtResponse;

private:
    std::string m_response;
    std::string m_flightPlans;
};

class ClientBehaviours : public rvtest::PluginTest {
protected:
    void SetUp() override {
        host.SetMe("LEMD_TWR");
        host.AddController("LECM_CTR");
        for (const char* callsign : {"IBE3101", "AEA1001"}) {
            rvsim::Flight& f = host.AddFlight(callsign);
            f.origin = "LEMD";
            f.destination = "LEBL";
            f.scratchPad = "GRP/S/B12";
        }
        host.FindFlight("AEA1001")->trackedBy = "LECM_CTR";
        host.FindFlight("AEA1001")->handoffTo = "LEMD_TWR";
        Load();
        host.OpenDisplay("Ravelin Connector");
    }

    std::optional<std::string> FlightPlansOnDisk() const {
        return ravelin::PlatformFiles().ReadText(ExchangeFile(kFlightPlans));
    }
    json Record(const std::string& callsign) const {
        for (const json& record : json::parse(FlightPlansOnDisk().value()))
            if (record["callsign"] == callsign) return record;
        return json();
    }
    // Writes the petition and lets the timer take it; true when it was answered.
    bool Petition(const json& petition) {
        rvtest::WriteFile(ExchangeFile(kPetition), petition.dump());
        AdvanceMs(1000);
        host.Timer();
        return ReadExchange(kResponse).has_value();
    }
};

// A strip application that reads the response and then the flight plans file sees the action's
// effect, wherever the client reports it: the flight plans file does not change once the response
// is there.
TEST_F(ClientBehaviours, AnActionsEffectIsInTheFlightPlansFileBeforeItsResponse) {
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
    };
    WatchedFiles files(ExchangeFile(kResponse), ExchangeFile(kFlightPlans));
    ravelin::ScopedFileSystem scoped(files);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files.plansAtResponse.clear();
        ASSERT_TRUE(Petition(c.petition));
        AdvanceMs(1000);
        host.Timer();  // whatever the client reported after the callback is on disk now
        ASSERT_EQ(files.plansAtResponse.size(), 1u);
        EXPECT_EQ(Record(c.callsign)[c.key], c.value);
        EXPECT_EQ(files.plansAtResponse[0], FlightPlansOnDisk());
    }
}

}  // namespace
