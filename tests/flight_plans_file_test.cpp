// The flight plans file: its document operations, and the file kept in step with the host's flight
// plan events.

#include "exchange/exchange_file.h"
#include "exchange/exchange_text.h"
#include "export/flight_plans_document.h"
#include "export/flight_plans_text.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// The id and the text of the library error that the body raises; {0, ""} when it raises none.
std::pair<int, std::string> LibraryError(const std::function<void()>& body) {
    try {
        body();
    } catch (const json::exception& e) {
        return {e.id, e.what()};
    }
    return {0, ""};
}

// --- The document ----------------------------------------------------------------------------

TEST(RemoveFlightPlans, TakesOutEveryRecordOfTheCallsignAndKeepsTheRestInOrder) {
    struct Case {
        const char* document;
        const char* callsign;
        const char* kept;
        size_t removed;
    };
    const Case cases[] = {
        {"null", "A", "[]", 0},
        {"[]", "A", "[]", 0},
        {R"([{"callsign":"A"},{"callsign":"AB"},{"callsign":"B"},{"callsign":"A"}])", "A",
         R"([{"callsign":"AB"},{"callsign":"B"}])", 2},
        {R"([{"callsign":"A"},{"callsign":"AB"}])", "a", R"([{"callsign":"A"},{"callsign":"AB"}])",
         0},
        {R"([{"callsign":"B","n":1},{"callsign":"C","n":2}])", "X",
         R"([{"callsign":"B","n":1},{"callsign":"C","n":2}])", 0},
        // Records without a callsign count as "".
        {R"([{"x":1},{"callsign":"A"}])", "A", R"([{"x":1}])", 1},
        {R"([{"x":1},{"callsign":""},{"callsign":"A"}])", "", R"([{"callsign":"A"}])", 2},
        // An object is gone through over its values, in key order.
        {R"({"k2":{"callsign":"B"},"k1":{"callsign":"C"},"k3":{"callsign":"A"}})", "A",
         R"([{"callsign":"C"},{"callsign":"B"}])", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " less " + c.callsign);
        ravelin::FlightPlansRemoval removal =
            ravelin::RemoveFlightPlans(json::parse(c.document), c.callsign);
        EXPECT_EQ(removal.kept.dump(), c.kept);
        EXPECT_EQ(removal.removed, c.removed);
    }
}

TEST(RemoveFlightPlans, FailsWithTheLibrarysTypeErrorsOnOtherDocuments) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("text")", "[json.exception.type_error.306] cannot use value() with string"},
        {"5", "[json.exception.type_error.306] cannot use value() with number"},
        {"true", "[json.exception.type_error.306] cannot use value() with boolean"},
        {R"([{"callsign":"A"},1])",
         "[json.exception.type_error.306] cannot use value() with number"},
        {"[[]]", "[json.exception.type_error.306] cannot use value() with array"},
        {"[null]", "[json.exception.type_error.306] cannot use value() with null"},
        {R"({"k":"v"})", "[json.exception.type_error.306] cannot use value() with string"},
        {R"([{"callsign":7}])",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"([{"callsign":null}])",
         "[json.exception.type_error.302] type must be string, but is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(
            LibraryError([&] { ravelin::RemoveFlightPlans(json::parse(c.first), "A"); }).second,
            c.second);
    }
}

TEST(AppendFlightPlan, PushesBackOntoNullOrAnArrayOnly) {
    const json record = {{"callsign", "R"}};
    const std::pair<const char*, const char*> appended[] = {
        {"null", R"([{"callsign":"R"}])"},
        {"[]", R"([{"callsign":"R"}])"},
        {R"([{"callsign":"A"}])", R"([{"callsign":"A"},{"callsign":"R"}])"},
        {R"([1,"x"])", R"([1,"x",{"callsign":"R"}])"},  // the elements are not looked at
    };
    for (const auto& [document, expected] : appended) {
        json doc = json::parse(document);
        ravelin::AppendFlightPlan(doc, record);
        EXPECT_EQ(doc.dump(), expected);
    }
    const std::pair<const char*, const char*> refused[] = {
        {R"({"a":{}})", "[json.exception.type_error.308] cannot use push_back() with object"},
        {R"("text")", "[json.exception.type_error.308] cannot use push_back() with string"},
        {"5", "[json.exception.type_error.308] cannot use push_back() with number"},
        {"false", "[json.exception.type_error.308] cannot use push_back() with boolean"},
    };
    for (const auto& [document, error] : refused) {
        json doc = json::parse(document);
        EXPECT_EQ(LibraryError([&] { ravelin::AppendFlightPlan(doc, record); }).second, error);
        EXPECT_EQ(doc, json::parse(document));
    }
}

