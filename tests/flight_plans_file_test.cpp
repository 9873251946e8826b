// The flight plans file: its kept text, and the file kept in step with the client's flight plan
// events.

#include "exchange/exchange_file.h"
#include "exchange/exchange_text.h"
#include "export/flight_plans_text.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// Only a text made by adding records at the end keeps the start of the one it was made from, and
// only the same text keeps all of it; the writer then writes it from there on.
TEST(FlightPlansText, OnlyAnAppendKeepsTheStartOfTheOldText) {
    using ravelin::FlightPlansChanges;
    using ravelin::FlightPlansText;
    const auto elementText = [&](const char* callsign, const char* squawk = "7000") {
        std::string text;
        ravelin::AppendExchangeElementText(text, json{{"callsign", callsign}, {"sqk", squawk}});
        return text;
    };
    const std::string a = elementText("A");
    const std::string b = elementText("B");
    const std::string c = elementText("C");
    const std::string otherA = elementText("A", "7001");
    FlightPlansText empty;
    FlightPlansText one = empty.Replacing("", "A", &a);
    FlightPlansText two = one.Replacing("", "B", &b);

    FlightPlansChanges added;
    added.Add(FlightPlansChanges::Kind::kUpdate, "C", elementText("C"));
    added.Add(FlightPlansChanges::Kind::kUpdate, "D", elementText("D"));
    FlightPlansChanges touching = added;
    touching.Add(FlightPlansChanges::Kind::kUpdate, "A", elementText("A"));
    FlightPlansChanges none;
    none.Add(FlightPlansChanges::Kind::kRemoval, "X");
    FlightPlansChanges lastAgain;
    lastAgain.Add(FlightPlansChanges::Kind::kUpdate, "B", b);

    enum Kept { kNone, kStart, kAll };
    struct Case {
        const char* what;
        const FlightPlansText& from;
        FlightPlansText made;
        Kept kept;
    };
    const Case cases[] = {
        {"a first record", empty, empty.Replacing("", "C", &c), kStart},
        {"a new record", two, two.Replacing("", "C", &c), kStart},
        {"records added", one, one.With(added), kStart},
        {"a record moved to the end", two, two.Replacing("", "A", &a), kNone},
        {"the only record changed", one, one.Replacing("", "A", &otherA), kNone},
        {"a record taken out", two, two.Replacing("", "B", nullptr), kNone},
        {"records added and one changed", two, two.With(touching), kNone},
        {"the last record put back as it was", two, two.Replacing("", "B", &b), kAll},
        {"the only record put back as it was", one, one.Replacing("", "A", &a), kAll},
        {"nothing taken out, nothing added", two, two.Replacing("", "X", nullptr), kAll},
        {"no record added", two, two.With(none), kAll},
        {"the last record again", two, two.With(lastAgain), kAll},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::size_t unchanged = k.made.Unchanged();
        const std::string& before = k.from.Text();
        const std::string& after = k.made.Text();
        EXPECT_EQ(k.made.Same(), k.kept == kAll);
        EXPECT_EQ(after == before, k.kept == kAll);
        EXPECT_EQ(unchanged != 0, k.kept != kNone);
        if (k.kept != kStart) continue;
        EXPECT_GT(after.size(), before.size());
        EXPECT_EQ(after.compare(0, unchanged, before, 0, unchanged), 0);
        // All of the old text but its closing: no whole array between the two.
        EXPECT_LT(before.size() - unchanged, 4u);
        EXPECT_NE(after[unchanged], before[unchanged]);
    }
}

// --- The file, through the client ----------------------------------------------------------------

// The exchange-file operations of the platform, with a record of each read and write; with
// `oneOpening`, also the platform's read and write in one opening, else that is not tried.
class RecordingFiles : public ravelin::FileSystem {
public:
    explicit RecordingFiles(bool oneOpening = false) : m_oneOpening(oneOpening) {}
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        reads.push_back(path);
        bounds[path] = std::max(bounds[path], largest);
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        writes.emplace_back(path, text);
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement) override {
        if (!m_oneOpening) return Replacement::kNotTried;
        replaces.push_back(path);
        return ravelin::PlatformFiles().ReplaceIfUnchanged(path, expected, replacement);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }

    std::vector<std::string> reads;
    std::vector<std::pair<std::string, std::string>> writes;
    std::vector<std::string> replaces;
    std::map<std::string, std::size_t> bounds;  // each file's largest read bound

private:
    bool m_oneOpening;
};

