// The simulated client behaves as the real client is known to, and each switch plays the other
// behaviour: the own logoff and logon, when the reports of a plug-in's own calls come, the
// ground-state words, a disconnecting flight plan's handle, flights that another controller
// tracks, and the code page of its texts.

#include "host.h"

#include <EuroScopePlugIn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace EuroScopePlugIn;
using Behaviour = ravelin::sim::ClientBehaviour;

// A plug-in that notes every callback of interest, one line each, and can act from inside one.
class NotingPlugIn : public CPlugIn {
public:
    NotingPlugIn() : CPlugIn(COMPATIBILITY_CODE, "Noting", "1", "", "") {}
    void OnControllerPositionUpdate(CController c) override {
        notes.push_back(std::string("position ") + c.GetCallsign());
    }
    void OnControllerDisconnect(CController c) override {
        notes.push_back(std::string("disconnect ") + c.GetCallsign());
    }
    // Asks the handle for its data even when it is invalid. This needs the getters to return a
    // text and not null, as adding a null pointer to a std::string is undefined behaviour.
    void OnFlightPlanDisconnect(CFlightPlan plan) override {
        notes.push_back(
            std::string("gone ") + plan.GetCallsign() + (plan.IsValid() ? " valid" : " invalid") +
            " origin=" + plan.GetFlightPlanData().GetOrigin() + " state=" + plan.GetGroundState());
    }
    void OnFlightPlanControllerAssignedDataUpdate(CFlightPlan plan, int type) override {
        notes.push_back(std::string("report ") + plan.GetCallsign() + " " + std::to_string(type));
    }
    // Runs on each timer event until act is cleared, so an action that should happen once has to
    // clear it itself. Without an action the timer only serves as an event.
    void OnTimer(int) override {
        if (act) act(*this);
    }
    std::vector<std::string> notes;
    // A plain function pointer: a lambda fits only if it captures nothing, so the plug-in is
    // handed in as the argument.
    void (*act)(NotingPlugIn&) = nullptr;
};

NotingPlugIn* g_plugIn = nullptr;
void Init(CPlugIn** instance) {
    g_plugIn = new NotingPlugIn();
    *instance = g_plugIn;
}
// Clearing the pointer makes a use after the unload fail plainly and not reach a deleted object.
void Exit() {
    delete g_plugIn;
    g_plugIn = nullptr;
}

class SimulatedClient : public ::testing::Test {
protected:
    void SetUp() override {
        host.AddController("LEMD_TWR").positionId = "TWR";
        host.AddController("LECM_CTR");
        host.SetMe("LEMD_TWR");
        host.AddFlight("IBE3101").origin = "LEMD";
        host.AddFlight("AEA1001").trackedBy = "LECM_CTR";
        host.AddFlight("VLG2201");
    }
    NotingPlugIn& Load() {
        host.LoadEntryPoints(Init, Exit);
        return *g_plugIn;
    }
    // The notes since the last call.
    std::vector<std::string> Notes() {
        std::vector<std::string> notes = std::move(g_plugIn->notes);
        g_plugIn->notes.clear();
        return notes;
    }
    ravelin::sim::Flight& Flight(const char* callsign) { return *host.FindFlight(callsign); }

    ravelin::sim::Host host;
};