TEST(UpdateFlightPlans, ReplacesTheRecordOfAFlightOfTheAirportAndDropsThatOfOneAway) {
    struct Case {
        std::optional<const char*> read;  // nullopt: the file did not open
        bool matches;
        std::optional<const char*> written;  // nullopt: the file is left alone
    };
    const Case cases[] = {
        {std::nullopt, true, R"([{"callsign":"F","fresh":true}])"},
        {std::nullopt, false, std::nullopt},
        {"null", true, R"([{"callsign":"F","fresh":true}])"},
        {"null", false, std::nullopt},
        {R"([{"callsign":"A"},{"callsign":"F"},{"callsign":"C"}])", true,
         R"([{"callsign":"A"},{"callsign":"C"},{"callsign":"F","fresh":true}])"},
        {R"([{"callsign":"F"},{"callsign":"A"},{"callsign":"F"}])", true,
         R"([{"callsign":"A"},{"callsign":"F","fresh":true}])"},
        {R"({"y":{"callsign":"F"},"x":{"callsign":"A"}})", true,
         R"([{"callsign":"A"},{"callsign":"F","fresh":true}])"},
        {R"([{"callsign":"F"},{"callsign":"A"},{"callsign":"F"}])", false, R"([{"callsign":"A"}])"},
        {R"([{"callsign":"A"}])", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.read.value_or("(no file)")) + (c.matches ? " of" : " away"));
        int made = 0;
        std::optional<json> read;
        if (c.read) read = json::parse(*c.read);
        std::optional<json> written = ravelin::UpdateFlightPlans(read, "F", c.matches, [&] {
            ++made;
            return json{{"callsign", "F"}, {"fresh", true}};
        });
        ASSERT_EQ(written.has_value(), c.written.has_value());
        if (written) {
            EXPECT_EQ(written->dump(), *c.written);
        }
        EXPECT_EQ(made, c.matches ? 1 : 0);
    }
}

TEST(UpdateFlightPlans, MakesNoRecordWhenTheRemovalFails) {
    for (const char* document : {"[1]", R"([{"callsign":7}])", R"("text")"}) {
        for (bool matches : {true, false}) {
            SCOPED_TRACE(document);
            int made = 0;
            auto error = LibraryError([&] {
                ravelin::UpdateFlightPlans(json::parse(document), "F", matches, [&] {
                    ++made;
                    return json::object();
                });
            });
            EXPECT_NE(error.first, 0);
            EXPECT_EQ(made, 0);
        }
    }
}

// Only a text made by adding records at the end keeps the start of the one it was made from;
// the writer then writes it from there on.
TEST(FlightPlansText, OnlyAnAppendKeepsTheStartOfTheOldText) {
    using ravelin::FlightPlansChanges;
    using ravelin::FlightPlansText;
    const auto record = [](const char* callsign) {
        return json{{"callsign", callsign}, {"sqk", "7000"}};
    };
    const auto elementText = [&](const char* callsign) {
        std::string text;
        ravelin::AppendExchangeElementText(text, record(callsign));
        return text;
    };
    FlightPlansText empty;
    FlightPlansText one = *FlightPlansText::Of(json::array({record("A")}));
    FlightPlansText two = *FlightPlansText::Of(json::array({record("A"), record("B")}));
    const json c = record("C");
    const json a = record("A");

    FlightPlansChanges added;
    added.Add(FlightPlansChanges::Kind::kUpdate, "C", elementText("C"));
    added.Add(FlightPlansChanges::Kind::kUpdate, "D", elementText("D"));
    FlightPlansChanges touching = added;
    touching.Add(FlightPlansChanges::Kind::kUpdate, "A", elementText("A"));
    FlightPlansChanges none;
    none.Add(FlightPlansChanges::Kind::kRemoval, "X");

    struct Case {
        const char* what;
        const FlightPlansText& from;
        FlightPlansText made;
        bool keepsStart;
    };
    const Case cases[] = {
        {"a first record", empty, empty.Replacing("", "C", &c), true},
        {"a new record", two, two.Replacing("", "C", &c), true},
        {"records added", one, one.With(added), true},
        {"a record moved to the end", two, two.Replacing("", "A", &a), false},
        {"the only record moved", one, one.Replacing("", "A", &a), false},
        {"a record taken out", two, two.Replacing("", "B", nullptr), false},
        {"nothing taken out, nothing added", two, two.Replacing("", "X", nullptr), false},
        {"records added and one changed", two, two.With(touching), false},
        {"no record added", two, two.With(none), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::size_t unchanged = k.made.Unchanged();
        EXPECT_EQ(unchanged != 0, k.keepsStart);
        if (unchanged == 0) continue;
        const std::string& before = k.from.Text();
        const std::string& after = k.made.Text();
        EXPECT_GT(after.size(), before.size());
        EXPECT_EQ(after.compare(0, unchanged, before, 0, unchanged), 0);
        // All of the old text but its closing: no whole array between the two.
        EXPECT_LT(before.size() - unchanged, 4u);
        EXPECT_NE(after[unchanged], before[unchanged]);
    }
}

// --- The file, through the host ----------------------------------------------------------------

// The exchange-file operations of the platform, with a record of each read and write; with
// `oneOpening`, also the platform's read and write in one opening, else that is not tried.
class RecordingFiles : public ravelin::FileSystem {
public:
    explicit RecordingFiles(bool oneOpening = false) : m_oneOpening(oneOpening) {}
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        reads.push_back(path);
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        writes.emplace_back(path, text);
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement,
                                   std::string& found) override {
        if (!m_oneOpening) return Replacement::kNotTried;
        replaces.push_back(path);
        return ravelin::PlatformFiles().ReplaceIfUnchanged(path, expected, replacement, found);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }

    std::vector<std::string> reads;
    std::vector<std::pair<std::string, std::string>> writes;
    std::vector<std::string> replaces;

private:
    bool m_oneOpening;
};

