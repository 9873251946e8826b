// The flight plans file on arbitrary bytes: whatever anyone left in the file, one flight plan event
// of the client changes it (the removal of a disconnect, the removal and append of an update), with
// a flight whose scratch pad and route are arbitrary 8-bit client text.
//
// Input layout:
//   byte 0   bits 0-1  the event: 0 disconnect, 1 flight plan data update, 2 or 3 assigned data
//                      update
//            bit 2     the flight is of the airport (its origin is LEMD)
//            bits 3-4  the callsign: IBE3101, IBE310 (a prefix of the first), AEA1001, or ""
//            bits 5-6  the file: 0 the rest of the input is written to it, 1 there is none, 2 or 3
//                      it is left as the plug-in wrote it last (so that events follow each other)
//            bit 7     the kind of assigned data that changed: scratch pad or tracking
//   byte 1   n, the length of the flight's text
//   n bytes  the flight's scratch pad and route, as the client hands them out
//   the rest the bytes of the flight plans file
//
// Checked for every input: nothing reaches the client and no failure is shown. A file that holds
// what the plug-in wrote last becomes complete JSON holding its records, less those of the
// callsign, in their order, and for a flight of the airport its one fresh record at the end; any
// other file (none included) is never read and becomes the client's whole set of the airport's
// flights in the client's order, the flight's record moved to the end, or left out for a
// disconnection.

#include "exchange/exchange_paths.h"
#include "fuzz_world.h"
#include "support/oracle.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using nlohmann::json;

const char* const kCallsigns[] = {"IBE3101", "IBE310", "AEA1001", ""};

using Removal = ravelin::test::ExpectedRemoval;
std::optional<Removal> Remove(const json& document, const std::string& callsign) {
    return ravelin::test::RemoveExpected(document, callsign);
}

// A client text as it reaches the strip application: in UTF-8, a text that is not UTF-8 read in the
// client's code page (Windows-1252).
std::string Published(const std::string& text) {
    try {
        return json::parse(json(text).dump()).get<std::string>();
    } catch (const json::type_error&) {
        return ravelin::sim::Windows1252ToUtf8(text);
    }
}

bool Same(const json& a, const json& b) {
    return a.dump() == b.dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return -1;
    const unsigned op = data[0];
    const size_t textLength = std::min<size_t>(data[1], size - 2);
    // What the client hands out is a C string: it ends at the first zero byte.
    const std::string text =
        std::string(reinterpret_cast<const char*>(data + 2), textLength).c_str();
    const std::string fileBytes(reinterpret_cast<const char*>(data + 2 + textLength),
                                size - 2 - textLength);
    const unsigned event = op & 3u;
    const bool ofTheAirport = (op & 4u) != 0;
    const std::string callsign = kCallsigns[(op >> 3) & 3u];
    const unsigned fileMode = (op >> 5) & 3u;

    ravelin::fuzz::World& world = ravelin::fuzz::TheWorld();
    // What the input before left owed (a refused file is no basis) is written first.
    world.host.Timer();
    // Past the quiet period of the failure messages (each input's failure is shown again) and
    // the write window of that timer call.
    world.AdvanceSeconds(61);
    const std::string path = world.File(ravelin::kFlightPlansFileName);
    // What the file holds before the event (nullopt: no file), and whether that is what the
    // plug-in wrote last.
    const std::optional<std::string> last = ravelin::fuzz::ReadBytes(path);
    std::optional<std::string> before = last;
    if (fileMode == 0) {
        ravelin::fuzz::WriteBytes(path, fileBytes);
        before = fileBytes;
    } else if (fileMode == 1) {
        ravelin::fuzz::RemoveFile(path);
        before.reset();
    }
    const bool own = before && before == last;

    ravelin::sim::Flight& flight = world.host.AddFlight(callsign);
    flight.origin = ofTheAirport ? "LEMD" : "LEBL";
    flight.destination = "LFPG";
    flight.scratchPad = text;
    flight.route = text;
    switch (event) {
        case 0:
            world.host.FlightPlanDisconnect(callsign);
            break;
        case 1:
            world.host.FlightPlanDataUpdate(callsign);
            break;
        default:
            world.host.AssignedDataUpdate(callsign, (op & 128u) != 0
                                                        ? ravelin::sim::kDataTracking
                                                        : ravelin::sim::kDataScratchPad);
            break;
    }
    world.CheckNothingEscaped();
    const std::vector<std::string> errors = world.TakeErrors();
    const std::optional<std::string> after = ravelin::fuzz::ReadBytes(path);

    // What the file must hold now, less the fresh record: nullopt for "as it was".
    const bool updates = event != 0;
    if (!errors.empty()) ravelin::fuzz::Fail("a failure was shown: " + errors.front());
    std::optional<json> expected;
    if (!own) {
        // The whole set: the records' callsigns, in the client's order.
        json whole = json::array();
        for (const auto& f : world.host.Flights())
            if ((f->origin == "LEMD" || f->destination == "LEMD") && f->callsign != callsign)
                whole.push_back(f->callsign);
        expected = whole;
    } else if (std::optional<Removal> removal =
                   Remove(*ravelin::fuzz::FirstValue(*before), callsign);
               !removal) {
        ravelin::fuzz::Fail("the plug-in's own file is not a set of records");
    } else if (!updates || ofTheAirport || removal->removed > 0) {
        expected = removal->kept;
    }

    if (!expected) {
        if (after != before)
            ravelin::fuzz::Fail(
                "the file was touched for a flight that has no record and is not ours");
        return 0;
    }
    if (!after) ravelin::fuzz::Fail("no flight plans file was written");
    json written = ravelin::fuzz::ParseWhole(*after, "the flight plans file");
    if (!written.is_array()) ravelin::fuzz::Fail("the flight plans file is not an array");
    if (updates && ofTheAirport) {
        if (written.empty()) ravelin::fuzz::Fail("the updated flight has no record");
        const json fresh = written.back();
        written.erase(written.size() - 1);
        if (fresh.size() != 21 || fresh.value("callsign", "?") != callsign ||
            fresh.value("stand", "?") != ravelin::test::ExpectedStand(Published(text)) ||
            fresh.value("flightRoute", "?") != Published(text) ||
            fresh.value("departure", "?") != "LEMD")
            ravelin::fuzz::Fail("the fresh record is wrong: " + fresh.dump());
    }
    if (!own) {
        json callsigns = json::array();
        for (const json& record : written) callsigns.push_back(record.value("callsign", "?"));
        written = callsigns;
    }
    if (!Same(written, *expected))
        ravelin::fuzz::Fail("the records kept are\n" + written.dump() + "\nbut should be\n" +
                            expected->dump());
    return 0;
}
