// Scenario files for ravelin-sim, and the command itself.

#include "scenario.h"
#include "cli.h"
#include "support/files.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using ravelin::test::CommandResult;
using ravelin::test::RunCommand;
using ::testing::HasSubstr;
using ::testing::Not;

// Checks the scenario reader within the test process and the ravelin-sim program from outside.
// ParseScenario turns JSON text and a file name into a Scenario, with events in time order, or
// throws a ScenarioError that names the place. The SimCommand and Example fixtures instead run the
// built program through RunCommand and judge it by its exit status, its printed text and the files
// it leaves in a temporary directory that each test gets anew. In the Example tests Play must come
// first, because LastRecord reads the folder of kept files that Play fills.
TEST(Scenario, ReadsTheWorldAndSortsTheEventsByTime) {
    ravelin::sim::Scenario s = ravelin::sim::ParseScenario(R"({
        "me": "LEMD_TWR",
        "groundStates": ["PUSH"],
        "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR", "rating": 3, "facility": 4,
                         "frequency": 118.155}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "aircraftType": "M",
                     "trueAirspeed": 450, "groundState": null, "cleared": true,
                     "trackedBy": "LEMD_TWR"}],
        "events": [{"at": 3, "event": "closeDisplay"},
                   {"at": 1.5, "event": "flightPlanUpdate", "callsign": "IBE3101",
                    "set": {"scratchPad": "GRP/S/B12"}},
                   {"at": 1.5, "event": "petition", "petition": {"action": "assume"}}]
    })",
                                                           "s.json");
    ASSERT_TRUE(s.me.has_value());
    EXPECT_EQ(*s.me, "LEMD_TWR");
    EXPECT_EQ(s.groundStates, std::vector<std::string>{"PUSH"});
    ASSERT_EQ(s.controllers.size(), 1u);
    // An exact comparison is right here: the JSON text and the literal are the same decimal number
    // and so give the same double.
    EXPECT_EQ(s.controllers[0].frequency, 118.155);
    ASSERT_EQ(s.flights.size(), 1u);
    EXPECT_EQ(s.flights[0].aircraftType, 'M');
    EXPECT_EQ(s.flights[0].trueAirspeed, 450);
    // An explicit null leaves the optional empty, so a scenario can say that a flight has no
    // ground state.
    EXPECT_FALSE(s.flights[0].groundState.has_value());
    EXPECT_TRUE(s.flights[0].cleared);
    ASSERT_EQ(s.events.size(), 3u);
    // The file lists the times 3, 1.5, 1.5 and the result is 1.5, 1.5, 3. The two at 1.5 keep the
    // order of the file, flight plan update before petition, so a sort that may swap equal times
    // would break this.
    EXPECT_EQ(s.events[0].kind, ravelin::sim::EventKind::kFlightPlanUpdate);
    EXPECT_EQ(s.events[1].kind, ravelin::sim::EventKind::kPetition);
    // The petition was written as an object and is kept as text in compact form, without the blank
    // that followed the colon in the file.
    EXPECT_EQ(s.events[1].petitionText, R"({"action":"assume"})");
    EXPECT_EQ(s.events[2].kind, ravelin::sim::EventKind::kCloseDisplay);

    ravelin::sim::Flight f = s.flights[0];
    // Only the fields present in `set` are changed: the scratch pad takes its new value and the
    // origin keeps the old one. The copy leaves the parsed scenario as it was.
    ravelin::sim::ApplyFlightFields(f, s.events[0].set);
    EXPECT_EQ(f.scratchPad, "GRP/S/B12");
    EXPECT_EQ(f.origin, "LEMD");
}