class FlightPlansFile : public rvtest::PluginTest {
protected:
    static constexpr const char* kFile = "flight_plans_rvln.json";

    rvsim::Flight& AddFlight(const std::string& callsign, const std::string& origin,
                             const std::string& destination) {
        rvsim::Flight& f = host.AddFlight(callsign);
        f.origin = origin;
        f.destination = destination;
        return f;
    }
    void Start(const std::string& me = "LEMD_TWR") {
        host.SetMe(me);
        Load();
    }
    // Past the time after a write in which changes wait for the next timer call: the next event
    // is written before its callback returns.
    void Idle() { AdvanceMs(1000); }
    std::string Path() const { return ExchangeFile(kFile); }
    void Put(const std::string& text) { rvtest::WriteFile(Path(), text); }
    std::optional<std::string> Text() const { return ReadExchange(kFile); }
    json Plans() const { return json::parse(Text().value_or("\"no file\"")); }
    std::vector<std::string> Callsigns() const {
        std::vector<std::string> callsigns;
        for (const json& record : Plans()) callsigns.push_back(record.value("callsign", "?"));
        return callsigns;
    }
    size_t DebugMessages() const {
        size_t n = 0;
        for (const auto& m : host.messages) n += m.handler == "DEBUG" ? 1 : 0;
        return n;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const auto& m : host.messages)
            if (m.handler == "Ravelin" && m.sender == "Error") errors.push_back(m.text);
        return errors;
    }
};

TEST_F(FlightPlansFile, FullRewriteWritesTheAirportsFlightsInTheHostsOrder) {
    AddFlight("DEP1", "LEMD", "LEBL");
    AddFlight("OTHER1", "LEBL", "LEPA");
    AddFlight("ARR1", "LEBL", "LEMD");
    AddFlight("PREFIX", "LEMDX", "LEBL");
    AddFlight("LOWER", "lemd", "LEBL");
    AddFlight("BLANK", "LEMD ", "LEBL");
    AddFlight("ARR2", "LEPA", "LEMD");
    Start();
    EXPECT_EQ(Callsigns(), (std::vector<std::string>{"DEP1", "ARR1", "ARR2"}));
}

TEST_F(FlightPlansFile, FullRewriteWithNothingMatchingWritesAnEmptyArrayOverAnyOldContent) {
    AddFlight("OTHER1", "LEBL", "LEPA");
    Put("not json at all");
    Start();
    EXPECT_EQ(Text(), "[]");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FlightPlansFile, FullRewriteWithAnEmptyAirportCodeSelectsEmptyOriginsOrDestinations) {
    AddFlight("NOORIGIN", "", "LEBL");
    AddFlight("FULL", "LEMD", "LEBL");
    AddFlight("NODEST", "LEMD", "");
    Start("_OBS");
    EXPECT_EQ(Callsigns(), (std::vector<std::string>{"NOORIGIN", "NODEST"}));
}

TEST_F(FlightPlansFile, AnAirportCodeInLowerCaseMatchesOnlyTheSameText) {
    AddFlight("UPPER", "LEMD", "LEMD");
    AddFlight("LOWER", "LEBL", "lemd");
    Start("lemd_twr");
    EXPECT_EQ(Callsigns(), (std::vector<std::string>{"LOWER"}));
}

