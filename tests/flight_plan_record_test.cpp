// The flight plan record: its members and their rules, and how it is built from the client.

#include "export/flight_plan_record.h"
#include "exchange/exchange_text.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using ravelin::FlightPlanFields;

// A departure from Madrid, as the client reports it.
FlightPlanFields Departure() {
    // The fields not set here, such as groundState, trackingControllerIsMe and clearenceFlag, keep
    // their defaults, and kDepartureRecord shows what those become: an empty text and two false
    // flags. AddDeparture below gives a simulated flight the same values, and one test compares
    // the two, so a change here must be made there and in kDepartureRecord as well.
    FlightPlanFields f;
    f.scratchPad = "GRP/S/B12";
    f.callsign = "IBE3101";
    f.aircraftFPType = "A320";
    f.aircraftType = 'M';
    f.trueAirspeed = 450;
    f.origin = "LEMD";
    f.estimatedDepartureTime = "0930";
    f.destination = "LEBL";
    f.finalAltitude = 35000;
    f.planType = "I";
    f.route = "PINAR1A PINAR UN870 BLV";
    f.sidName = "PINAR1A";
    f.squawk = "4521";
    f.departureRwy = "36L";
    return f;
}

// Some members change form on the way from Departure(): the time "0930" becomes the bare number
// 930, the altitude 35000 becomes a quoted text, and the stand "B12" is cut out of the scratch pad
// "GRP/S/B12".
const char* const kDepartureRecord = R"({
    "aircraftType": "A320",
    "arrival": "LEBL",
    "assumed": false,
    "callsign": "IBE3101",
    "clearedFlag": false,
    "cruiseLevel": "35000",
    "ctot": 0,
    "departure": "LEMD",
    "eobt": 930,
    "flightRoute": "PINAR1A PINAR UN870 BLV",
    "flightRules": "I",
    "groundState": "",
    "horaDespegue": 0,
    "horaPm": 0,
    "horaRodaje": 0,
    "pistaSalida": "36L",
    "sid": "PINAR1A",
    "speed": 450,
    "sqk": "4521",
    "stand": "B12",
    "turbType": "M"
})";

// The text shows all there is to a record: its 21 members, sorted by key, none null, and the type
// of each (numbers bare, texts quoted, integers without a fraction).
TEST(FlightPlanRecord, HasItsTwentyOneMembersSortedWithTheirTypes) {
    nlohmann::json record = ravelin::MakeFlightPlanRecord(Departure());
    EXPECT_EQ(record.size(), 21u);
    // Comparing the whole text, not member by member, makes a changed key order, indentation or
    // number format fail here too.
    EXPECT_EQ(ravelin::SerializeExchangeDocument(record), kDepartureRecord);
}

TEST(FlightPlanRecord, CarriesTheHostsValuesUnchanged) {
    FlightPlanFields f = Departure();
    // The spaces and the lower case must survive, so neither trimming nor upper-casing is allowed.
    f.callsign = " ibe3101 ";
    f.route = "DCT \xD1OR";  // a Windows code page byte: stored as it is
    f.trueAirspeed = -1;
    f.trackingControllerIsMe = true;
    f.clearenceFlag = true;
    nlohmann::json record = ravelin::MakeFlightPlanRecord(f);
    EXPECT_EQ(record["callsign"], " ibe3101 ");
    // The value is read back as a std::string so that the raw byte is compared; nothing in this
    // test turns the record into JSON text.
    EXPECT_EQ(record["flightRoute"].get<std::string>(), "DCT \xD1OR");
    EXPECT_EQ(record["speed"], -1);
    EXPECT_EQ(record["assumed"], true);
    EXPECT_EQ(record["clearedFlag"], true);
    for (const char* zero : {"horaPm", "horaRodaje", "horaDespegue", "ctot"})
        EXPECT_EQ(record[zero], 0);
}