// The client hands texts in the Windows ANSI code page: Windows-1252 unless the scenario says.
TEST(Scenario, TextsReachTheHostInItsCodePage) {
    // The page is a piece of JSON with its own trailing comma, placed right after the opening
    // brace. The empty one leaves the key out and so tests the default.
    struct Case {
        const char* page;
        const char* scratchPad;
    };
    // The ñ is the byte F1 in both single-byte pages. The euro sign is 80 in Windows-1252 but has
    // no place in Latin-1, where it becomes "?". A hex escape runs on over all hex digits after
    // it: here the "o" ends it, while a letter such as "a" would be swallowed.
    const Case cases[] = {
        {"", "a\xF1o \x80"},
        {R"("hostCodePage": "windows-1252",)", "a\xF1o \x80"},
        {R"("hostCodePage": "latin1",)", "a\xF1o ?"},
        {R"("hostCodePage": "utf8",)", "año €"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        ravelin::sim::Scenario s = ravelin::sim::ParseScenario(
            std::string("{") + c.page +
                R"("me": "LEMD_TWR", "flights": [{"callsign": "IBE3101", "scratchPad": "año €"}],
                   "events": [{"at": 1, "event": "flightPlanUpdate", "callsign": "IBE3101",
                               "set": {"route": "año €"}, "note": "Acción"}]})",
            "s.json");
        EXPECT_EQ(s.flights[0].scratchPad, c.scratchPad);
        // Fields of an event are converted as those of a flight are, although they still sit in a
        // JSON value. They are read with get, because nlohmann's dump throws by default on bytes
        // that are not valid UTF-8.
        EXPECT_EQ(s.events[0].set["route"].get<std::string>(), c.scratchPad);
        // A note is for the terminal, which takes UTF-8 in every code page.
        EXPECT_EQ(s.events[0].note, "Acción");
    }
}

TEST(Scenario, TheClientsBehavioursAreTheRealOnesUnlessTheScenarioSetsThem) {
    using B = ravelin::sim::ClientBehaviour;
    // An empty object is a valid scenario, so each value checked below is a default and not
    // something read.
    const ravelin::sim::Scenario plain = ravelin::sim::ParseScenario(R"({})", "s.json");
    EXPECT_EQ(plain.client.connectionType, EuroScopePlugIn::CONNECTION_TYPE_DIRECT);
    EXPECT_EQ(plain.client.ownDisconnect, B::OwnDisconnect::kNotReported);
    EXPECT_EQ(plain.client.reports, B::Reports::kAfterCallback);
    EXPECT_EQ(plain.client.trackingReports, B::TrackingReports::kDataType0);
    EXPECT_EQ(plain.client.groundStates, B::GroundStates::kCurrent);
    EXPECT_EQ(plain.client.disconnectingFlightPlan, B::DisconnectingFlightPlan::kCallsignOnly);

    // Each value differs from its default above, so a key that was accepted but not applied would
    // show. The connection type is given as its number, 6, and has to match the client library's
    // constant.
    const ravelin::sim::Scenario set = ravelin::sim::ParseScenario(
        R"({"client": {"connectionType": 6, "ownDisconnect": "reported", "reports": "withinCall",
                       "trackingReports": "none", "groundStates": "old",
                       "disconnectingFlightPlan": "null"},
            "events": [{"at": 1, "event": "logoff"}, {"at": 2, "event": "logon", "note": "back"}]})",
        "s.json");
    EXPECT_EQ(set.client.connectionType, EuroScopePlugIn::CONNECTION_TYPE_SWEATBOX);
    EXPECT_EQ(set.client.ownDisconnect, B::OwnDisconnect::kReported);
    EXPECT_EQ(set.client.reports, B::Reports::kWithinCall);
    EXPECT_EQ(set.client.trackingReports, B::TrackingReports::kNone);
    EXPECT_EQ(set.client.groundStates, B::GroundStates::kOld);
    EXPECT_EQ(set.client.disconnectingFlightPlan, B::DisconnectingFlightPlan::kNull);
    // Both events are complete with a time and a kind, and logon also takes a note. The table of
    // bad files below refuses a callsign on a logoff.
    ASSERT_EQ(set.events.size(), 2u);
    EXPECT_EQ(set.events[0].kind, ravelin::sim::EventKind::kLogoff);
    EXPECT_EQ(set.events[1].kind, ravelin::sim::EventKind::kLogon);
}