TEST_F(FlightPlansFile, IsWrittenInTheExactFormStripApplicationsRead) {
    rvsim::Flight& f = AddFlight("AEA12", "LEMD", "LEPA");
    f.aircraftFPType = "B738";
    f.aircraftType = 'M';
    f.trueAirspeed = 430;
    f.eobt = "1215";
    f.finalAltitude = 34000;
    f.planType = "I";
    f.route = "DCT";
    f.sid = "ÑAS1A";  // UTF-8 text is written as it is, not escaped
    f.squawk = "1000";
    f.departureRwy = "14R";
    f.trackedBy = "LEMD_TWR";
    f.groundState = "PUSH";
    f.cleared = true;
    Start();
    EXPECT_EQ(Text(), R"([
    {
        "aircraftType": "B738",
        "arrival": "LEPA",
        "assumed": true,
        "callsign": "AEA12",
        "clearedFlag": true,
        "cruiseLevel": "34000",
        "ctot": 0,
        "departure": "LEMD",
        "eobt": 1215,
        "flightRoute": "DCT",
        "flightRules": "I",
        "groundState": "PUSH",
        "horaDespegue": 0,
        "horaPm": 0,
        "horaRodaje": 0,
        "pistaSalida": "14R",
        "sid": "ÑAS1A",
        "speed": 430,
        "sqk": "1000",
        "stand": "",
        "turbType": "M"
    }
])");
}

TEST_F(FlightPlansFile, DisconnectRemovesTheRecordsOfItsCallsignWhateverTheFileHolds) {
    struct Case {
        std::optional<const char*> before;  // nullopt: no file
        const char* after;
    };
    const Case cases[] = {
        {std::nullopt, "[]"},
        {"null", "[]"},
        {" \n\t[ ]", "[]"},
        {R"([{"callsign":"IBE3101"},{"callsign":"IBE31"},{"x":1},{"callsign":"IBE3101"}])",
         "[\n    {\n        \"callsign\": \"IBE31\"\n    },\n    {\n        \"x\": 1\n    }\n]"},
        {R"({"b":{"callsign":"B"},"a":{"callsign":"IBE3101"},"c":{"callsign":"C"}})",
         "[\n    {\n        \"callsign\": \"B\"\n    },\n    {\n        \"callsign\": \"C\"\n    "
         "}\n]"},
        {R"([{"callsign":"B"}] and then some [)",
         "[\n    {\n        \"callsign\": \"B\"\n    }\n]"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("(no file)"));
        // Of another airport: a disconnect makes no airport test.
        AddFlight("IBE3101", "LEBL", "LFPG");
        if (c.before)
            Put(*c.before);
        else
            ravelin::RemoveExchangeFile(Path());
        host.FlightPlanDisconnect("IBE3101");
        EXPECT_EQ(Text(), c.after);
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FlightPlansFile, UpdateReplacesTheFlightsRecordWhateverTheFileHolds) {
    struct Case {
        std::optional<const char*> before;  // nullopt: no file
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {std::nullopt, {"IBE3101"}},
        {"null", {"IBE3101"}},
        {"[]", {"IBE3101"}},
        {R"([{"callsign":"IBE3101","old":1},{"callsign":"A"},{"callsign":"IBE3101","old":2},)"
         R"({"callsign":"B"}])",
         {"A", "B", "IBE3101"}},
        {R"({"y":{"callsign":"IBE3101","old":1},"x":{"callsign":"A"}})", {"A", "IBE3101"}},
        {R"([{"callsign":"A"}] trailing)", {"A", "IBE3101"}},
    };
    AddFlight("IBE3101", "LEMD", "LEBL").scratchPad = "GRP/S/T4";
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("(no file)"));
        if (c.before)
            Put(*c.before);
        else
            ravelin::RemoveExchangeFile(Path());
        host.FlightPlanDataUpdate("IBE3101");
        EXPECT_EQ(Callsigns(), c.after);
        const json fresh = Plans().back();
        EXPECT_EQ(fresh.size(), 21u);
        EXPECT_EQ(fresh["stand"], "T4");
    }
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FlightPlansFile, AssignedDataUpdateOfAnyKindRewritesTheRecord) {
    rvsim::Flight& f = AddFlight("IBE3101", "LEMD", "LEBL");
    Start();
    int squawk = 1000;
    for (int type : std::initializer_list<int>{
             rvsim::kDataSquawk, rvsim::kDataScratchPad, rvsim::kDataGroundState,
             rvsim::kDataClearance, rvsim::kDataTracking, rvsim::kDataHandoff, 0, -1, 12345}) {
        SCOPED_TRACE(type);
        f.squawk = std::to_string(++squawk);
        Idle();
        host.AssignedDataUpdate("IBE3101", type);
        ASSERT_EQ(Plans().size(), 1u);
        EXPECT_EQ(Plans()[0]["sqk"], f.squawk);
    }
}