// A record written straight as text, as a burst writes it, is byte for byte the object's text.
TEST(FlightPlanRecord, ItsTextWrittenStraightIsTheObjectsText) {
    // Entry 0 is left as constructed, so a record made only of defaults is compared too.
    std::vector<ravelin::FlightPlanFields> cases(6);
    cases[1].callsign = "IBE3101";
    cases[1].route = "PINAR1A PINAR UN864 \"quoted\" \\ \t tab";
    cases[1].scratchPad = "grp/s/b12x";
    cases[1].groundState = "PUSH";
    cases[1].aircraftType = 'M';
    cases[1].trueAirspeed = -450;
    // INT_MIN has no positive counterpart in an int, so a writer that negates the number before
    // printing its digits would overflow.
    cases[1].finalAltitude = INT_MIN;
    cases[1].estimatedDepartureTime = "0930";
    cases[1].trackingControllerIsMe = true;
    cases[1].clearenceFlag = true;
    // The literal is split because a hex escape takes every hex digit that follows: unsplit, the 3
    // and the 1 would become part of \xC9.
    cases[2].callsign =
        "IB\xC9"
        "31";  // not UTF-8
    // One text holds a control character, DEL and a valid two-byte UTF-8 letter, which must come
    // out alike from both writers.
    cases[2].sidName = "SOH\x01 DEL\x7F \xC3\xB1";
    cases[2].aircraftType = '\xE9';
    // The length 10 is given because the constructor that takes only a pointer would stop at the
    // NUL and leave just "NUL".
    cases[3].squawk = std::string("NUL\0inside", 10);
    cases[3].trueAirspeed = INT_MAX;
    cases[4].departureRwy = "36L";
    // The number is below the range of an int, so both writers must settle on the same value for
    // it.
    cases[4].estimatedDepartureTime = "-99999999999";
    cases[5].planType = std::string(70000, 'I');
    // Each byte that the scan of eight at a time must tell, at every place of a text of every
    // length up to two words and one: in the words, in the last one that overlaps them, and in
    // the texts shorter than a word.
    for (const char byte : {'"', '\\', '\x1F', '\x7F', '\x80', '\xFF', ' ', '~', '\0'}) {
        // Length 17 is two words of eight and one byte more. The lengths 1 to 17 give 153 places,
        // which for the nine bytes makes 1377 cases on top of the six above.
        for (std::size_t length = 1; length <= 17; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                ravelin::FlightPlanFields f;
                f.route = std::string(length, 'A');
                // Overwriting one byte keeps the length, even for '\0', so the bytes after it
                // still belong to the text.
                f.route[at] = byte;
                cases.push_back(f);
            }
        }
    }
    for (const ravelin::FlightPlanFields& fields : cases) {
        SCOPED_TRACE(fields.callsign);
        std::string object;
        ravelin::AppendExchangeElementText(object, ravelin::MakeFlightPlanRecord(fields));
        std::string straight;
        ravelin::AppendFlightPlanRecordText(straight, fields);
        EXPECT_EQ(straight, object);
        // And both are the library's own text of the record inside an array.
        const std::string array =
            ravelin::WithPlatformLineBreaks(ravelin::SerializeExchangeDocument(
                nlohmann::json::array({ravelin::MakeFlightPlanRecord(fields)})));
        // Only the brackets are converted here. The straight text is joined as it stands, so it
        // must already have the platform's line breaks and the indentation of an array element.
        // With one element there is no comma to add.
        EXPECT_EQ(ravelin::WithPlatformLineBreaks("[\n") + straight +
                      ravelin::WithPlatformLineBreaks("\n]"),
                  array);
    }
}

TEST(FlightPlanRecord, CruiseLevelIsTheAltitudeAsDecimalText) {
    const std::pair<int, const char*> cases[] = {
        {100, "100"},
        {0, "0"},
        {-500, "-500"},
        {35000, "35000"},
        {INT_MAX, "2147483647"},
        {INT_MIN, "-2147483648"},
    };
    for (const auto& [altitude, text] : cases) {
        FlightPlanFields f = Departure();
        f.finalAltitude = altitude;
        // The expected value is wrapped as a JSON string, so a bare number 35000 would not be
        // equal to it.
        EXPECT_EQ(ravelin::MakeFlightPlanRecord(f)["cruiseLevel"], nlohmann::json(text));
    }
}

TEST(FlightPlanRecord, TurbTypeIsAlwaysOneCharacter) {
    for (char c : {'M', 'H', '\0', '\xE9'}) {
        FlightPlanFields f = Departure();
        f.aircraftType = c;
        // Building the expected text by count keeps '\0' as a text of length one; built from a C
        // string it would be empty.
        EXPECT_EQ(ravelin::MakeFlightPlanRecord(f)["turbType"].get<std::string>(),
                  std::string(1, c));
    }
}

TEST(FlightPlanRecord, GroundStateIsEmptyWhenTheHostGivesNoText) {
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {std::nullopt, ""}, {"", ""}, {"TAXI", "TAXI"}};
    for (const auto& [given, expected] : cases) {
        FlightPlanFields f = Departure();
        f.groundState = given;
        EXPECT_EQ(ravelin::MakeFlightPlanRecord(f)["groundState"], expected);
    }
}