class FlightPlansFile : public ravelin::test::PluginTest {
protected:
    static constexpr const char* kFile = "flight_plans_rvln.json";

    ravelin::sim::Flight& AddFlight(const std::string& callsign, const std::string& origin,
                                    const std::string& destination) {
        ravelin::sim::Flight& f = host.AddFlight(callsign);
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
    void Put(const std::string& text) { ravelin::test::WriteFile(Path(), text); }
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
    ravelin::sim::Flight& f = AddFlight("AEA12", "LEMD", "LEPA");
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

// A file that does not hold exactly the text last written is not this plug-in's: the next update
// makes nothing on it and writes the client's whole set in its place, as a full rewrite and then
// the update would, without a read of the other file beyond the kept text's size and without a
// failure shown; the timer calls after it leave the file as it is.
TEST_F(FlightPlansFile, AnythingElseInTheFilesPlaceIsReplacedByTheWholeSetAtTheNextWrite) {
    const auto filled = [](const char* element) {
        std::string text = "[";
        while (text.size() < 16 * 1024 * 1024) (text += element) += ",";
        return text + element + "]";
    };
    const auto forged = [&] {
        json plans = Plans();
        plans.insert(plans.begin() + 1, json{{"callsign", "FORGED"}, {"sqk", "7500"}});
        return ravelin::WithPlatformLineBreaks(ravelin::SerializeExchangeDocument(plans));
    };
    struct Case {
        const char* name;
        std::function<std::optional<std::string>()> content;  // nullopt: deleted
    };
    const Case cases[] = {
        {"16 MB of [0,0,...]", [&] { return filled("0"); }},
        {"16 MB of [{},{},...]", [&] { return filled("{}"); }},
        {"deleted", [] { return std::nullopt; }},
        {"emptied to []", [] { return "[]"; }},
        {"an object", [] { return R"({"a":1})"; }},
        {"an array of numbers", [] { return "[1,2,3]"; }},
        {"a string", [] { return R"("string")"; }},
        {"a forged record beside the real ones", forged},
        {"the same records, compact", [&] { return Plans().dump(); }},
    };
    ravelin::sim::Flight& updated = AddFlight("IBE3101", "LEMD", "LEBL");
    AddFlight("AFR1", "LEBL", "LFPG");
    AddFlight("VLG22", "LEBL", "LEMD");
    AddFlight("AEA1", "LEMD", "LEPA");
    Start();
    int squawk = 1000;
    for (const bool oneOpening : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (oneOpening ? ", one opening" : ", two steps"));
            Plugin().SaveAllMatchingFlightPlans();
            const size_t kept = ravelin::test::ReadFile(Path())->size();  // as on disk
            const std::optional<std::string> content = c.content();
            if (content)
                Put(*content);
            else
                ravelin::RemoveExchangeFile(Path());
            updated.squawk = std::to_string(++squawk);
            host.messages.clear();
            {
                RecordingFiles files(oneOpening);
                ravelin::test::ScopedFileSystem scoped(files);
                Idle();
                host.FlightPlanDataUpdate("IBE3101");
                EXPECT_EQ(DebugMessages(), 3u);  // the whole set's records, none made on the other
                EXPECT_EQ(files.writes.size(), 1u);
                const std::optional<std::string> written = Text();
                for (int i = 0; i < 2; ++i) {
                    Idle();
                    host.Timer();
                }
                EXPECT_TRUE(written == Text());
                EXPECT_LE(files.bounds[Path()], kept);
            }
            EXPECT_TRUE(Errors().empty());
            EXPECT_FALSE(Plugin().FlightPlansPending());
            EXPECT_EQ(Callsigns(), (std::vector<std::string>{"VLG22", "AEA1", "IBE3101"}));
            EXPECT_EQ(Plans()[2]["sqk"], updated.squawk);
            // Byte for byte what a full rewrite and the update write.
            const std::optional<std::string> written = Text();
            Plugin().SaveAllMatchingFlightPlans();
            Idle();
            host.FlightPlanDataUpdate("IBE3101");
            EXPECT_TRUE(written == Text());
        }
    }
}