// A file that cannot be read or is not a set of records stays as it is, and the failure, which
// names the file, is shown instead of reaching the host.
TEST_F(FlightPlansFile, ABrokenFileEndsUpdatesAndDisconnectsBeforeAnythingIsWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "[json.exception.parse_error.101]"},
        {"garbage", "[json.exception.parse_error.101]"},
        {R"([{"callsign":"B"},)", "[json.exception.parse_error.101]"},
        {R"("text")", "[json.exception.type_error.306] cannot use value() with string"},
        {"5", "[json.exception.type_error.306] cannot use value() with number"},
        {"true", "[json.exception.type_error.306] cannot use value() with boolean"},
        {"[1,2]", "[json.exception.type_error.306] cannot use value() with number"},
        {R"([{"callsign":7}])",
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    const std::pair<const char*, std::function<void()>> events[] = {
        {"data update", [&] { host.FlightPlanDataUpdate("IBE3101"); }},
        {"assigned data update", [&] { host.AssignedDataUpdate("IBE3101", rvsim::kDataSquawk); }},
        {"disconnect", [&] { host.FlightPlanDisconnect("IBE3101"); }},
        // Whether the file holds a record of a flight away cannot be told either.
        {"update of a flight away", [&] { host.FlightPlanDataUpdate("AFR1"); }},
    };
    AddFlight("AFR1", "LEBL", "LFPG");
    Start();
    for (const auto& [text, error] : cases) {
        for (const auto& [name, event] : events) {
            SCOPED_TRACE(std::string(name) + " on " + text);
            AddFlight("IBE3101", "LEMD", "LEBL");
            Put(text);
            host.messages.clear();
            AdvanceMs(61'000);  // past the quiet period of the error shown before
            event();
            EXPECT_EQ(Text(), text);
            EXPECT_EQ(DebugMessages(), 0u);
            ASSERT_EQ(Errors().size(), 1u);
            EXPECT_EQ(Errors()[0].rfind(Path() + ": " + error, 0), 0u) << Errors()[0];
        }
    }
}

// A flight re-filed away from the airport leaves the board at once, not at its disconnect.
TEST_F(FlightPlansFile, UpdateOfAFlightNoLongerOfTheAirportRemovesItsRecord) {
    rvsim::Flight& away = AddFlight("IBE3101", "LEMD", "LEBL");
    AddFlight("VLG22", "LEBL", "LEMD");
    Start();
    ASSERT_EQ(Callsigns(), (std::vector<std::string>{"IBE3101", "VLG22"}));
    away.origin = "LEBL";
    away.destination = "LFPG";
    Idle();
    host.FlightPlanDataUpdate("IBE3101");
    EXPECT_EQ(Callsigns(), (std::vector<std::string>{"VLG22"}));
    EXPECT_EQ(DebugMessages(), 2u);  // those of the full rewrite only
}

TEST_F(FlightPlansFile, UpdateOfAFlightOfAnotherAirportWithoutARecordLeavesTheFileAlone) {
    AddFlight("AFR1", "LEBL", "LFPG");
    Start();
    for (const char* text : {R"([ {"callsign": "B"} ]  trailing)", "null", "[]"}) {
        SCOPED_TRACE(text);
        Put(text);
        host.FlightPlanDataUpdate("AFR1");
        host.AssignedDataUpdate("AFR1", rvsim::kDataSquawk);
        EXPECT_EQ(Text(), text);
    }
    ravelin::RemoveExchangeFile(Path());
    host.FlightPlanDataUpdate("AFR1");
    EXPECT_FALSE(rvtest::FileExists(Path()));
    EXPECT_EQ(DebugMessages(), 0u);
}

// A strip application that reads the file during an update never finds the flight missing. The
// platform's file operations read, compare and write it in one opening; file systems without
// that, and files that do not open for both, are read and written in two steps.
TEST_F(FlightPlansFile, UpdateReadsOnceAndWritesOnceWithTheFlightInPlace) {
    AddFlight("A", "LEMD", "LEBL");
    rvsim::Flight& updated = AddFlight("B", "LEMD", "LEBL");
    AddFlight("C", "LEBL", "LEMD");
    Start();
    for (const bool oneOpening : {true, false}) {
        SCOPED_TRACE(oneOpening ? "one opening" : "two steps");
        updated.squawk = oneOpening ? "7000" : "7001";
        RecordingFiles files(oneOpening);
        ravelin::ScopedFileSystem scoped(files);
        Idle();
        const size_t messages = DebugMessages();
        host.FlightPlanDataUpdate("B");
        const std::vector<std::string> once{Path()};
        EXPECT_EQ(files.replaces, oneOpening ? once : std::vector<std::string>{});
        EXPECT_EQ(files.reads, oneOpening ? std::vector<std::string>{} : once);
        EXPECT_EQ(files.writes.size(), oneOpening ? 0u : 1u);
        EXPECT_EQ(Callsigns(), (std::vector<std::string>{"A", "C", "B"}));
        EXPECT_EQ(Plans()[2]["sqk"], updated.squawk);
        EXPECT_EQ(DebugMessages(), messages + 1);  // one record built
    }
}

// The client hands out texts in the Windows code page: they reach the file as themselves, in UTF-8.
TEST_F(FlightPlansFile, TextInTheClientsCodePageIsWrittenAsItself) {
    rvsim::Flight& latin = AddFlight("IBE3101", "LEMD", "LEBL");
    latin.route = "DCT \xD1OR";
    latin.scratchPad = "GRP/S/B12 \xE9";
    AddFlight("VLG22", "LEBL", "LEMD");
    Start();
    ASSERT_EQ(Callsigns(), (std::vector<std::string>{"IBE3101", "VLG22"}));
    EXPECT_EQ(Plans()[0]["flightRoute"], "DCT \xC3\x91OR");
    EXPECT_EQ(Plans()[0]["stand"], "B12");

    latin.sid = "PINAR\xC1";
    Idle();
    host.FlightPlanDataUpdate("IBE3101");
    ASSERT_EQ(Callsigns(), (std::vector<std::string>{"VLG22", "IBE3101"}));
    EXPECT_EQ(Plans()[1]["sid"], "PINAR\xC3\x81");
    EXPECT_EQ(Plans()[1]["flightRoute"], "DCT \xC3\x91OR");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FlightPlansFile, ACallsignInTheClientsCodePageKeepsOneRecordAndGoesWithItsDisconnection) {
    // The file holds the callsign in UTF-8: updates and the disconnection must find the record by
    // that form, on the kept text and on a file another program rewrote.
    const std::string latin =
        "IB\xC9"
        "31";
    const std::string published =
        "IB\xC3\x89"
        "31";
    AddFlight(latin, "LEMD", "LEBL");
    AddFlight("VLG22", "LEBL", "LEMD");
    Start();
    for (const bool rewrittenOutside : {false, true}) {
        SCOPED_TRACE(rewrittenOutside ? "rewritten by another program" : "as written");
        Idle();
        host.FlightPlanDataUpdate(latin);
        if (rewrittenOutside) Put(Plans().dump());
        Idle();
        host.FlightPlanDataUpdate(latin);
        EXPECT_EQ(Callsigns(), (std::vector<std::string>{"VLG22", published}));
        if (rewrittenOutside) Put(Plans().dump());
        Idle();
        host.FlightPlanDisconnect(latin);
        EXPECT_EQ(Callsigns(), (std::vector<std::string>{"VLG22"}));
        AddFlight(latin, "LEMD", "LEBL");
        Idle();
        host.FlightPlanDataUpdate(latin);
    }
    EXPECT_TRUE(Errors().empty());
}

}  // namespace