TEST(FindStand, SearchesTheScratchPadForTheFirstStand) {
    // The marker GRP/S/ is found in either case and anywhere in the text, and the stand is the run
    // of ASCII letters and digits right after it, with its case kept. An empty run does not end
    // the search: "GRP/S/ GRP/S/C3" goes on to the second marker and gives "C3". A run that is not
    // empty does, so "GRP/S/GRP/S/A1" gives "GRP".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"GRP/S/B12", "B12"},
        {"PUSH GRP/S/B12 RWY36L", "B12"},
        {"grp/s/b12", "b12"},
        {"Grp/s/T4b", "T4b"},
        {"XGRP/S/A1", "A1"},
        {"GRP/S/12-A", "12"},
        {"GRP/S/A1/B2", "A1"},
        {"GRP/S/ B12", ""},
        {"GRP/S/ GRP/S/C3", "C3"},
        {"GRP/S/A1 GRP/S/B2", "A1"},
        {"GRP/S/GRP/S/A1", "GRP"},
        {"GRP/S/_A", ""},
        {"GRP/S", ""},
        {"GRP/SS/A1", ""},
        {"GRP/S/B1\xE9", "B1"},   // a Windows code page letter ends the stand
        {"GRP/S/\xC3\x89X", ""},  // so does a UTF-8 one
    };
    for (const auto& [scratchPad, stand] : cases) {
        SCOPED_TRACE(scratchPad);
        EXPECT_EQ(ravelin::FindStand(scratchPad), stand);
    }
}

