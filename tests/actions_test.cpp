// The actions of a petition, performed on the simulated host: each case checks the action result
// and every client call the plug-in made for it.

#include "support/test_world.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

const char* const kDisplay = "Ravelin Connector";

// Holds a host with the own position LEMD_TWR, a second controller LECM_CTR and one flight,
// IBE3101. A test runs many cases on this one host and plug-in, so what a case leaves behind has
// to be undone by Reset or set again in the loop.
class Actions : public ravelin::test::PluginTest {
protected:
    // The controllers and the flight are in the host before the plug-in loads. Recording is
    // switched on after Load, as the lists compared below are of an action's calls.
    void SetUp() override {
        host.SetMe("LEMD_TWR");
        host.AddController("LECM_CTR");
        host.AddFlight("IBE3101");
        Load();
        host.recordCalls = true;
    }

    // Runs the action directly, with no petition file between. The list is cleared first, so that
    // host.calls afterwards holds this action's calls alone; whatever an arrange step added is
    // dropped.
    json Run(const std::string& action, const json& parameters) {
        host.calls.clear();
        return Plugin().ExecuteAction(action, parameters);
    }

    ravelin::sim::Flight& Flight() { return *host.FindFlight("IBE3101"); }

    // Back to an untouched flight and no display, between cases.
    void Reset() {
        // A case may leave its display open, so the loop goes on until CloseDisplay reports that
        // there was none left.
        while (host.CloseDisplay()) {
        }
        // The reference is taken before the flight is overwritten: the assignment below clears the
        // callsign too, and until it is written back a lookup of IBE3101 would find nothing.
        ravelin::sim::Flight& flight = Flight();
        flight = ravelin::sim::Flight{};
        flight.callsign = "IBE3101";
    }
};

// The client calls, as the simulated host traces them.
const char* const kSelect = "CPlugIn.FlightPlanSelect(\"IBE3101\") -> IBE3101";
const char* const kSelectUnknown = "CPlugIn.FlightPlanSelect(\"AEA999\") -> invalid";
const char* const kAsel = "CPlugIn.SetASELAircraft(IBE3101)";
// The trace is compared as text with all its arguments, so a change to any of them fails the cases
// that toggle.
const char* const kToggle =
    "CRadarScreen.StartTagFunction(\"IBE3101\", null, 58, \"\", null, 27, {5,5}, {0,0,10,10})";
const char* const kAssigned = "CFlightPlan(IBE3101).GetControllerAssignedData()";
// Reset leaves the scratch pad empty. The plug-in reads it before it writes the status word, which
// gives it the text to put back at the end.
const char* const kScratchPadEmpty =
    "CFlightPlanControllerAssignedData(IBE3101).GetScratchPadString() -> \"\"";

// One row of the table below. `arrange` may be null, for a flight left as Reset makes it; being a
// plain function pointer, it takes lambdas without captures only. `calls` is the full list in
// order, and an empty one states that the client was not called at all.
struct ActionCase {
    const char* name;
    const char* action;
    json parameters;
    void (*arrange)(ravelin::sim::Host& host, ravelin::sim::Flight& flight);
    json result;
    Calls calls;
};