TEST(Scenario, ABadFileNamesTheFileThePlaceAndTheProblem) {
    struct Case {
        const char* text;
        const char* message;
    };
    // A message reads file, place, problem. The place of a wrong value is its key, as in
    // "flights[0].trueAirspeed", while a missing key is reported at the object that lacks it, as
    // in "flights[0]: needs". Indexes count from 0, so the second of two equal callsigns is
    // flights[1].
    const Case cases[] = {
        {"{", "bad.json: not valid JSON: "},
        {"[]", "bad.json: must hold a JSON object, not array"},
        {R"({"mee": "X"})", "bad.json: mee: unknown key"},
        {R"({"hostCodePage": "cp1252"})",
         "bad.json: hostCodePage: must be \"windows-1252\", \"latin1\" or \"utf8\""},
        {R"({"client": []})", "bad.json: client: must be an object, not array"},
        {R"({"client": {"report": "withinCall"}})", "bad.json: client.report: unknown key"},
        {R"({"client": {"reports": "later"}})",
         "bad.json: client.reports: must be \"afterCallback\" or \"withinCall\""},
        {R"({"client": {"groundStates": ["PUSH"]}})",
         "bad.json: client.groundStates: must be a string, not array"},
        {R"({"client": {"connectionType": 0}})", "bad.json: client.connectionType: must be 1 to 6"},
        {R"({"events": [{"at": 1, "event": "logoff", "callsign": "LEMD_TWR"}]})",
         "bad.json: events[0].callsign: unknown key"},
        {R"({"flights": [{"origin": "LEMD"}]})", "bad.json: flights[0]: needs \"callsign\""},
        {R"({"flights": [{"callsign": "A", "speed": 1}]})",
         "bad.json: flights[0].speed: unknown key"},
        // A key near a known one is named with it.
        {R"({"flights": [{"callsign": "A", "scratchpad": "GRP/S/T4"}]})",
         "bad.json: flights[0].scratchpad: unknown key; did you mean \"scratchPad\"?"},
        {R"({"controlers": []})",
         "bad.json: controlers: unknown key; did you mean \"controllers\"?"},
        {R"({"controllers": [{"callsign": "A", "frequence": 118.1}]})",
         "bad.json: controllers[0].frequence: unknown key; did you mean \"frequency\"?"},
        {R"({"events": [{"at": 1, "event": "flightPlanUpdate", "callsign": "A", "dataTyp": 5}]})",
         "bad.json: events[0].dataTyp: unknown key; did you mean \"dataType\"?"},
        {R"({"flights": [{"callsign": "A", "trueAirspeed": "450"}]})",
         "bad.json: flights[0].trueAirspeed: must be an integer, not string"},
        {R"({"flights": [{"callsign": "A", "aircraftType": "MM"}]})",
         "bad.json: flights[0].aircraftType: must be one character"},
        {R"({"flights": [{"callsign": "A"}, {"callsign": "A"}]})",
         "bad.json: flights[1].callsign: \"A\" is listed twice"},
        {R"({"controllers": [{"callsign": "A", "frequency": "118"}]})",
         "bad.json: controllers[0].frequency: must be a number, not string"},
        {R"({"events": [{"event": "closeDisplay"}]})", "bad.json: events[0]: needs \"at\""},
        {R"({"events": [{"at": -1, "event": "closeDisplay"}]})",
         "bad.json: events[0].at: must be 0 or more"},
        {R"({"events": [{"at": 1, "event": "takeoff"}]})",
         "bad.json: events[0].event: unknown event \"takeoff\""},
        {R"({"events": [{"at": 1, "event": "flightPlanUpdate"}]})",
         "bad.json: events[0]: needs \"callsign\""},
        {R"({"events": [{"at": 1, "event": "flightPlanUpdate", "callsign": "A", "set": {"wind": 1}}]})",
         "bad.json: events[0].set.wind: unknown key"},
        {R"({"events": [{"at": 1, "event": "closeDisplay", "name": "x"}]})",
         "bad.json: events[0].name: unknown key"},
        {R"({"events": [{"at": 1, "event": "petition"}]})",
         "bad.json: events[0]: needs exactly one of \"petition\" and \"text\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ravelin::sim::ParseScenario(c.text, "bad.json");
            // Reached only when nothing was thrown. ADD_FAILURE records the case and lets the loop
            // go on, so one run shows all texts that were wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const ravelin::sim::ScenarioError& e) {
            // Looks for a part of the message, since some go on: the JSON parser adds its own
            // detail, and an unknown event is followed by the list of the known ones.
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

TEST(Scenario, TheDemoHasTrafficAndPetitionsOfEveryKind) {
    ravelin::sim::Scenario s = ravelin::sim::DemoScenario();
    ASSERT_TRUE(s.me.has_value());
    EXPECT_EQ(*s.me, "LEMD_TWR");
    EXPECT_GE(s.flights.size(), 10u);
    std::string petitions;
    for (const auto& e : s.events)
        if (e.kind == ravelin::sim::EventKind::kPetition) petitions += e.petitionText;
    // The actions are sought with their quotes, so that "accept" is not found inside a longer
    // word.
    for (const char* action :
         {"assume", "release", "accept", "handoff", "set_cleared_flag", "set_ground_status"})
        EXPECT_THAT(petitions, HasSubstr(std::string("\"") + action + "\""));
    // back() is the latest event only while the demo's list is in time order; the check of the
    // last event below depends on that too.
    EXPECT_GT(s.events.back().at, 45.0);
    // The display closed for the planned failure is open again when the demo ends: a strip
    // developer's set_cleared_flag works after it.
    int open = 0;
    // Adds 1 for an opening and takes 1 away for a closing. A sum of 1 means one opening more than
    // closings, as in open, close, open.
    for (const auto& e : s.events)
        open += e.kind == ravelin::sim::EventKind::kOpenDisplay    ? 1
                : e.kind == ravelin::sim::EventKind::kCloseDisplay ? -1
                                                                   : 0;
    EXPECT_EQ(open, 1);
    // The sum says nothing about order, so this adds that the demo does not end on a closing.
    EXPECT_EQ(s.events.back().kind == ravelin::sim::EventKind::kCloseDisplay, false);
}

// Runs the program as its user would. The temporary directory belongs to the fixture object, which
// GoogleTest makes anew for each test, so files of one test cannot reach another.
class SimCommand : public ::testing::Test {
protected:
    std::string Sim(const std::string& args) {
        return ravelin::test::NativePath(RAVELIN_SIM_PATH) + " " + args;
    }
    // What an error run printed, with Windows' line breaks as "\n".
    static std::string FirstLines(std::string output) {
        // Drops every carriage return and returns the whole text, not just its first lines, so the
        // comparisons can be written with "\n" on all platforms.
        output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
        return output;
    }
    ravelin::test::TempDir temp;
};

// Each --help ends with its own command's exit statuses, once, in the words of docs/simulator.md,
// and speaks of the client, as the README does, not of a host.
TEST_F(SimCommand, EachHelpGivesItsOwnExitStatusesAsTheDocsDo) {
    std::ifstream doc(ravelin::test::NativePath(RAVELIN_SIMULATOR_DOC_PATH));
    // The {} is the end-of-stream iterator. If the document could not be opened, the string is
    // empty and the search for the status table in it fails the test.
    const std::string docs((std::istreambuf_iterator<char>(doc)), {});
    struct Case {
        const char* args;
        std::vector<const char*> statuses;  // the codes that its table lists, in order
    };
    const Case cases[] = {
        {"--help", {"0", "1", "2"}},
        {"run --help", {"0", "1", "2", "3", "130"}},
        {"send --help", {"0", "1", "2", "130"}},
        {"watch --help", {"0", "2", "130"}},
        {"board --help", {"1", "2", "130"}},
        {"soak --help", {"0", "1", "2", "130"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunCommand(Sim(c.args));
        EXPECT_EQ(r.status, 0);
        const std::string help = FirstLines(r.output);
        EXPECT_THAT(help, HasSubstr("usage: ravelin-sim"));
        // The line breaks on both sides make sure that this is the heading on its own line and not
        // a mention in the running text.
        const size_t table = help.find("\nexit status:\n");
        ASSERT_NE(table, std::string::npos);
        // `table` is the position of the line break, so the heading starts at table + 1. Searching
        // from table + 2 skips its first letter and can find only a second mention further down.
        EXPECT_EQ(help.find("exit status", table + 2), std::string::npos);
        // Takes all that follows to the end of the help, so the table has to come last: whatever
        // is printed after it must also stand in the document, word for word.
        const std::string statuses = help.substr(table + 1);
        std::string codes;
        std::istringstream lines(statuses);
        // A row has two blanks and then its code. In a line starting "  130 " the next blank is at
        // index 5, so 5 - 2 = 3 characters are taken, "130". The heading has no leading blank and
        // deeper indented continuation lines have one at index 2, so both are passed over.
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 3 && line[0] == ' ' && line[2] != ' ')
                codes += line.substr(2, line.find(' ', 2) - 2) + " ";
        std::string expected;
        for (const char* code : c.statuses) expected += std::string(code) + " ";
        // Compares the codes as one string, which checks their order and also that no row is extra
        // or missing.
        EXPECT_EQ(codes, expected);
        EXPECT_THAT(docs, HasSubstr(statuses));
        // This looks for the bare letters, so a longer word that contains them would fail as well.
        EXPECT_THAT(help, Not(HasSubstr("host")));
    }
}

// A usage error is one line that names the command and where its help is; a bad scenario or a
// directory that cannot be used is one line too. All exit with status 2.
TEST_F(SimCommand, BadUsageAndBadScenariosExitWithStatus2OnOneLine) {
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before the program is run on it.
    std::ofstream(temp.File("bad.json")) << "{\"events\": [{\"at\": 1, \"event\": \"land\"}]}";
    std::ofstream(temp.File("typo.json"))
        << R"({"flights": [{"callsign": "IBE3101", "scratchpad": "GRP/S/T4"}]})";
    ravelin::test::WriteFile(temp.File("a-file"), "not a directory");
    // The wording comes from the standard library, since it can differ between platforms.
    const std::string notADirectory = std::make_error_code(std::errc::not_a_directory).message();
    struct Case {
        std::string args;
        std::string line;
    };
    // Usage errors end by pointing to the help of the command at hand; errors in a scenario or a
    // directory do not. The list of known events is written out in full, so a new kind of event
    // has to be added here too. In the --keep-files case the exchange directory is usable, which
    // leaves the other folder as the only cause.
    const Case cases[] = {
        {"", "ravelin-sim: no command given; see 'ravelin-sim --help'"},
        {"fly", "ravelin-sim: unknown command \"fly\"; see 'ravelin-sim --help'"},
        {"run --speed 2",
         "ravelin-sim run: unknown option \"--speed\"; see 'ravelin-sim run --help'"},
        {"run --duration",
         "ravelin-sim run: --duration needs a value; see 'ravelin-sim run --help'"},
        {"run --duration soon",
         "ravelin-sim run: --duration needs a number of seconds, not \"soon\"; see 'ravelin-sim "
         "run --help'"},
        {"watch --colour",
         "ravelin-sim watch: unknown option \"--colour\"; see 'ravelin-sim watch --help'"},
        {"soak --flights",
         "ravelin-sim soak: --flights needs a value; see 'ravelin-sim soak --help'"},
        {"--version --colour",
         "ravelin-sim: --version takes only --plugin PATH, not \"--colour\"; see 'ravelin-sim "
         "--help'"},
        {"run --scenario " + temp.File("bad.json"),
         "ravelin-sim run: bad scenario: " + temp.File("bad.json") +
             ": events[0].event: unknown event \"land\" (known: flightPlanUpdate, "
             "assignedDataUpdate, flightPlanDisconnect, controllerUpdate, controllerDisconnect, "
             "openDisplay, closeDisplay, petition, logoff, logon, command, crash)"},
        {"run --scenario " + temp.File("typo.json"),
         "ravelin-sim run: bad scenario: " + temp.File("typo.json") +
             ": flights[0].scratchpad: unknown key; did you mean \"scratchPad\"?"},
        {"run --scenario " + temp.File("missing.json"),
         "ravelin-sim run: bad scenario: " + temp.File("missing.json") + ": cannot be opened"},
        {"run --exchange-dir " + temp.File("a-file"),
         "ravelin-sim run: the exchange directory " + temp.File("a-file") +
             " (--exchange-dir) cannot be used: " + notADirectory},
        {"soak --duration 1 --exchange-dir " + temp.File("a-file"),
         "ravelin-sim soak: the exchange directory " + temp.File("a-file") +
             " cannot be used: " + notADirectory},
        {"run --keep-files " + temp.File("a-file") + " --exchange-dir " + temp.File("x"),
         "ravelin-sim run: the folder " + temp.File("a-file") +
             " (--keep-files) cannot be used: " + notADirectory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunCommand(Sim(c.args));
        EXPECT_EQ(r.status, 2);
        // The entire output is compared, so a banner, a second line or a message printed before
        // the error would fail the case.
        EXPECT_EQ(FirstLines(r.output), c.line + "\n");
    }
}

TEST_F(SimCommand, VersionGivesTheSimulatorsAndThePlugInsAndRefusesALibraryThatIsNoPlugIn) {
    CommandResult r = RunCommand(Sim("--version"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::StartsWith("ravelin-sim 1.0\nplug-in Ravelin 1.0 ("));

    // This is a real library without the plug-in entry point, so the message must be about the
    // missing entry point and not about a file that cannot be loaded.
    const std::string notAPlugIn = ravelin::test::NativePath(RAVELIN_HOST_LIBRARY_PATH);
    r = RunCommand(Sim("--version --plugin " + notAPlugIn));
    // Status 1 and not 2: the command line was right, but the plug-in it names cannot be used.
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output, HasSubstr("ravelin-sim: " + notAPlugIn +
                                    ": not a EuroScope plug-in: no EuroScopePlugInInit entry "
                                    "point\n"));
    r = RunCommand(Sim("run --plugin " + notAPlugIn + " --exchange-dir " + temp.File("x")));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.output,
                HasSubstr("ravelin-sim run: " + notAPlugIn + ": not a EuroScope plug-in"));
}

#if !defined(_WIN32)
// Ctrl-C ends a run as the user expects of a command: the plug-in unloaded, status 130.
TEST_F(SimCommand, CtrlCEndsARunWithStatus130) {
    std::ofstream(temp.File("s.json")) << R"({"me": "LEMD_TWR"})";
    // timeout sends the interrupt after 1.5 s, well before the 30 s of the run are over. Without
    // --preserve-status it would return a status of its own, 124, and hide that of the program.
    CommandResult r = RunCommand("timeout --preserve-status -s INT 1.5 " +
                                 Sim("run --scenario " + temp.File("s.json") +
                                     " --duration 30 --exchange-dir " + temp.File("x")));
    // By the shell's convention a command ended by a signal has status 128 plus its number: 128 +
    // 2 for the interrupt.
    EXPECT_EQ(r.status, 130) << r.output;
    EXPECT_THAT(r.output, HasSubstr("ravelin-sim: interrupted\n"));
    EXPECT_THAT(r.output, HasSubstr("ravelin-sim: unloaded the plug-in\n"));
}
#endif

TEST_F(SimCommand, RunsAScenarioAndRemovesThePublishedFilesAtTheEnd) {
    std::ofstream(temp.File("s.json")) << R"({"me": "LEMD_TWR",
        "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR"}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL"}],
        "events": [{"at": 0.2, "event": "openDisplay", "name": "Ravelin Connector"}]})";
    // The duration decides the count of callbacks checked below: 1.2 s holds the display at 0.2 s
    // and one timer call at 1 s. A run past 2 s would add another timer call and change the 2 in
    // the last line.
    CommandResult r = RunCommand(Sim("run --scenario " + temp.File("s.json") +
                                     " --duration 1.2 --trace --exchange-dir " + temp.File("x")));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("exchange directory " + temp.File("x")));
    EXPECT_THAT(r.output, HasSubstr("[Ravelin] Filtrando FPLs para aeropuerto: LEMD\n"));
    EXPECT_THAT(r.output, HasSubstr("trace: CPlugIn.ControllerMyself() -> LEMD_TWR\n"));
    EXPECT_THAT(r.output, HasSubstr("@0.2s openDisplay \"Ravelin Connector\""));
    EXPECT_THAT(r.output,
                HasSubstr("published files after unload: flight_plans_rvln.json (absent) "
                          "controller_rvln.json (absent) controllers_list.json (absent)"));
    // The last line: the display's opening and the timer call at 1 s, and their time.
    const std::string last = r.output.substr(r.output.rfind("\ncallbacks: ") + 1);
    // The time in the client's own calls is part of the time inside the callbacks.
    double inside = -1, inClient = -1, longest = -1;
    // sscanf returns how many numbers it filled, so 3 proves the text up to the third number,
    // including the count of 2. It does not tell whether the final " ms" matched, which is why the
    // ending is checked apart.
    ASSERT_EQ(std::sscanf(last.c_str(),
                          "callbacks: 2 into the plug-in, %lf ms inside them, %lf ms of it in the "
                          "client's calls, longest %lf ms",
                          &inside, &inClient, &longest),
              3)
        << last;
    EXPECT_LE(inClient, inside) << last;
    // The longest callback is one of those summed up, so it can equal the total but not exceed it.
    EXPECT_LE(longest, inside) << last;
    // The output is used here as it came, without FirstLines, so both kinds of line break are
    // allowed.
    EXPECT_THAT(last,
                ::testing::AnyOf(::testing::EndsWith(" ms\n"), ::testing::EndsWith(" ms\r\n")));
    // Looks at the disk itself, so that the test does not rest only on what the program says about
    // its files.
    EXPECT_FALSE(std::filesystem::exists(temp.File("x") + ravelin::kPathSeparator +
                                         "flight_plans_rvln.json"));
}

}  // namespace