TEST(FindStand, TakesARunOfAnyLengthWithoutExhaustingTheStack) {
    const std::string run(200'000, 'A');
    // The space before X ends the run, so the result must be exactly the 200,000 letters.
    EXPECT_EQ(ravelin::FindStand("GRP/S/" + run + " X"), run);
    // Here the length lies before the marker: the search must pass 200,000 slashes that start no
    // match.
    EXPECT_EQ(ravelin::FindStand(std::string(200'000, '/') + "grp/s/b1"), "b1");
}

TEST(ReadEobt, ReadsAsAtoiDoes) {
    // White space is skipped, then one sign is allowed, and digits are read up to the first other
    // character. In "- 5" the space follows the sign, so no digit is read and the result is 0.
    // Leading zeros do not make the number octal, and saturation goes by value, not by the count
    // of digits: the long text ending in 930 is still 930.
    const std::pair<const char*, int> cases[] = {
        {"0930", 930},
        {"", 0},
        {"12ab", 12},
        {"abc", 0},
        {"  -45", -45},
        {"+7", 7},
        {"\t\n\v\f\r 12", 12},
        {"- 5", 0},
        {"--5", 0},
        {"12 34", 12},
        {"\xA0 12", 0},  // not white space in the C locale
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"2147483648", INT_MAX},  // beyond the range: saturates
        {"-2147483649", INT_MIN},
        {"99999999999999999999999999", INT_MAX},
        {"000000000000000000000930", 930},
    };
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ravelin::ReadEobt(text), value);
    }
    EXPECT_EQ(ravelin::ReadEobt(nullptr), 0);
}

// --- Through the client ----------------------------------------------------------------------

class RecordFromHost : public ravelin::test::PluginTest {
protected:
    // Returns a reference to the host's own flight, so a test can still change it before Load().
    ravelin::sim::Flight& AddDeparture(const std::string& callsign) {
        ravelin::sim::Flight& f = host.AddFlight(callsign);
        f.origin = "LEMD";
        f.destination = "LEBL";
        f.aircraftFPType = "A320";
        f.aircraftType = 'M';
        f.trueAirspeed = 450;
        f.eobt = "0930";
        f.finalAltitude = 35000;
        f.planType = "I";
        f.route = "PINAR1A PINAR UN870 BLV";
        f.sid = "PINAR1A";
        f.squawk = "4521";
        f.scratchPad = "GRP/S/B12";
        f.departureRwy = "36L";
        return f;
    }

    // Without a file to read this gives a null JSON value, whose size is 0, so a comparison with
    // expected plans fails instead of the parser throwing.
    nlohmann::json Plans() {
        auto text = ReadExchange("flight_plans_rvln.json");
        return text ? nlohmann::json::parse(*text) : nlohmann::json();
    }
};

TEST_F(RecordFromHost, AsksTheHostInItsOrderAndShowsTheScratchPad) {
    host.SetMe("LEMD_TWR");
    AddDeparture("IBE3101");
    Load();
    // Recording starts only after Load(), so the list below holds just the calls of the one save
    // that follows.
    host.recordCalls = true;
    Plugin().SaveAllMatchingFlightPlans();
    // The origin is asked for twice: once before the scratch pad is read and shown, and again
    // among the fields of the record. The list is compared whole, so an extra, missing or moved
    // host call fails the test.
    const std::vector<std::string> expected = {
        "CPlugIn.FlightPlanSelectFirst() -> IBE3101",
        "CFlightPlan(IBE3101).GetFlightPlanData()",
        "CFlightPlanData(IBE3101).GetOrigin() -> \"LEMD\"",
        "CFlightPlan(IBE3101).GetFlightPlanData()",
        "CFlightPlan(IBE3101).GetControllerAssignedData()",
        "CFlightPlanControllerAssignedData(IBE3101).GetScratchPadString() -> \"GRP/S/B12\"",
        "CPlugIn.DisplayUserMessage(\"DEBUG\", \"\", \"ScratchPad: GRP/S/B12\", true, true, false, "
        "false, false)",
        "CFlightPlan(IBE3101).GetCallsign() -> \"IBE3101\"",
        "CFlightPlanData(IBE3101).GetAircraftFPType() -> \"A320\"",
        "CFlightPlanData(IBE3101).GetAircraftType() -> 'M'",
        "CFlightPlanData(IBE3101).GetTrueAirspeed() -> 450",
        "CFlightPlanData(IBE3101).GetOrigin() -> \"LEMD\"",
        "CFlightPlanData(IBE3101).GetEstimatedDepartureTime() -> \"0930\"",
        "CFlightPlanData(IBE3101).GetDestination() -> \"LEBL\"",
        "CFlightPlan(IBE3101).GetFinalAltitude() -> 35000",
        "CFlightPlanData(IBE3101).GetPlanType() -> \"I\"",
        "CFlightPlanData(IBE3101).GetRoute() -> \"PINAR1A PINAR UN870 BLV\"",
        "CFlightPlanData(IBE3101).GetSidName() -> \"PINAR1A\"",
        "CFlightPlanControllerAssignedData(IBE3101).GetSquawk() -> \"4521\"",
        "CFlightPlanData(IBE3101).GetDepartureRwy() -> \"36L\"",
        "CFlightPlan(IBE3101).GetTrackingControllerIsMe() -> false",
        "CFlightPlan(IBE3101).GetGroundState() -> \"\"",
        "CFlightPlan(IBE3101).GetClearenceFlag() -> false",
        "CPlugIn.FlightPlanSelectNext(IBE3101) -> invalid",
    };
    EXPECT_EQ(host.calls, expected);
    // The record that came through the host must equal the one built by hand from the same values.
    EXPECT_EQ(Plans(), nlohmann::json::array({ravelin::MakeFlightPlanRecord(Departure())}));
}

TEST_F(RecordFromHost, ShowsOneDebugMessagePerRecordWhateverTheScratchPad) {
    host.SetMe("LEMD_TWR");
    for (int i = 0; i < 10; ++i) AddDeparture("IBE" + std::to_string(i)).scratchPad = "";
    host.FindFlight("IBE3")->scratchPad = "NO STAND \xE9";
    // No save is called here, so Load() alone must lead to the messages, and to one pass only: a
    // second would give twenty.
    Load();
    std::vector<std::string> debug;
    for (const auto& m : host.messages) {
        if (m.handler != "DEBUG") continue;
        debug.push_back(m.text);
        EXPECT_EQ(m.sender, "");
        EXPECT_EQ(std::vector<bool>(m.flags, m.flags + 5),
                  (std::vector<bool>{true, true, false, false, false}));
    }
    std::vector<std::string> expected(10, "ScratchPad: ");
    // Index 3 is IBE3, as the flights are expected in the order they were added; its byte \xE9
    // must reach the message unchanged.
    expected[3] = "ScratchPad: NO STAND \xE9";
    EXPECT_EQ(debug, expected);
}

TEST_F(RecordFromHost, TakesTheStateOfTheFlightFromTheHost) {
    host.SetMe("LEMD_TWR");
    ravelin::sim::Flight& tracked = AddDeparture("IBE3101");
    // The tracking controller is the callsign given to SetMe, which makes the flight assumed;
    // VLG22 below is tracked by another one and must not be.
    tracked.trackedBy = "LEMD_TWR";
    tracked.cleared = true;
    tracked.groundState = "TAXI";
    AddDeparture("VLG22").trackedBy = "LECM_CTR";  // no ground state
    Load();
    nlohmann::json plans = Plans();
    // ASSERT ends the test when the count is wrong, before the lines below index plans that may
    // not exist.
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0]["assumed"], true);
    EXPECT_EQ(plans[0]["clearedFlag"], true);
    EXPECT_EQ(plans[0]["groundState"], "TAXI");
    EXPECT_EQ(plans[1]["assumed"], false);
    EXPECT_EQ(plans[1]["clearedFlag"], false);
    EXPECT_EQ(plans[1]["groundState"], "");
}

}  // namespace