// The table fixes the shape of the results too: assume, release and accept echo the callsign,
// handoff echoes the controller as well, and the two set_ actions give "success" alone.
TEST_F(Actions, PerformEachActionThroughTheHost) {
    // nlohmann reads a braced list of pairs as an object when each pair begins with a string, so
    // this is {"callsign": "IBE3101"}.
    const json known = {{"callsign", "IBE3101"}};
    const json unknown = {{"callsign", "AEA999"}};
    const auto trackedByMe = [](ravelin::sim::Host&, ravelin::sim::Flight& f) {
        f.trackedBy = "LEMD_TWR";
    };
    const auto trackedByOther = [](ravelin::sim::Host&, ravelin::sim::Flight& f) {
        f.trackedBy = "LECM_CTR";
    };
    const auto withDisplay = [](ravelin::sim::Host& h, ravelin::sim::Flight&) {
        h.OpenDisplay(kDisplay);
    };

    const ActionCase cases[] = {
        {"assume",
         "assume",
         known,
         nullptr,
         {{"callsign", "IBE3101"}, {"success", true}},
         {kSelect, "CFlightPlan(IBE3101).StartTracking() -> true"}},
        {"assume, unknown flight",
         "assume",
         unknown,
         nullptr,
         {{"callsign", "AEA999"}, {"success", false}},
         {kSelectUnknown}},
        {"assume, tracked by another",
         "assume",
         known,
         trackedByOther,
         {{"callsign", "IBE3101"}, {"success", false}},
         {kSelect, "CFlightPlan(IBE3101).StartTracking() -> false"}},
        {"assume, no callsign",
         "assume",
         json::object(),
         nullptr,
         {{"callsign", ""}, {"success", false}},
         {"CPlugIn.FlightPlanSelect(\"\") -> invalid"}},
        {"assume, extra members ignored",
         "assume",
         {{"callsign", "IBE3101"}, {"controller", 7}, {"status", nullptr}},
         nullptr,
         {{"callsign", "IBE3101"}, {"success", true}},
         {kSelect, "CFlightPlan(IBE3101).StartTracking() -> true"}},

        {"release",
         "release",
         known,
         trackedByMe,
         {{"callsign", "IBE3101"}, {"success", true}},
         {kSelect, "CFlightPlan(IBE3101).EndTracking() -> true"}},
        {"release, unknown flight",
         "release",
         unknown,
         nullptr,
         {{"callsign", "AEA999"}, {"success", false}},
         {kSelectUnknown}},
        {"release, tracked by another",
         "release",
         known,
         trackedByOther,
         {{"callsign", "IBE3101"}, {"success", false}},
         {kSelect, "CFlightPlan(IBE3101).EndTracking() -> false"}},

        {"accept",
         "accept",
         known,
         [](ravelin::sim::Host&, ravelin::sim::Flight& f) {
             // An offer needs both fields: LECM_CTR holds the flight, and the handoff names the
             // own position as the one to take it.
             f.trackedBy = "LECM_CTR";
             f.handoffTo = "LEMD_TWR";
         },
         {{"callsign", "IBE3101"}, {"success", true}},
         {kSelect, "CFlightPlan(IBE3101).AcceptHandoff()"}},
        {"accept, unknown flight",
         "accept",
         unknown,
         nullptr,
         {{"callsign", "AEA999"}, {"success", false}},
         {kSelectUnknown}},
        // The client gives no answer to an accept: a found flight counts as accepted.
        {"accept, no handoff pending",
         "accept",
         known,
         trackedByOther,
         {{"callsign", "IBE3101"}, {"success", true}},
         {kSelect, "CFlightPlan(IBE3101).AcceptHandoff()"}},

        {"handoff",
         "handoff",
         {{"callsign", "IBE3101"}, {"controller", "LECM_CTR"}},
         trackedByMe,
         {{"callsign", "IBE3101"}, {"controller", "LECM_CTR"}, {"success", true}},
         {kSelect, "CFlightPlan(IBE3101).InitiateHandoff(\"LECM_CTR\") -> true"}},
        {"handoff, unknown flight",
         "handoff",
         {{"callsign", "AEA999"}, {"controller", "LECM_CTR"}},
         nullptr,
         {{"callsign", "AEA999"}, {"controller", "LECM_CTR"}, {"success", false}},
         {kSelectUnknown}},
        {"handoff, unknown controller",
         "handoff",
         {{"callsign", "IBE3101"}, {"controller", "LEBL_TWR"}},
         trackedByMe,
         {{"callsign", "IBE3101"}, {"controller", "LEBL_TWR"}, {"success", false}},
         {kSelect, "CFlightPlan(IBE3101).InitiateHandoff(\"LEBL_TWR\") -> false"}},
        {"handoff, no controller",
         "handoff",
         known,
         trackedByMe,
         {{"callsign", "IBE3101"}, {"controller", ""}, {"success", false}},
         {kSelect, "CFlightPlan(IBE3101).InitiateHandoff(\"\") -> false"}},

        {"set_cleared_flag",
         "set_cleared_flag",
         known,
         withDisplay,
         {{"success", true}},
         {kSelect, kAsel, kToggle, "CFlightPlan(IBE3101).GetClearenceFlag() -> true"}},
        // Toggling the flag off is the action performed, not a failure.
        {"set_cleared_flag, already cleared",
         "set_cleared_flag",
         known,
         [](ravelin::sim::Host& h, ravelin::sim::Flight& f) {
             h.OpenDisplay(kDisplay);
             f.cleared = true;
         },
         {{"success", true}},
         {kSelect, kAsel, kToggle, "CFlightPlan(IBE3101).GetClearenceFlag() -> false"}},
        {"set_cleared_flag, unknown flight",
         "set_cleared_flag",
         unknown,
         withDisplay,
         {{"success", false}},
         {kSelectUnknown}},
        {"set_cleared_flag, no display",
         "set_cleared_flag",
         known,
         nullptr,
         {{"success", false}},
         {}},
        {"set_cleared_flag, display closed",
         "set_cleared_flag",
         known,
         [](ravelin::sim::Host& h, ravelin::sim::Flight&) {
             // Opened and closed again before the action: the plug-in must not go on using a
             // display that has gone, so the expected list is empty, as when none was opened.
             h.OpenDisplay(kDisplay);
             h.CloseDisplay();
         },
         {{"success", false}},
         {}},

        {"set_ground_status",
         "set_ground_status",
         {{"callsign", "IBE3101"}, {"status", "TAXI"}},
         nullptr,
         {{"success", true}},
         {kSelect, kAssigned, kScratchPadEmpty,
          "CFlightPlanControllerAssignedData(IBE3101).SetScratchPadString(\"TAXI\") -> true",
          "CFlightPlan(IBE3101).GetGroundState() -> \"TAXI\"",
          "CFlightPlanControllerAssignedData(IBE3101).SetScratchPadString(\"\") -> true"}},
        {"set_ground_status, unknown flight",
         "set_ground_status",
         {{"callsign", "AEA999"}, {"status", "TAXI"}},
         nullptr,
         {{"success", false}},
         {kSelectUnknown}},
        {"set_ground_status, not taken up",
         "set_ground_status",
         {{"callsign", "IBE3101"}, {"status", "GRP/S/T4"}},
         [](ravelin::sim::Host&, ravelin::sim::Flight& f) { f.groundState = "PUSH"; },
         {{"success", false}},
         {kSelect, kAssigned, kScratchPadEmpty,
          "CFlightPlanControllerAssignedData(IBE3101).SetScratchPadString(\"GRP/S/T4\") -> true",
          "CFlightPlan(IBE3101).GetGroundState() -> \"PUSH\"",
          "CFlightPlanControllerAssignedData(IBE3101).SetScratchPadString(\"\") -> true",
          "CPlugIn.DisplayUserMessage(\"Ravelin\", \"Debug\", \"Scratchpad cambiado a GRP/S/T4 "
          "pero GroundState actual es PUSH\", true, false, false, false, false)"}},
        {"set_ground_status, host gives no ground state",
         "set_ground_status",
         {{"callsign", "IBE3101"}, {"status", "GRP/S/T4"}},
         nullptr,
         {{"success", false}},
         {kSelect, kAssigned, kScratchPadEmpty,
          "CFlightPlanControllerAssignedData(IBE3101).SetScratchPadString(\"GRP/S/T4\") -> true",
          "CFlightPlan(IBE3101).GetGroundState() -> \"\"",
          "CFlightPlanControllerAssignedData(IBE3101).SetScratchPadString(\"\") -> true",
          "CPlugIn.DisplayUserMessage(\"Ravelin\", \"Debug\", \"Scratchpad cambiado a GRP/S/T4 "
          "pero GroundState actual es \", true, false, false, false, false)"}},
        {"set_ground_status, no status",
         "set_ground_status",
         known,
         nullptr,
         {{"success", false}},
         {}},
        {"set_ground_status, empty status",
         "set_ground_status",
         {{"callsign", "IBE3101"}, {"status", ""}},
         nullptr,
         {{"success", false}},
         {}},
    };

    // Reset comes before arrange, which builds on an untouched flight, and arrange before Run,
    // which clears the call list. Without the Reset, one case's tracking, flag or display could
    // decide the next.
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        if (c.arrange != nullptr) c.arrange(host, Flight());
        EXPECT_EQ(Run(c.action, c.parameters), c.result);
        EXPECT_EQ(host.calls, c.calls);
    }
}