namespace {

// An example of examples/ as a user plays it, with every version of the files kept.
class Example : public ::testing::Test {
protected:
    // Uses one exchange directory and one folder of kept files for the whole test. A second call
    // in the same test would mix the versions of both runs, and LastRecord could no longer tell
    // them apart.
    CommandResult Play(const std::string& name) {
        const std::string path =
            std::string(RAVELIN_EXAMPLES_DIR) + ravelin::kPathSeparator + name + ".json";
        return RunCommand(ravelin::test::NativePath(RAVELIN_SIM_PATH) + " run --scenario " +
                          ravelin::test::NativePath(path) + " --exchange-dir " + temp.File("x") +
                          " --keep-files " + temp.File("kept"));
    }
    // The record of the flight in the last version of the flight plans file.
    nlohmann::json LastRecord(const std::string& callsign) {
        std::string last;
        // The iterator gives the entries in no set order, so the newest version is found as the
        // name that is greatest as text. That holds only while the kept names begin with something
        // that sorts in the order of writing, such as a number of fixed width. A missing folder
        // throws and so fails the test.
        for (const auto& entry : std::filesystem::directory_iterator(temp.File("kept"))) {
            const std::string name = entry.path().filename().string();
            if (name.find("flight_plans_rvln.json") != std::string::npos && name > last)
                last = name;
        }
        const auto text =
            ravelin::test::ReadFile(temp.File("kept") + ravelin::kPathSeparator + last);
        // The nullptr becomes a JSON null. The same comes back when the file was read but has no
        // such flight, so a caller that expects a record should check for an object first.
        if (!text) return nullptr;
        // Returns a copy of the first match. A record without a callsign counts as having an empty
        // one and is passed over, where a plain lookup would need the key to be there.
        for (const auto& record : nlohmann::json::parse(*text))
            if (record.value("callsign", "") == callsign) return record;
        return nullptr;
    }
    ravelin::test::TempDir temp;
};

TEST_F(Example, RushHourFilesTwelveFlightsAtOnceAndAnswersEveryPetition) {
    const CommandResult r = Play("rush-hour");
    ASSERT_EQ(r.status, 0) << r.output;
    // All three figures matter: every event was played, each petition got its answer, and none of
    // the answers was a refusal.
    EXPECT_THAT(r.output, HasSubstr("24 of 24 events played; 5 petitions written: 5 answered "
                                    "\"success\" true, 0 false"));
    // The two ends of the numbers 5000 to 5011, which make twelve flights.
    for (const char* filed : {"RYR5000", "RYR5011"}) EXPECT_TRUE(LastRecord(filed).is_object());
    EXPECT_TRUE(LastRecord("AEA581").is_null());  // disconnected at 11 s
    const nlohmann::json first = LastRecord("IBE100");
    // Stops here if the record is missing: reading a key from a constant null with [] would throw
    // instead of giving a clear failure.
    ASSERT_TRUE(first.is_object());
    EXPECT_EQ(first["assumed"], true);
    EXPECT_EQ(first["groundState"], "TAXI");
    EXPECT_EQ(LastRecord("VLG174")["stand"], "T1B17");  // one of the six stands of 6 to 7.5 s
}

TEST_F(Example, HandoffChainAcceptsAndHandsOnADepartureAndAnArrival) {
    const CommandResult r = Play("handoff-chain");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("4 petitions written: 4 answered \"success\" true, 0 false"));
    // Both handed on and accepted by the next controller: the tower tracks neither.
    EXPECT_EQ(LastRecord("IBE3101")["assumed"], false);
    // The result is not constant, so [] on a missing record gives null. Null is not equal to
    // false, so a flight that is absent cannot pass as one that is not assumed.
    EXPECT_EQ(LastRecord("BAW458")["assumed"], false);
}