// --- When a change reaches the file ------------------------------------------------------------

namespace {

// The platform's file operations, with the order in which the files were written and deleted.
class OrderedFiles : public ravelin::FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        done.push_back("write " + Name(path));
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override {
        done.push_back("remove " + Name(path));
        return ravelin::PlatformFiles().Remove(path);
    }
    static std::string Name(const std::string& path) {
        return path.substr(path.find_last_of("\\/") + 1);
    }
    size_t Count(const std::string& what) const {
        return static_cast<size_t>(std::count(done.begin(), done.end(), what));
    }
    std::vector<std::string> done;
};

const std::string kWritePlans = std::string("write ") + "flight_plans_rvln.json";

}  // namespace

class FlightPlansTiming : public FlightPlansFile {
protected:
    // A connect storm: flights of the airport reported one after the other, at one instant.
    void Storm(int from, int to) {
        for (int i = from; i < to; ++i) {
            rvsim::Flight& f = AddFlight("STORM" + std::to_string(i), i % 2 ? "LEMD" : "LEBL",
                                         i % 2 ? "LEBL" : "LEMD");
            f.squawk = std::to_string(1000 + i);
            host.FlightPlanDataUpdate(f.callsign);
        }
    }
    void Timer() {
        AdvanceMs(1000);
        host.Timer();
    }
};