// "release" alone trims, and only spaces, tabs, line feeds and carriage returns; the client is
// asked for the callsign that the result echoes.
TEST_F(Actions, ReleaseTrimsTheCallsignAndTheOthersKeepIt) {
    struct TrimCase {
        const char* action;
        std::string callsign;
        std::string asked;
        bool success;
    };
    // The row "\t\r\n IBE3101 \n\r\t" loses all its outer characters and selects IBE3101. The
    // space inside "IBE 3101" stays, and blanks alone become an empty callsign. \v, \f and the
    // bytes \xC2\xA0, a no-break space in UTF-8, are kept, so those callsigns find no flight.
    const TrimCase cases[] = {
        {"assume", " IBE3101", " IBE3101", false},
        {"release", " IBE3101", "IBE3101", true},
        {"release", "\t\r\n IBE3101 \n\r\t", "IBE3101", true},
        {"release", "IBE 3101", "IBE 3101", false},
        {"release", " \t\t ", "", false},
        {"release", "\vIBE3101\f", "\vIBE3101\f", false},
        {"release", "\xC2\xA0IBE3101", "\xC2\xA0IBE3101", false},
    };
    for (const TrimCase& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " '" + c.callsign + "'");
        // Set for each row because this loop has no Reset and a release that succeeded may have
        // ended the tracking; a later row could then fail for a reason other than its callsign.
        Flight().trackedBy = "LEMD_TWR";
        EXPECT_EQ(Run(c.action, {{"callsign", c.callsign}}),
                  json({{"callsign", c.asked}, {"success", c.success}}));
        // front() on an empty vector is undefined, so an empty list ends the test here.
        ASSERT_FALSE(host.calls.empty());
        EXPECT_EQ(host.calls.front(), "CPlugIn.FlightPlanSelect(\"" + c.asked + "\") -> " +
                                          (c.success ? "IBE3101" : "invalid"));
    }
}