TEST_F(SimulatedClient, TheOwnLogoffIsSeenOnlyInTheConnectionTypeUnlessReported) {
    struct Case {
        const char* name;
        Behaviour::OwnDisconnect ownDisconnect;
        int connectionType;
        std::vector<std::string> atLogoff;
    };
    // The two rows use different connection types, 1 and 6, so that the logon has to bring back
    // the type from before and not a fixed one.
    const Case cases[] = {
        {"notReported", Behaviour::OwnDisconnect::kNotReported, CONNECTION_TYPE_DIRECT, {}},
        {"reported",
         Behaviour::OwnDisconnect::kReported,
         CONNECTION_TYPE_SWEATBOX,
         {"disconnect LEMD_TWR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.client.ownDisconnect = c.ownDisconnect;
        host.client.connectionType = c.connectionType;
        NotingPlugIn& p = Load();
        EXPECT_EQ(p.GetConnectionType(), c.connectionType);
        host.Logoff();
        // Holds in both rows. In the first, which expects no note, it is the one sign of the
        // logoff that a plug-in gets, so it has to poll the connection type.
        EXPECT_EQ(p.GetConnectionType(), CONNECTION_TYPE_NO);
        EXPECT_EQ(Notes(), c.atLogoff);
        host.Logon();
        EXPECT_EQ(p.GetConnectionType(), c.connectionType);
        // The own controller again, under the same callsign and with what it had.
        EXPECT_EQ(Notes(), std::vector<std::string>{"position LEMD_TWR"});
        EXPECT_STREQ(p.ControllerMyself().GetCallsign(), "LEMD_TWR");
        EXPECT_STREQ(p.ControllerMyself().GetPositionId(), "TWR");
        // Each round needs its own unload: Init overwrites g_plugIn, and the former instance would
        // be lost without Exit.
        host.Unload();
    }
}

TEST_F(SimulatedClient, TheReportsOfAPlugInsCallsComeAfterItsCallbackOrWithinTheCall) {
    struct Case {
        const char* name;
        Behaviour::Reports reports;
        Behaviour::TrackingReports tracking;
        std::vector<std::string> notes;
    };
    // The position of "called" is what counts: after the reports if they come within the calls,
    // before them if they wait for the callback to end. The 5 is the scratch pad and the 0 is
    // tracking, which the last row leaves out.
    const Case cases[] = {
        {"afterCallback",
         Behaviour::Reports::kAfterCallback,
         Behaviour::TrackingReports::kDataType0,
         {"called", "report IBE3101 5", "report IBE3101 0"}},
        {"withinCall",
         Behaviour::Reports::kWithinCall,
         Behaviour::TrackingReports::kDataType0,
         {"report IBE3101 5", "report IBE3101 0", "called"}},
        {"no tracking reports",
         Behaviour::Reports::kWithinCall,
         Behaviour::TrackingReports::kNone,
         {"report IBE3101 5", "called"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.client.reports = c.reports;
        host.client.trackingReports = c.tracking;
        NotingPlugIn& p = Load();
        p.act = [](NotingPlugIn& self) {
            CFlightPlan plan = self.FlightPlanSelect("IBE3101");
            plan.GetControllerAssignedData().SetScratchPadString("GRP/S/T4");
            plan.StartTracking();
            // Noted after both calls but still inside the callback, which makes it the mark
            // between the two behaviours.
            self.notes.push_back("called");
            // Makes the action run once; clearing the pointer does not disturb the function that
            // is running.
            self.act = nullptr;
        };
        host.Timer();
        // Read straight after Timer(), so the waiting reports have to arrive before the event
        // returns and not with the next one.
        EXPECT_EQ(Notes(), c.notes);
        host.Unload();
    }
}

TEST_F(SimulatedClient, GroundStateWordsAreReadBackInTheClientsForm) {
    struct Case {
        Behaviour::GroundStates form;
        const char* word;
        const char* groundState;
        const char* scratchPad;
    };
    // In the current form "ST-UP" reads back as "STUP" while the scratch pad keeps the word as
    // written; in the old form the state is "ST-UP" and the pad keeps its former text. "NSTS"
    // empties the state in both. "GRP/S/T4" is no state word: it goes to the pad, and the state
    // stays TAXI.
    const Case cases[] = {
        {Behaviour::GroundStates::kCurrent, "ST-UP", "STUP", "ST-UP"},
        {Behaviour::GroundStates::kCurrent, "PUSH", "PUSH", "PUSH"},
        {Behaviour::GroundStates::kCurrent, "NSTS", "", "NSTS"},
        {Behaviour::GroundStates::kCurrent, "GRP/S/T4", "TAXI", "GRP/S/T4"},
        {Behaviour::GroundStates::kOld, "ST-UP", "ST-UP", "GRP/S/T1B15"},
        {Behaviour::GroundStates::kOld, "DEPA", "DEPA", "GRP/S/T1B15"},
        {Behaviour::GroundStates::kOld, "NSTS", "", "GRP/S/T1B15"},
    };
    NotingPlugIn& p = Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        host.client.groundStates = c.form;
        // Both fields are set again for each row, so an unchanged value shows that the call left
        // it alone and is not a remnant of the row before.
        Flight("IBE3101").scratchPad = "GRP/S/T1B15";
        Flight("IBE3101").groundState = "TAXI";
        CFlightPlan plan = p.FlightPlanSelect("IBE3101");
        EXPECT_TRUE(plan.GetControllerAssignedData().SetScratchPadString(c.word));
        EXPECT_STREQ(plan.GetGroundState(), c.groundState);
        EXPECT_STREQ(plan.GetControllerAssignedData().GetScratchPadString(), c.scratchPad);
    }
}

// IsValid is the client's inline null test, so a disconnecting flight plan's handle is either
// valid and gives only its callsign, or null and gives what any handle to nothing gives.
TEST_F(SimulatedClient, ADisconnectingFlightPlansHandleGivesOnlyItsCallsignOrIsNull) {
    struct Case {
        Behaviour::DisconnectingFlightPlan handed;
        const char* note;
    };
    const Case cases[] = {
        {Behaviour::DisconnectingFlightPlan::kCallsignOnly, "gone IBE3101 valid origin= state="},
        {Behaviour::DisconnectingFlightPlan::kNull, "gone  invalid origin= state="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        host.Unload();
        host.AddFlight("IBE3101").origin = "LEMD";
        Flight("IBE3101").groundState = "TAXI";
        host.client.disconnectingFlightPlan = c.handed;
        NotingPlugIn& p = Load();
        host.FlightPlanDisconnect("IBE3101");
        EXPECT_EQ(Notes(), std::vector<std::string>{c.note});
        // The flights after it are still walked through, and found by their callsign.
        std::vector<std::string> walked;
        for (CFlightPlan f = p.FlightPlanSelectFirst(); f.IsValid(); f = p.FlightPlanSelectNext(f))
            walked.push_back(f.GetCallsign());
        EXPECT_EQ(walked, (std::vector<std::string>{"AEA1001", "VLG2201"}));
        EXPECT_TRUE(p.FlightPlanSelect("VLG2201").IsValid());
        EXPECT_FALSE(p.FlightPlanSelect("IBE3101").IsValid());
    }
}

// A controller handle as the client's library fills it: a pointer to the client's entry, then a
// "myself" flag. Read through its bytes, as the client's inline IsValid reads them.
struct ControllerBytes {
    const void* entry;
    bool myself;
};
ControllerBytes BytesOf(const CController& c) {
    static_assert(sizeof(CController) == sizeof(ControllerBytes));
    ControllerBytes bytes{};
    std::memcpy(&bytes, &c, sizeof bytes);
    return bytes;
}

TEST_F(SimulatedClient, ControllersAreHandedAsTheClientsLibraryHandsThem) {
    NotingPlugIn& p = Load();
    // Every controller of the list, the own one included: {its entry, false}.
    std::vector<std::string> listed;
    for (CController c = p.ControllerSelectFirst(); c.IsValid(); c = p.ControllerSelectNext(c)) {
        const ControllerBytes bytes = BytesOf(c);
        EXPECT_NE(bytes.entry, nullptr);
        EXPECT_FALSE(bytes.myself);
        listed.push_back(c.GetCallsign());
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"LEMD_TWR", "LECM_CTR"}));
    // The own one from ControllerMyself: {null, true}, valid, and it gives the own data.
    const CController me = p.ControllerMyself();
    EXPECT_EQ(BytesOf(me).entry, nullptr);
    EXPECT_TRUE(BytesOf(me).myself);
    EXPECT_TRUE(me.IsValid());
    EXPECT_STREQ(me.GetCallsign(), "LEMD_TWR");
    // Before the client knows the own position the handle is the same, with empty data.
    host.SetMe("");
    EXPECT_TRUE(p.ControllerMyself().IsValid());
    EXPECT_STREQ(p.ControllerMyself().GetCallsign(), "");
    // A position update hands the controller's entry.
    host.ControllerPositionUpdate("LECM_CTR");
    EXPECT_EQ(Notes(), std::vector<std::string>{"position LECM_CTR"});
    // A handle to nobody is {null, false}: not valid.
    CController nobody;
    EXPECT_FALSE(nobody.IsValid());
    EXPECT_EQ(BytesOf(nobody).entry, nullptr);
    EXPECT_FALSE(BytesOf(nobody).myself);
}

TEST_F(SimulatedClient, ASetterOnAFlightThatAnotherControllerTracksChangesNothing) {
    NotingPlugIn& p = Load();
    CFlightPlan plan = p.FlightPlanSelect("AEA1001");
    EXPECT_FALSE(plan.GetControllerAssignedData().SetScratchPadString("GRP/S/T4"));
    EXPECT_FALSE(plan.GetControllerAssignedData().SetScratchPadString("PUSH"));
    EXPECT_FALSE(plan.StartTracking());
    EXPECT_FALSE(plan.EndTracking());
    EXPECT_FALSE(plan.InitiateHandoff("LEMD_TWR"));
    host.ToggleCleared("AEA1001");
    // Gives a report that waits for the next event its chance to arrive; without it, the empty
    // notes at the end would prove less.
    host.Timer();
    EXPECT_EQ(Flight("AEA1001").scratchPad, "");
    // Still without a value, which is not the same as an empty state: the refused "PUSH" did not
    // even set it.
    EXPECT_FALSE(Flight("AEA1001").groundState.has_value());
    EXPECT_EQ(Flight("AEA1001").trackedBy, "LECM_CTR");
    EXPECT_FALSE(Flight("AEA1001").cleared);
    EXPECT_EQ(Notes(), std::vector<std::string>{});
}

TEST(ClientCodePage, ScenarioTextsReachThePlugInInWindows1252) {
    struct Case {
        const char* utf8;
        const char* windows1252;
    };
    const Case cases[] = {
        {"IBERIA", "IBERIA"},
        {"Mu\xC3\xB1oz", "Mu\xF1oz"},  // ñ: the same byte as in Latin-1
        {"\xE2\x82\xAC 5", "\x80 5"},  // €: one of the bytes 0x80 to 0x9F
        {"\xC5\x93uvre", "\x9Cuvre"},  // œ
        {"\xE6\x9D\xB1", "?"},         // a character that the code page lacks
        {"\xC3", "?"},                 // a sequence cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(ravelin::sim::ToCodePage(ravelin::sim::CodePage::kWindows1252, c.utf8),
                  c.windows1252);
        if (std::string(c.windows1252) != "?") {
            EXPECT_EQ(
                ravelin::sim::FromCodePage(ravelin::sim::CodePage::kWindows1252, c.windows1252),
                c.utf8);
        }
    }
    EXPECT_EQ(ravelin::sim::ToCodePage(ravelin::sim::CodePage::kLatin1, "\xE2\x82\xAC"), "?");
    EXPECT_EQ(ravelin::sim::ToCodePage(ravelin::sim::CodePage::kUtf8, "\xE2\x82\xAC"),
              "\xE2\x82\xAC");
}

}  // namespace