TEST_F(FlightPlansTiming, ABurstIsWrittenAtTheNextTimerCallAsEveryEventWouldHaveWrittenIt) {
    AddFlight("IBE3101", "LEMD", "LEBL");
    Start();
    Idle();
    OrderedFiles files;
    ravelin::ScopedFileSystem scoped(files);
    Storm(0, 200);
    host.FlightPlanDisconnect("STORM7");
    host.AssignedDataUpdate("IBE3101", rvsim::kDataSquawk);
    host.FlightPlanDisconnect("NOSUCH");
    // The first event is written at once; the others wait.
    EXPECT_EQ(files.Count(kWritePlans), 1u);
    EXPECT_EQ(Callsigns(), (std::vector<std::string>{"IBE3101", "STORM0"}));
    EXPECT_EQ(DebugMessages(), 201u + 1u);  // one record per event, as always (and the load's)
    EXPECT_TRUE(Plugin().FlightPlansPending());

    Timer();
    EXPECT_EQ(files.Count(kWritePlans), 2u);
    EXPECT_FALSE(Plugin().FlightPlansPending());
    // What the events one by one leave: the storm in order without STORM7, IBE3101 moved last.
    std::vector<std::string> expected;
    for (int i = 0; i < 200; ++i)
        if (i != 7) expected.push_back("STORM" + std::to_string(i));
    expected.push_back("IBE3101");
    EXPECT_EQ(Callsigns(), expected);
    // Byte for byte the form of a whole write: the same records in the same order.
    EXPECT_EQ(rvtest::ReadFile(Path()),
              ravelin::WithPlatformLineBreaks(ravelin::SerializeExchangeDocument(Plans())));

    // Idle again: a single update is on disk when its callback returns.
    Idle();
    host.FindFlight("STORM3")->squawk = "7700";
    host.FlightPlanDataUpdate("STORM3");
    EXPECT_EQ(files.Count(kWritePlans), 3u);
    EXPECT_EQ(Plans().back()["sqk"], "7700");
    EXPECT_FALSE(Plugin().FlightPlansPending());
}

TEST_F(FlightPlansTiming, EventsSlowerThanTheWindowAreEachWrittenAtOnce) {
    Start();
    OrderedFiles files;
    ravelin::ScopedFileSystem scoped(files);
    for (int i = 0; i < 5; ++i) {
        AdvanceMs(ravelin::FlightPlansFile::kWriteWindow / ravelin::kTicksPerMillisecond);
        Storm(i, i + 1);
        EXPECT_EQ(files.Count(kWritePlans), static_cast<size_t>(i + 1));
        EXPECT_EQ(Callsigns().size(), static_cast<size_t>(i + 1));
    }
    // One within the window waits, and the next one after the window writes both.
    AdvanceMs(1);
    Storm(5, 6);
    EXPECT_EQ(files.Count(kWritePlans), 5u);
    AdvanceMs(ravelin::FlightPlansFile::kWriteWindow / ravelin::kTicksPerMillisecond);
    Storm(6, 7);
    EXPECT_EQ(files.Count(kWritePlans), 6u);
    EXPECT_EQ(Callsigns().size(), 7u);
    EXPECT_FALSE(Plugin().FlightPlansPending());
}

// A strip application that reads the response and then the flight plans file finds every change
// made before the petition, and the action's own.
TEST_F(FlightPlansTiming, APetitionsResponseFollowsEveryEarlierChangeOnDisk) {
    AddFlight("IBE3101", "LEMD", "LEBL");
    Start();
    Idle();
    OrderedFiles files;
    ravelin::ScopedFileSystem scoped(files);
    Storm(0, 50);
    rvtest::WriteFile(ExchangeFile("petition_rvln.json"),
                      R"({"action": "assume", "parameters": {"callsign": "STORM10"}})");
    Timer();
    const auto at = [&](const std::string& what) {
        return std::find(files.done.begin(), files.done.end(), what) - files.done.begin();
    };
    const auto response = at("write petition_rvln.json.response");
    ASSERT_LT(response, static_cast<std::ptrdiff_t>(files.done.size()));
    EXPECT_LT(at(kWritePlans), response);
    EXPECT_EQ(Callsigns().size(), 51u);
    // The host reports the assumed flight once the timer call returned: written at once.
    EXPECT_EQ(Plans().back()["callsign"], "STORM10");
    EXPECT_EQ(Plans().back()["assumed"], true);
    EXPECT_FALSE(Plugin().FlightPlansPending());

    // A ground state that the host does not take changes the scratch pad twice (the word, then
    // the text put back): both are the action's, and both are on disk after the timer call.
    host.FindFlight("STORM20")->scratchPad = "GRP/S/T1B15";
    host.AssignedDataUpdate("STORM20", EuroScopePlugIn::CTR_DATA_TYPE_SCRATCH_PAD_STRING);
    Storm(50, 60);
    rvtest::WriteFile(ExchangeFile("petition_rvln.json"),
                      R"({"action": "set_ground_status",
                          "parameters": {"callsign": "STORM20", "status": "Push"}})");
    Timer();
    EXPECT_FALSE(Plugin().FlightPlansPending());
    EXPECT_EQ(Plans().back()["callsign"], "STORM20");
    EXPECT_EQ(Plans().back()["stand"], "T1B15");
}