// A parameter that cannot be read ends the action before its first client call, with the library's
// own message in the error result.
TEST_F(Actions, UnreadableParametersGiveTheLibrarysMessageAndNoHostCall) {
    host.OpenDisplay(kDisplay);
    struct FailureCase {
        const char* action;
        json parameters;
        const char* error;
    };
    // Error 306 comes from value() on something that is not an object, error 302 from a member of
    // the wrong type. A null member is not a missing one: a missing callsign falls back to an
    // empty string, as in the first test, while null raises 302.
    const FailureCase cases[] = {
        {"assume", json::array({"IBE3101"}),
         "[json.exception.type_error.306] cannot use value() with array"},
        {"assume", nullptr, "[json.exception.type_error.306] cannot use value() with null"},
        {"set_cleared_flag", "IBE3101",
         "[json.exception.type_error.306] cannot use value() with string"},
        {"assume",
         {{"callsign", 3101}},
         "[json.exception.type_error.302] type must be string, but is number"},
        {"accept",
         {{"callsign", nullptr}},
         "[json.exception.type_error.302] type must be string, but is null"},
        {"release",
         {{"callsign", {"IBE3101"}}},
         "[json.exception.type_error.302] type must be string, but is array"},
        // The second parameter fails after the first was read: still no client call.
        {"handoff",
         {{"callsign", "IBE3101"}, {"controller", 7}},
         "[json.exception.type_error.302] type must be string, but is number"},
        {"set_ground_status",
         {{"callsign", "IBE3101"}, {"status", true}},
         "[json.exception.type_error.302] type must be string, but is boolean"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " " + c.parameters.dump());
        // The error result has no "success" member. The text is compared whole, so a JSON library
        // that words its messages otherwise fails here though the plug-in is unchanged.
        EXPECT_EQ(Run(c.action, c.parameters), json({{"action", c.action}, {"error", c.error}}));
        EXPECT_EQ(host.calls, Calls{});
    }
}

// Names are compared whole, byte for byte; the parameters of an unknown action are not read.
TEST_F(Actions, UnrecognisedNamesAreAnsweredInSpanishWithTheNameAsReceived) {
    // The bytes \xC3\xB3 are "ó" in UTF-8. Written as escapes, they do not depend on the encoding
    // in which the compiler reads this source.
    const std::string unrecognised = "Acci\xC3\xB3n no reconocida";
    for (const char* name : {"Assume", "ASSUME", "assume ", " assume", "release\n",
                             "set-cleared-flag", "set_ground_state", "asumir"}) {
        SCOPED_TRACE(std::string("'") + name + "'");
        // An array as parameters would raise error 306 if it were read, as the test above shows,
        // so this result also proves that the name is checked first.
        EXPECT_EQ(Run(name, json::array({1, 2})),
                  json({{"action", name}, {"error", unrecognised}}));
        EXPECT_EQ(host.calls, Calls{});
    }
}

// The member itself answers the flag that the toggle left, which the action does not report.
TEST_F(Actions, SetClearedFlagAnswersTheFlagAfterTheToggle) {
    host.OpenDisplay(kDisplay);
    // Called on the member and not through Run. The flag goes from false to true and back, so the
    // second call's false is the flag's new value and not a failure.
    EXPECT_TRUE(Plugin().SetClearedFlag("IBE3101"));
    EXPECT_EQ(host.aselAircraft, "IBE3101");
    EXPECT_FALSE(Plugin().SetClearedFlag("IBE3101"));
    EXPECT_FALSE(Flight().cleared);
}