// A disconnect on a file that is not this plug-in's makes nothing on it either: the whole set
// replaces it, without the flight.
TEST_F(FlightPlansFile, ADisconnectOnAnotherFileIsMadeGoodByTheWholeSetWithoutTheFlight) {
    AddFlight("IBE3101", "LEMD", "LEBL");
    AddFlight("VLG22", "LEBL", "LEMD");
    Start();
    Put(R"([{"callsign":"IBE3101"},{"callsign":"FORGED"}])");
    Idle();
    host.FlightPlanDisconnect("IBE3101");
    EXPECT_EQ(Callsigns(), (std::vector<std::string>{"VLG22"}));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(FlightPlansFile, AssignedDataUpdateOfAnyKindRewritesTheRecord) {
    ravelin::sim::Flight& f = AddFlight("IBE3101", "LEMD", "LEBL");
    Start();
    int squawk = 1000;
    for (int type : std::initializer_list<int>{
             ravelin::sim::kDataSquawk, ravelin::sim::kDataScratchPad,
             ravelin::sim::kDataGroundState, ravelin::sim::kDataClearance,
             ravelin::sim::kDataTracking, ravelin::sim::kDataHandoff, 0, -1, 12345}) {
        SCOPED_TRACE(type);
        f.squawk = std::to_string(++squawk);
        Idle();
        host.AssignedDataUpdate("IBE3101", type);
        ASSERT_EQ(Plans().size(), 1u);
        EXPECT_EQ(Plans()[0]["sqk"], f.squawk);
    }
}

// A flight re-filed away from the airport leaves the board at once, not at its disconnect.
TEST_F(FlightPlansFile, UpdateOfAFlightNoLongerOfTheAirportRemovesItsRecord) {
    ravelin::sim::Flight& away = AddFlight("IBE3101", "LEMD", "LEBL");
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

// An event that leaves the text as it is writes nothing: the file keeps its bytes and its time.
TEST_F(FlightPlansFile, AnEventThatLeavesTheTextAsItIsWritesNothing) {
    AddFlight("AFR1", "LEBL", "LFPG");
    AddFlight("IBE3101", "LEMD", "LEBL");
    ravelin::sim::Flight& last = AddFlight("VLG22", "LEBL", "LEMD");
    Start();
    const std::pair<const char*, std::function<void()>> events[] = {
        {"update of a flight away without a record", [&] { host.FlightPlanDataUpdate("AFR1"); }},
        {"disconnect of a flight without a record", [&] { host.FlightPlanDisconnect("NOSUCH"); }},
        {"update of the last record, unchanged", [&] { host.FlightPlanDataUpdate("VLG22"); }},
        {"assigned data of the last record, unchanged",
         [&] { host.AssignedDataUpdate("VLG22", ravelin::sim::kDataSquawk); }},
    };
    for (const bool oneOpening : {true, false}) {
        for (const auto& [name, event] : events) {
            SCOPED_TRACE(std::string(name) + (oneOpening ? ", one opening" : ", two steps"));
            const std::optional<std::string> before = Text();
            RecordingFiles files(oneOpening);
            ravelin::test::ScopedFileSystem scoped(files);
            Idle();
            event();
            EXPECT_TRUE(files.writes.empty());
            EXPECT_EQ(Text(), before);
            EXPECT_FALSE(Plugin().FlightPlansPending());
        }
    }
    // A change of the last record, even of its length only, is written.
    last.squawk = "7000";
    Idle();
    host.FlightPlanDataUpdate("VLG22");
    EXPECT_EQ(Plans().back()["sqk"], "7000");
    EXPECT_TRUE(Errors().empty());
}

// A strip application that reads the file during an update never finds the flight missing. The
// platform's file operations read, compare and write it in one opening; file systems without
// that, and files that do not open for both, are read and written in two steps.
TEST_F(FlightPlansFile, UpdateReadsOnceAndWritesOnceWithTheFlightInPlace) {
    AddFlight("A", "LEMD", "LEBL");
    ravelin::sim::Flight& updated = AddFlight("B", "LEMD", "LEBL");
    AddFlight("C", "LEBL", "LEMD");
    Start();
    for (const bool oneOpening : {true, false}) {
        SCOPED_TRACE(oneOpening ? "one opening" : "two steps");
        updated.squawk = oneOpening ? "7000" : "7001";
        RecordingFiles files(oneOpening);
        ravelin::test::ScopedFileSystem scoped(files);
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
    ravelin::sim::Flight& latin = AddFlight("IBE3101", "LEMD", "LEBL");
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
    // that form in the kept text.
    const std::string latin =
        "IB\xC9"
        "31";
    const std::string published =
        "IB\xC3\x89"
        "31";
    AddFlight(latin, "LEMD", "LEBL");
    AddFlight("VLG22", "LEBL", "LEMD");
    Start();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Idle();
        host.FlightPlanDataUpdate(latin);
        Idle();
        host.FlightPlanDataUpdate(latin);
        EXPECT_EQ(Callsigns(), (std::vector<std::string>{"VLG22", published}));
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
            ravelin::sim::Flight& f = AddFlight("STORM" + std::to_string(i),
                                                i % 2 ? "LEMD" : "LEBL", i % 2 ? "LEBL" : "LEMD");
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
    ravelin::test::ScopedFileSystem scoped(files);
    Storm(0, 200);
    host.FlightPlanDisconnect("STORM7");
    host.AssignedDataUpdate("IBE3101", ravelin::sim::kDataSquawk);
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
    EXPECT_EQ(ravelin::test::ReadFile(Path()),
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
    ravelin::test::ScopedFileSystem scoped(files);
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
    ravelin::test::ScopedFileSystem scoped(files);
    Storm(0, 50);
    ravelin::test::WriteFile(ExchangeFile("petition_rvln.json"),
                             R"({"action": "assume", "parameters": {"callsign": "STORM10"}})");
    Timer();
    const auto at = [&](const std::string& what) {
        return std::find(files.done.begin(), files.done.end(), what) - files.done.begin();
    };
    const auto response = at("write petition_rvln.json.response");
    ASSERT_LT(response, static_cast<std::ptrdiff_t>(files.done.size()));
    EXPECT_LT(at(kWritePlans), response);
    EXPECT_EQ(Callsigns().size(), 51u);
    // The client reports the assumed flight once the timer call returned: written at once.
    EXPECT_EQ(Plans().back()["callsign"], "STORM10");
    EXPECT_EQ(Plans().back()["assumed"], true);
    EXPECT_FALSE(Plugin().FlightPlansPending());

    // A ground state that the client does not take changes the scratch pad twice (the word, then
    // the text put back): both are the action's, and both are on disk after the timer call.
    host.FindFlight("STORM20")->scratchPad = "GRP/S/T1B15";
    host.AssignedDataUpdate("STORM20", EuroScopePlugIn::CTR_DATA_TYPE_SCRATCH_PAD_STRING);
    Storm(50, 60);
    ravelin::test::WriteFile(ExchangeFile("petition_rvln.json"),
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
        ravelin::test::ScopedFileSystem scoped(files);
        if (unload) {
            Unload();
        } else {
            host.ControllerDisconnect("LEMD_TWR");
            EXPECT_FALSE(Plugin().FlightPlansPending());
            Timer();
            Timer();
        }
        EXPECT_FALSE(ravelin::test::FileExists(Path()));
        EXPECT_EQ(files.Count(kWritePlans), 0u);
        EXPECT_EQ(files.Count("remove flight_plans_rvln.json"), 1u);
        if (!unload) Unload();
        for (int i = 0; i < 20; ++i) host.FlightPlanDisconnect("STORM" + std::to_string(i));
    }
}

// Another program changes the file while changes wait: the next timer call writes the client's
// whole set in its place, without the changes made on what it holds.
TEST_F(FlightPlansTiming, AnOutsideChangeDuringABurstIsReplacedByTheWholeSetAtTheNextWrite) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"deleted", [&] { ravelin::RemoveExchangeFile(Path()); }},
        {"a record taken out, one of its own added",
         [&] { Put(R"([{"callsign": "STORM1"}, {"callsign": "BYHAND", "note": "kept"}])"); }},
        {"compact form", [&] { Put(Plans().dump()); }},
        {"cut short", [&] { Put(Text()->substr(0, 40)); }},
    };
    AddFlight("IBE3101", "LEMD", "LEBL");
    Start();
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        Plugin().SaveAllMatchingFlightPlans();
        Idle();
        Storm(0, 3);  // STORM0 written at once, STORM1 and STORM2 wait
        ASSERT_TRUE(Plugin().FlightPlansPending());
        change();
        host.messages.clear();
        AdvanceMs(61'000);
        host.Timer();
        EXPECT_FALSE(Plugin().FlightPlansPending());
        EXPECT_EQ(Callsigns(), (std::vector<std::string>{"IBE3101", "STORM0", "STORM1", "STORM2"}));
        EXPECT_EQ(DebugMessages(), 4u);  // the whole set's records, none made on the other file
        EXPECT_TRUE(Errors().empty());
        for (int i = 0; i < 3; ++i) host.FlightPlanDisconnect("STORM" + std::to_string(i));
    }
}