TEST_F(FlightPlansTiming, NothingWaitingIsWrittenAfterTheOwnLogOffOrTheUnload) {
    for (const bool unload : {false, true}) {
        SCOPED_TRACE(unload ? "unload" : "own controller logs off");
        host.SetMe("LEMD_TWR");
        Load();
        Idle();
        Storm(0, 20);
        ASSERT_TRUE(Plugin().FlightPlansPending());
        OrderedFiles files;
        ravelin::ScopedFileSystem scoped(files);
        if (unload) {
            Unload();
        } else {
            host.ControllerDisconnect("LEMD_TWR");
            EXPECT_FALSE(Plugin().FlightPlansPending());
            Timer();
            Timer();
        }
        EXPECT_FALSE(rvtest::FileExists(Path()));
        EXPECT_EQ(files.Count(kWritePlans), 0u);
        EXPECT_EQ(files.Count("remove flight_plans_rvln.json"), 1u);
        if (!unload) Unload();
        for (int i = 0; i < 20; ++i) host.FlightPlanDisconnect("STORM" + std::to_string(i));
    }
}

// Another program changes the file while changes wait: at the next write, the events are made on
// what it then holds, as each would have found it.
TEST_F(FlightPlansTiming, AnOutsideChangeDuringABurstIsMadeGoodAtTheNextWrite) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> callsigns;  // empty: the file stays as the other program left it
        bool fails;
    };
    const Case cases[] = {
        {"deleted", [&] { ravelin::RemoveExchangeFile(Path()); }, {"STORM1", "STORM2"}, false},
        {"a record taken out, one of its own added",
         [&] { Put(R"([{"callsign": "STORM1"}, {"callsign": "BYHAND", "note": "kept"}])"); },
         {"BYHAND", "STORM1", "STORM2"},
         false},
        {"compact form",
         [&] { Put(Plans().dump()); },
         {"IBE3101", "STORM0", "STORM1", "STORM2"},
         false},
        {"cut short", [&] { Put(Text()->substr(0, 40)); }, {}, true},
    };
    AddFlight("IBE3101", "LEMD", "LEBL");
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plugin().SaveAllMatchingFlightPlans();
        Idle();
        Storm(0, 3);  // STORM0 written at once, STORM1 and STORM2 wait
        ASSERT_TRUE(Plugin().FlightPlansPending());
        c.change();
        const std::optional<std::string> changed = Text();
        host.messages.clear();
        AdvanceMs(61'000);
        host.Timer();
        EXPECT_FALSE(Plugin().FlightPlansPending());
        if (c.callsigns.empty()) {
            EXPECT_EQ(Text(), changed);
        } else {
            EXPECT_EQ(Callsigns(), c.callsigns);
        }
        EXPECT_EQ(Errors().size(), c.fails ? 1u : 0u);
        for (int i = 0; i < 3; ++i) host.FlightPlanDisconnect("STORM" + std::to_string(i));
    }
}

// A strip application on Windows may write the file with CR LF line breaks, or with LF alone,
// with or without a line break at the end: each is the same document.
TEST_F(FlightPlansFile, AFileWithAnyLineBreaksFromOutsideIsTheSameDocument) {
    AddFlight("IBE3101", "LEMD", "LEBL");
    Start();
    const std::string lf = "[\n    {\n        \"callsign\": \"BYHAND\"\n    }\n]";
    std::string crlf;
    for (char c : lf) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    for (const std::string& text : {lf, lf + "\n", crlf, crlf + "\r\n"}) {
        SCOPED_TRACE(text);
        Put(text);
        Idle();
        host.FlightPlanDataUpdate("IBE3101");
        EXPECT_EQ(Callsigns(), (std::vector<std::string>{"BYHAND", "IBE3101"}));
        EXPECT_TRUE(Errors().empty());
    }
}