// Whether the client takes the word up or not, the scratch pad gets its text back, and with it the
// stand that the strip board reads from it; the states compare by meaning (ST-UP is STUP), and only
// a state that really differs shows the mismatch message.
TEST_F(Actions, SetGroundStatusPutsBackTheScratchPadAndComparesStatesByMeaning) {
    using Form = ravelin::sim::ClientBehaviour::GroundStates;
    struct Case {
        Form form;
        const char* scratchPad;
        const char* status;
        bool success;
        const char* groundState;      // afterwards; nullptr for none
        const char* scratchPadAfter;  // nullptr: as before
    };
    // For the current client ST-UP is the word and STUP the state it sets, so the status "STUP" is
    // not taken up and fails. NSTS counts as done when no state is left. With PUSH in the pad, the
    // current client ends with TAXI there, while the old client's pad goes back to PUSH.
    const Case cases[] = {
        {Form::kCurrent, "GRP/S/T1B15", "ST-UP", true, "STUP", nullptr},
        {Form::kCurrent, "GRP/S/T1B15", "PUSH", true, "PUSH", nullptr},
        {Form::kCurrent, "GRP/S/T1B15", "TAXI", true, "TAXI", nullptr},
        {Form::kCurrent, "GRP/S/T1B15", "DEPA", true, "DEPA", nullptr},
        {Form::kCurrent, "GRP/S/T1B15", "NSTS", true, nullptr, nullptr},
        {Form::kCurrent, "GRP/S/T1B15", "STUP", false, nullptr, nullptr},
        {Form::kCurrent, "GRP/S/T1B15", "Push", false, nullptr, nullptr},
        {Form::kCurrent, "GRP/S/T1B15", "GRP/S/T4", false, nullptr, nullptr},
        // A scratch pad that holds a word would set its state again: the new word stays.
        {Form::kCurrent, "PUSH", "TAXI", true, "TAXI", "TAXI"},
        {Form::kOld, "GRP/S/T1B15", "ST-UP", true, "ST-UP", nullptr},
        {Form::kOld, "GRP/S/T1B15", "PUSH", true, "PUSH", nullptr},
        {Form::kOld, "GRP/S/T1B15", "NSTS", true, nullptr, nullptr},
        {Form::kOld, "GRP/S/T1B15", "Push", false, nullptr, nullptr},
        {Form::kOld, "PUSH", "TAXI", true, "TAXI", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.form == Form::kOld ? "old client, " : "") + c.scratchPad + ", " +
                     c.status);
        Reset();
        // The client's form belongs to the host and not to the flight, so Reset leaves it and each
        // row sets it.
        host.client.groundStates = c.form;
        Flight().scratchPad = c.scratchPad;
        // Starting from DEPA makes the outcome visible: a word that is not taken up leaves a state
        // that differs from the one asked for, and NSTS has a state to remove.
        Flight().groundState = "DEPA";
        // The DEPA row starts with no state instead; from DEPA it would pass even if the client
        // ignored the word.
        if (std::string(c.status) == "DEPA") Flight().groundState.reset();
        // Neither Reset nor Run clears the messages, and the count at the end is meant for this
        // row alone.
        host.messages.clear();
        EXPECT_EQ(Run("set_ground_status", {{"callsign", "IBE3101"}, {"status", c.status}}),
                  json({{"success", c.success}}));
        EXPECT_EQ(Flight().scratchPad, c.scratchPadAfter ? c.scratchPadAfter : c.scratchPad);
        // The state is compared in the rows that succeed; in the others a null groundState says
        // nothing about what the flight holds.
        if (c.success) {
            EXPECT_EQ(Flight().groundState,
                      c.groundState ? std::optional<std::string>(c.groundState) : std::nullopt);
        }
        EXPECT_EQ(host.messages.size(), c.success ? 0u : 1u);
    }
}

TEST_F(Actions, SetGroundStatusWithoutAStatusCallsNothing) {
    // Run is bypassed here, so the list is cleared by hand. The direct call can pass a null
    // pointer, which a petition cannot: a JSON null ends in a type error before the member is
    // reached.
    host.calls.clear();
    EXPECT_FALSE(Plugin().SetGroundStatus("IBE3101", nullptr));
    EXPECT_FALSE(Plugin().SetGroundStatus("IBE3101", ""));
    EXPECT_EQ(host.calls, Calls{});
}

}  // namespace