TEST_F(Example, LogoffAndLogonBringTheFilesBackWhole) {
    const CommandResult r = Play("logoff-logon");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("5 of 5 events played; 2 petitions written: 2 answered "
                                    "\"success\" true"));
    // The change made while logged off is in the files that the logon publishes whole.
    const nlohmann::json after = LastRecord("AEA1071");
    ASSERT_TRUE(after.is_object());
    // A logon that republished only what was remembered from before the logoff would still show
    // the former stand here.
    EXPECT_EQ(after["stand"], "T2E10");
    EXPECT_EQ(after["assumed"], true);
}

}  // namespace

namespace {

// The command event hands the line to the plug-in; `.ravelin debug off` holds for the next run
// with the same settings file, and a command that no plug-in takes is said to be so.
TEST_F(SimCommand, DotCommandsAndTheSettingsFileBetweenRuns) {
    std::ofstream(temp.File("s.json")) << R"({"me": "LEMD_TWR",
        "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR"}],
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL"}],
        "events": [{"at": 0.2, "event": "command", "text": ".ravelin debug off"},
                   {"at": 0.3, "event": "command", "text": ".ccams help"},
                   {"at": 0.4, "event": "command", "text": ".RAVELIN STATUS"}]})";
    const std::string settings = temp.File("settings.json");
    // The order of events matters in this run: the status at 0.4 s comes after the messages were
    // turned off at 0.2 s, so it has to report the new setting.
    CommandResult first =
        RunCommand(Sim("run --scenario " + temp.File("s.json") + " --duration 0.6 --settings " +
                       settings + " --exchange-dir " + temp.File("x")));
    EXPECT_EQ(first.status, 0) << first.output;
    EXPECT_THAT(FirstLines(first.output), HasSubstr("[DEBUG] ScratchPad:"));  // at load, still on
    // The line break inside the expected text ties the answer to the echoed command, with nothing
    // printed between them.
    EXPECT_THAT(FirstLines(first.output),
                HasSubstr("@0.2s command \".ravelin debug off\"\n"
                          "[Ravelin] DEBUG messages off, kept for the next sessions"));
    EXPECT_THAT(FirstLines(first.output), HasSubstr("@0.3s command \".ccams help\"\n"
                                                    "  (no plug-in took the command)\n"));
    EXPECT_THAT(FirstLines(first.output),
                HasSubstr("[Ravelin] this instance publishes in this exchange directory"));
    EXPECT_THAT(FirstLines(first.output), HasSubstr("[Ravelin] flight_plans_rvln.json: 1 record"));
    // The line break after "off" tells the line of the status from the command's own answer, which
    // goes on with ", kept for the next sessions".
    EXPECT_THAT(FirstLines(first.output), HasSubstr("[Ravelin] DEBUG messages off\n"));
    const std::optional<std::string> kept = ravelin::test::ReadFile(settings);
    ASSERT_TRUE(kept.has_value());
    // The file is ordered by plug-in, then by setting, and the text is under "value".
    EXPECT_EQ(nlohmann::json::parse(*kept)["Ravelin"]["debug"]["value"], "off");

    // This scenario has no command, so the silence of the second run can come only from the
    // settings file left by the first.
    std::ofstream(temp.File("quiet.json")) << R"({"me": "LEMD_TWR",
        "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL"}]})";
    CommandResult second =
        RunCommand(Sim("run --scenario " + temp.File("quiet.json") + " --duration 0.5 --settings " +
                       settings + " --exchange-dir " + temp.File("x")));
    EXPECT_EQ(second.status, 0) << second.output;
    EXPECT_THAT(FirstLines(second.output), Not(HasSubstr("[DEBUG]")));

    // The text is valid JSON but an array, so it is the shape that is refused and not the syntax.
    ravelin::test::WriteFile(temp.File("bad.json"), "[1]");
    CommandResult bad =
        RunCommand(Sim("run --scenario " + temp.File("quiet.json") + " --duration 0.5 --settings " +
                       temp.File("bad.json") + " --exchange-dir " + temp.File("x")));
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(FirstLines(bad.output),
                HasSubstr("(--settings) cannot be used: must hold a JSON object"));
}

}  // namespace

namespace {

TEST_F(Example, StripDeveloperKeepsTheDisplayOpenAndScriptsNoPetition) {
    const CommandResult r = Play("strip-developer");
    ASSERT_EQ(r.status, 0) << r.output;
    // No petition is scripted, so the "assumed" checked below comes from the scenario itself and
    // not from an answered petition.
    EXPECT_THAT(r.output, HasSubstr("2 of 2 events played; 0 petitions written"));
    EXPECT_THAT(r.output, HasSubstr("the \"Ravelin Connector\" display is open"));
    // The default covers a record without the key. A flight with no record at all is null, on
    // which value() throws, so that also fails the test.
    EXPECT_EQ(LastRecord("DLH1121").value("assumed", false), true);
    // Null means that the last version of the flight plans file has no record of this flight.
    EXPECT_EQ(LastRecord("VLG2211"), nullptr);
}

}  // namespace
