// The exchange against a model: random sequences of client events (flight plan updates and
// disconnects, controller updates, renames, log-ins and disconnects, the own logoff and logon,
// displays opened and closed), clock steps and timer calls, petitions of every kind, outside
// deletion and corruption of every exchange file, and reloads of the plug-in. After every step,
// each exchange file must hold byte for byte what a small model of the protocol says, and the
// client must have been asked exactly what the model says: its flights, its ASEL aircraft, the
// actions' calls and the messages shown. The model writes the flight plans file at every event; the
// plug-in keeps the changes of events that come within its write window of the last write for the
// next timer call, so that file is compared whenever nothing waits, and after every timer call
// nothing may wait. Another program changes that file only while nothing waits (the tests of the
// flight plans file cover the rest); a file changed so is not the plug-in's, and is replaced by the
// client's whole set at the next write.
//
// The model knows the protocol and the simulated host's documented behaviours, nothing of the
// plug-in's code. A divergence is printed with the seed, the step and the difference, then the
// sequence is shrunk and printed again. Replay one sequence with RAVELIN_MODEL_SEED=<seed>;
// RAVELIN_MODEL_SEEDS (how many sequences, from RAVELIN_MODEL_FIRST_SEED) and RAVELIN_MODEL_STEPS
// (steps per sequence) make longer runs.

#include "exchange/exchange_paths.h"
#include "exchange/file_system.h"
#include "support/oracle.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using ravelin::TimePoint;

// Far above zero, so that a petition check noted as 0 at a load is long overdue and the first
// timer call after it looks for a petition.
const TimePoint kStart = 133'000'000'000'000'000;
const TimePoint kSecond = ravelin::kTicksPerSecond;
const char* const kDisplayType = "Ravelin Connector";
const char* const kFlightPlans = ravelin::kFlightPlansFileName;
const char* const kController = ravelin::kControllerFileName;
const char* const kControllersList = ravelin::kControllersListFileName;
const char* const kPetition = ravelin::kPetitionFileName;
const std::string kResponse = std::string(kPetition) + ravelin::kResponseSuffix;
// CheckFiles compares these in this order after every step, and deletions and corruptions pick
// their target from the same list.
const std::vector<std::string> kFiles = {kFlightPlans, kController, kControllersList, kPetition,
                                         kResponse};

// "IBE310" is the start of "IBE3101" on purpose: a search or removal that compares only part of a
// callsign would hit the wrong flight.
const std::vector<std::string> kFlightPool = {"IBE3101", "IBE310", "AEA1001",
                                              "VLG2202", "RYR7Q",  "DLH4AB"};
// "lemd_twr" differs from the first only in case, "_OBS" gives an empty airport, and "LE MD_DEL"
// gives LEMD once its blank is dropped (see Airport).
const std::vector<std::string> kControllerPool = {"LEMD_TWR", "LEBL_GND", "LECM_CTR", "LEMD_APP",
                                                  "lemd_twr", "_OBS",     "LE MD_DEL"};

// --- Random choices, the same on every platform -------------------------------------------------

class Rng {
public:
    explicit Rng(std::uint64_t seed) : m_engine(seed) {}
    // The engine's numbers are fixed by the C++ standard, while those of the library's
    // distributions are not, hence the plain remainder. `n` must not be 0. The slight preference
    // for small values does not matter here.
    size_t Below(size_t n) { return static_cast<size_t>(m_engine() % n); }
    bool Chance(unsigned percent) { return Below(100) < percent; }
    template <class T>
    const T& Pick(const std::vector<T>& from) {
        return from[Below(from.size())];
    }
    // Returns a copy, because callers pass a braced list: a reference into that temporary would be
    // dead by the next statement. Taking strings also lets the list be written as plain literals.
    std::string PickText(const std::vector<std::string>& from) { return Pick(from); }

private:
    std::mt19937_64 m_engine;
};

// --- Events
// ---------------------------------------------------------------------------------------

enum class Kind {
    kFlightUpdate,
    kAssignedUpdate,
    kFlightDisconnect,
    kControllerUpdate,
    kOwnRename,
    kOwnLogin,
    kControllerDisconnect,
    kOpenDisplay,
    kCloseDisplay,
    kClock,
    kTimer,
    kPetitionWritten,
    kDeleteFile,
    kCorruptFile,
    kReload,
    kLogoff,
    kLogon,
};

// One step. Events name flights and controllers from fixed pools and do nothing where their
// subject is missing, so that any subsequence of a sequence is a sequence too (for shrinking).
struct Event {
    Kind kind = Kind::kTimer;
    std::string name;      // a flight, a controller, a display type or a file
    json set;              // the fields that an update changes
    std::string text;      // a petition's bytes, or what a corruption writes
    long long number = 0;  // clock step (ms), data type, display index, cut point (per mille)
};

// Bytes as a reader can see them: printable ASCII as it is, the rest escaped.
std::string Printable(const std::string& bytes, size_t limit = 400) {
    // Line ends stay as they are so that a printed JSON file keeps its layout; the byte E9 comes
    // out as the four characters \xE9. The size added to a cut text is that of the whole, not of
    // what was left out.
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if ((c >= 0x20 && c < 0x7F) || c == '\n') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::string Describe(const Event& e) {
    // Patches hold bytes that are not UTF-8, on which a plain dump would throw; here they are
    // replaced, since the text is only for reading.
    const std::string set = Printable(e.set.dump(-1, ' ', false, json::error_handler_t::replace));
    switch (e.kind) {
        case Kind::kFlightUpdate:
            return "flight plan update " + e.name + " " + set;
        case Kind::kAssignedUpdate:
            return "assigned data update " + e.name + " type " + std::to_string(e.number) + " " +
                   set;
        case Kind::kFlightDisconnect:
            return "flight plan disconnect " + e.name;
        case Kind::kControllerUpdate:
            return "controller update \"" + e.name + "\" " + set;
        case Kind::kOwnRename:
            return "own controller renamed to \"" + e.name + "\"";
        case Kind::kOwnLogin:
            return "own controller logs in as \"" + e.name + "\"";
        case Kind::kControllerDisconnect:
            return "controller disconnect \"" + e.name + "\"";
        case Kind::kOpenDisplay:
            return "open display \"" + e.name + "\"";
        case Kind::kCloseDisplay:
            return "close display " + std::to_string(e.number);
        case Kind::kClock:
            return "clock " + std::string(e.number >= 0 ? "+" : "") + std::to_string(e.number) +
                   " ms";
        case Kind::kTimer:
            return "timer";
        case Kind::kPetitionWritten:
            return "petition " + Printable(e.text);
        case Kind::kDeleteFile:
            return "outside deletion of " + e.name;
        case Kind::kCorruptFile:
            // The same test as in Corrupted(): an empty text with a number above 0 is a cut, an
            // empty text with 0 an emptied file. The two places must agree, or the report
            // describes something that did not happen.
            if (e.text.empty() && e.number > 0)
                return "outside corruption of " + e.name + ": cut at " + std::to_string(e.number) +
                       "/1000";
            return "outside corruption of " + e.name + ": " + Printable(e.text);
        case Kind::kReload:
            return "plug-in unloaded and loaded again";
        case Kind::kLogoff:
            return "the own connection ends";
        case Kind::kLogon:
            return "the own connection is made again";
    }
    return "?";
}

// Outside corruptions that are worked out from the file's content when they happen.
const char* const kAsObject = "<as object>";
// The three markers travel in Event::text in place of bytes, because the file's content is not
// known when the sequence is generated. Corrupted() compares against them and builds the bytes at
// that moment; a marker it did not know would be written out literally.
const char* const kWithTrailingText = "<with trailing text>";
const char* const kWithByteOrderMark = "<with byte-order mark>";

// Draws one to three fields, and a field drawn twice keeps its last value. The names must be those
// that ApplyFlight knows: a misspelt one would be ignored on both sides alike, and the run would
// pass without testing it.
json FlightPatch(Rng& r) {
    json set = json::object();
    const size_t fields = 1 + r.Below(3);
    for (size_t i = 0; i < fields; ++i) {
        // Seventeen numbers for fourteen choices: origin, destination and scratch pad take two
        // each, as they decide whether a flight is published and what its stand is.
        switch (r.Below(17)) {
            case 0:
            case 1:
                set["origin"] = r.PickText({"LEMD", "LEMD", "LEBL", "EGLL", "lemd", "LEMDX", ""});
                break;
            case 2:
            case 3:
                // "LEMD " with its blank is not the airport LEMD: OfTheAirport compares the texts
                // exactly.
                set["destination"] = r.PickText({"LEMD", "LEBL", "LFPG", "", "LEMD ", "LEBL"});
                break;
            case 4:
                // The route covers bytes that are not UTF-8, control characters and a text of 3000
                // characters, each of which must come through the file's encoding as Utf8 and Dump
                // say.
                set["route"] = r.PickText({"PINAR1A PINAR UN864", "DCT", "caf\xE9 route",
                                           "ctl\x01\x1F\x7F", std::string(3000, 'R')});
                break;
            case 5:
            case 6:
                // The literal is split before the B because a hexadecimal escape takes every hex
                // digit that follows, and B is one.
                set["scratchPad"] = r.PickText({"", "GRP/S/T4S12 NOTAMS", "grp/s/b12", "GRP/S/12-A",
                                                "GRP/S/ x GRP/S/C3",
                                                "caf\xE9 GRP/S/\xE9"
                                                "B",
                                                "PUSH", "\t"});
                break;
            case 7:
                set["eobt"] = r.PickText({"0930", "", "12ab", " -5", "+7", "99999999999", "\t42"});
                break;
            case 8:
                // Kept as a number, since a single byte such as E9 is no valid JSON text;
                // ApplyFlight turns it back into a char.
                set["aircraftType"] = r.Pick(std::vector<int>{'M', 'L', 'H', 'J', 0, 0xE9});
                break;
            case 9:
                set["finalAltitude"] = r.Pick(std::vector<int>{36000, 100, -500, 0, INT_MIN});
                break;
            case 10:
                set["trueAirspeed"] = r.Pick(std::vector<int>{450, 0, -1, INT_MAX});
                break;
            case 11:
                set["squawk"] = r.PickText({"4721", "", "7700"});
                set["sid"] = r.PickText({"PINAR1A", "",
                                         "\xC3\x91"
                                         "AS1A"});
                break;
            case 12:
                set["departureRwy"] = r.PickText({"36L", "14R", ""});
                set["planType"] = r.PickText({"I", "V", ""});
                set["aircraftFPType"] = r.PickText({"A320", "B738", "\xE9"});
                break;
            case 13:
                // Null stands for a flight without any ground state and "" for one whose state is
                // empty; the published record shows both as "".
                set["groundState"] =
                    r.Chance(30) ? json(nullptr) : json(r.PickText({"PUSH", "TAXI", "XYZ", ""}));
                break;
            case 14:
                set["cleared"] = r.Chance(50);
                break;
            case 15:
                set["trackedBy"] = r.PickText({"", "LEMD_TWR", "LECM_CTR", "LEBL_GND"});
                break;
            default:
                set["handoffTo"] = r.PickText({"", "LEMD_TWR", "LECM_CTR", "LEBL_GND"});
                break;
        }
    }
    return set;
}

json ControllerPatch(Rng& r) {
    // Each field is drawn on its own, so the patch may be empty; the update is then reported all
    // the same, with nothing changed.
    json set = json::object();
    if (r.Chance(50)) set["positionId"] = r.PickText({"TWR", "GND", "", "\xE9"});
    if (r.Chance(50)) set["rating"] = r.Pick(std::vector<int>{3, 5, -1});
    if (r.Chance(50)) set["facility"] = r.Pick(std::vector<int>{4, 5, 6});
    // Infinity and NaN have no form in JSON: the library writes them as null, and the controllers
    // list is expected to hold just that.
    if (r.Chance(50))
        set["frequency"] =
            r.Pick(std::vector<double>{118.155, 121.0, 0.0, std::numeric_limits<double>::infinity(),
                                       std::numeric_limits<double>::quiet_NaN()});
    return set;
}

std::string PetitionText(Rng& r) {
    // Three numbers in fourteen give a petition that is empty, malformed or has no usable action,
    // all of which get no response at all. The rest build an object whose faults lie in its action
    // or its parameters.
    switch (r.Below(14)) {
        case 0:
            return "";
        case 1:
            return r.PickText({"not json", "{\"action\": \"assume\"", "[]", "\"assume\"", "null",
                               "{\"action\": \"assume\xFF\"}"});
        case 2:
            return r.PickText({R"({"action": 7, "parameters": {"callsign": "IBE3101"}})",
                               R"({"action": null})", R"({"parameters": {"callsign": "IBE3101"}})",
                               R"({"action": ""})"});
        default:
            break;
    }
    json petition = json::object();
    // The known actions but for accept stand twice to come up more often. "Assume", "assume " and
    // "despegar" must be answered as unknown: neither case nor blanks are forgiven.
    petition["action"] =
        r.PickText({"assume", "assume", "release", "release", "accept", "handoff", "handoff",
                    "set_cleared_flag", "set_cleared_flag", "set_ground_status",
                    "set_ground_status", "Assume", "assume ", "despegar"});
    switch (r.Below(12)) {
        case 0:
            break;  // no parameters
        case 1:
            // Parameters that are null, a list, a text or a number, for which the answer names the
            // type found.
            petition["parameters"] =
                r.Pick(std::vector<json>{nullptr, json::array({"IBE3101"}), "IBE3101", 5});
            break;
        default: {
            json p = json::object();
            if (!r.Chance(8)) {
                std::string callsign = r.Pick(kFlightPool);
                switch (r.Below(10)) {
                    case 0:
                        callsign = " " + callsign;
                        break;
                    case 1:
                        // Blanks at the end are trimmed before the search for control characters,
                        // so this one passes it; release then finds the flight, while assume looks
                        // for the untrimmed text.
                        callsign += "\t\r\n";
                        break;
                    case 2:
                        // The length 8 keeps the zero byte inside the third choice: without it the
                        // string would end after IBE310 and name another flight of the pool. The
                        // literal is split because a 1 right after \0 would be read as part of the
                        // octal escape.
                        callsign = r.PickText({"AEA999", "ibe3101", " \t ",
                                               std::string("IBE310\0"
                                                           "1",
                                                           8),
                                               "\xC3\x91"
                                               "AS"});
                        break;
                    default:
                        break;
                }
                p["callsign"] = callsign;
                // Replaces the text by a value of another type now and then, to reach the answer
                // about a wrong type.
                if (r.Chance(4)) p["callsign"] = r.Pick(std::vector<json>{3101, nullptr, true});
            }
            if (r.Chance(80))
                p["controller"] =
                    r.PickText({"LECM_CTR", "LEMD_APP", "LEBL_GND", "LEMD_TWR", "XXXX_CTR", ""});
            if (r.Chance(4)) p["controller"] = 7;
            if (r.Chance(85))
                p["status"] = r.PickText(
                    {"PUSH", "TAXI", "ST-UP", "DEPA", "NSTS", "STUP", "HOLD", "", "XYZ"});
            if (r.Chance(4)) p["status"] = json::array();
            if (r.Chance(10)) p["extra"] = "ignored";
            petition["parameters"] = p;
            break;
        }
    }
    // Written on one line or indented by two, since the layout must make no difference to the
    // reader.
    std::string text = petition.dump(r.Chance(50) ? -1 : 2);
    if (r.Chance(5)) text = "\xEF\xBB\xBF" + text;
    // FirstValue stops after the first whole value, so a petition with text behind it is still
    // carried out.
    if (r.Chance(5)) text += " and then some text";
    return text;
}

// The sequence depends on the seed and the step count alone, and a longer one begins with the
// shorter one. Every draw counts: adding, removing or moving one changes what each seed plays from
// there on, so a seed noted earlier then stands for another sequence.
std::vector<Event> Generate(std::uint64_t seed, size_t steps) {
    Rng r(seed);
    std::vector<Event> events;
    events.reserve(steps);
    while (events.size() < steps) {
        Event e;
        // The limits below are running totals of the shares in percent: timer 20, clock 12, flight
        // updates 18, assigned data 8, and so on down to 1 for a reload. Changing one share means
        // moving every limit after it.
        const size_t roll = r.Below(100);
        if (roll < 20) {
            e.kind = Kind::kTimer;
        } else if (roll < 32) {
            e.kind = Kind::kClock;
            // The steps lie on both sides of the plug-in's intervals: 500 ms is too soon for
            // another petition check and 999 is enough, 5000 makes the controllers list due, 61000
            // passes a minute. The two negative ones set the clock back.
            e.number = r.Pick(std::vector<long long>{0, 1, 500, 999, 1000, 1000, 1000, 1000, 2500,
                                                     5000, 61000, -1000, -3600000});
        } else if (roll < 50) {
            e.kind = Kind::kFlightUpdate;
            e.name = r.Pick(kFlightPool);
            e.set = FlightPatch(r);
        } else if (roll < 58) {
            e.kind = Kind::kAssignedUpdate;
            e.name = r.Pick(kFlightPool);
            e.set = r.Chance(50) ? FlightPatch(r) : json::object();
            // The model treats all types alike: whichever number comes with the update, the
            // flight's record must be brought up to date.
            e.number = r.Pick(std::vector<long long>{1, 4, 5, 6, 10, 11, 99, -1});
        } else if (roll < 63) {
            e.kind = Kind::kFlightDisconnect;
            e.name = r.Pick(kFlightPool);
        } else if (roll < 75) {
            e.kind = Kind::kPetitionWritten;
            e.text = PetitionText(r);
        } else if (roll < 79) {
            e.kind = Kind::kControllerUpdate;
            e.name = r.Pick(kControllerPool);
            e.set = ControllerPatch(r);
        } else if (roll < 81) {
            e.kind = Kind::kOwnRename;
            e.name = r.Pick(kControllerPool);
        } else if (roll < 83) {
            // Half of these are log-ins, a quarter logoffs and a quarter logons. The name is drawn
            // for all three, though only the log-in uses it.
            e.kind = r.Chance(50) ? Kind::kOwnLogin : r.Chance(50) ? Kind::kLogoff : Kind::kLogon;
            e.name = r.Pick(kControllerPool);
        } else if (roll < 86) {
            e.kind = Kind::kControllerDisconnect;
            e.name = r.Pick(kControllerPool);
        } else if (roll < 88) {
            e.kind = Kind::kOpenDisplay;
            e.name = r.Chance(80) ? kDisplayType : r.PickText({"ravelin connector", "Radar"});
        } else if (roll < 90) {
            e.kind = Kind::kCloseDisplay;
            e.number = static_cast<long long>(r.Below(3));
        } else if (roll < 93) {
            e.kind = Kind::kDeleteFile;
            e.name = r.Chance(50) ? std::string(kFlightPlans) : r.Pick(kFiles);
        } else if (roll < 99) {
            e.kind = Kind::kCorruptFile;
            e.name = r.Chance(70) ? std::string(kFlightPlans) : r.Pick(kFiles);
            if (r.Chance(30)) {
                // From 1 to 999 and never 0, because 0 together with an empty text means an
                // emptied file.
                e.number = 1 + static_cast<long long>(r.Below(999));
            } else {
                e.text = r.PickText({"", "null", "[]", "{}", "\"text\"", "5", "[1]",
                                     R"([{"callsign": 7}])", R"([{"x": 1}])", "garbage\xFF",
                                     kAsObject, kWithTrailingText, kWithByteOrderMark});
            }
        } else {
            e.kind = Kind::kReload;
        }
        events.push_back(std::move(e));
    }
    return events;
}

// --- The model
// ------------------------------------------------------------------------------------

// atoi, held at the limits of int as the Windows runtime holds it.
int Eobt(const std::string& text) {
    // Leading blanks and a sign are accepted and reading stops at the first other character:
    // "12ab" gives 12, " -5" gives -5 and "" gives 0. "99999999999" fits a long long and is then
    // held at INT_MAX.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Drops every blank and then cuts at the first underscore: "LE MD_DEL" becomes "LEMD" and "_OBS"
// becomes "". Without an underscore find gives npos and the whole text stays.
std::string Airport(const std::string& callsign) {
    std::string code;
    for (char c : callsign)
        if (c != ' ' && !(c >= '\t' && c <= '\r')) code += c;
    return code.substr(0, code.find('_'));
}

// Cuts blanks at both ends only, so one inside stays. A text of nothing but blanks has no first
// character to keep and gives "".
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What the client hands on of a text passed to it: a C string.
std::string CText(const std::string& text) {
    return std::string(text.c_str());
}

// A text as the plug-in's write puts it on disk.
std::string OnDisk(std::string text) {
#if defined(_WIN32)
    // The search goes on two characters later, past the line end just written; one less and it
    // would find the same "\n" again without end.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\r\n");
#endif
    return text;
}

// A client text as the files hold it: in UTF-8, a text that is not UTF-8 read in Windows-1252.
std::string Utf8(const std::string& text) {
    // The strict dump serves as the test for UTF-8: it throws a type_error at the first invalid
    // byte. The whole text is then read as Windows-1252, so even a valid multi-byte character
    // beside a bad byte is converted byte by byte.
    try {
        json(text).dump();
        return text;
    } catch (const json::type_error&) {
        return ravelin::sim::Windows1252ToUtf8(text);
    }
}

std::string Dump(const json& document) {
    // Replacement matters for the one text that does not pass through Utf8, the single character
    // of turbType: the byte E9 would otherwise make the dump throw.
    return document.dump(4, ' ', false, json::error_handler_t::replace);
}

std::optional<json> FirstValue(const std::string& text) {
    // Reading from a stream takes one value and ignores what follows it, unlike json::parse, which
    // refuses trailing text. An empty text or a broken value gives nullopt.
    std::istringstream in(text);
    json value;
    try {
        in >> value;
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return value;
}

// Play applies the same patch to the host's flight and to the model's, so both worlds change alike
// before the event is reported. Fields that the patch does not name keep their value.
void ApplyFlight(ravelin::sim::Flight& f, const json& set) {
    for (const auto& [key, v] : set.items()) {
        if (key == "origin") f.origin = v.get<std::string>();
        if (key == "destination") f.destination = v.get<std::string>();
        if (key == "route") f.route = v.get<std::string>();
        if (key == "scratchPad") f.scratchPad = v.get<std::string>();
        if (key == "eobt") f.eobt = v.get<std::string>();
        if (key == "aircraftType") f.aircraftType = static_cast<char>(v.get<int>());
        if (key == "finalAltitude") f.finalAltitude = v.get<int>();
        if (key == "trueAirspeed") f.trueAirspeed = v.get<int>();
        if (key == "squawk") f.squawk = v.get<std::string>();
        if (key == "sid") f.sid = v.get<std::string>();
        if (key == "departureRwy") f.departureRwy = v.get<std::string>();
        if (key == "planType") f.planType = v.get<std::string>();
        if (key == "aircraftFPType") f.aircraftFPType = v.get<std::string>();
        if (key == "groundState")
            f.groundState =
                v.is_null() ? std::nullopt : std::optional<std::string>(v.get<std::string>());
        if (key == "cleared") f.cleared = v.get<bool>();
        if (key == "trackedBy") f.trackedBy = v.get<std::string>();
        if (key == "handoffTo") f.handoffTo = v.get<std::string>();
    }
}

void ApplyController(ravelin::sim::Controller& c, const json& set) {
    for (const auto& [key, v] : set.items()) {
        if (key == "positionId") c.positionId = v.get<std::string>();
        if (key == "rating") c.rating = v.get<int>();
        if (key == "facility") c.facility = v.get<int>();
        if (key == "frequency") c.frequency = v.get<double>();
    }
}

// What the client and the exchange files must be, and what one step must have shown and asked.
class Model {
public:
    // The client's world, kept by the client's documented behaviours.
    ravelin::sim::ClientBehaviour client;
    // Kept in the host's order, because Check compares the two lists by index and the published
    // records follow it.
    std::vector<ravelin::sim::Flight> flights;
    std::vector<ravelin::sim::Controller> controllers;
    // Stays set while the client is logged off; only the disconnect of the own controller clears
    // it. Since a logoff needs an own controller, and its disconnect is skipped while logged off,
    // an empty `me` means that the client is connected.
    std::optional<std::string> me;
    // Open displays by number, oldest first. `held` is the newest one opened until that very one
    // closes, and set_cleared_flag needs it. Numbers are never used twice, so a closed display
    // cannot be taken for a later one.
    std::vector<int> displays;
    std::optional<int> held;
    int nextDisplay = 0;
    std::string asel;

    // Whether the client is connected; the plug-in sees a change of it at its next timer call.
    bool connected = true;
    bool pluginConnected = true;
    // Whether the plug-in publishes: only while the client is connected (it holds the exchange
    // directory's lock, which no other instance takes here).
    bool publishes = false;

    // The plug-in.
    bool loaded = false;
    std::string myCallsign;
    std::string icao;
    TimePoint lastPetitionCheck = 0;
    TimePoint lastControllersListSave = 0;

    // Each exchange file's bytes; nullopt: no file.
    std::map<std::string, std::optional<std::string>> files;
    // The flight plans file's document as the model last wrote it; none once the file was changed
    // otherwise, when the file is not the plug-in's.
    std::optional<json> plansWritten;

    // The files whose content was last put there from outside, byte for byte; the plug-in writes
    // the others in text mode (CR LF on Windows).
    std::set<std::string> fromOutside;

    void Written(const std::string& name, std::string bytes) {
        // Every way of changing the flight plans file first forgets the document; only WritePlans
        // puts it back. A new path that skipped this would have later events edit records that are
        // no longer in the file.
        if (name == kFlightPlans) plansWritten.reset();
        fromOutside.erase(name);
        files[name] = std::move(bytes);
    }
    void WritePlans(json plans) {
        // Written() clears plansWritten, so the document is stored after it, and the dump is made
        // before the document is moved away. Neither step can change places.
        Written(kFlightPlans, Dump(plans));
        plansWritten = std::move(plans);
    }
    void SetFile(const std::string& name, std::optional<std::string> bytes) {
        // The same bytes again leave the file the plug-in's.
        const std::optional<std::string>& old = files[name];
        // Compares bytes as they lie on disk: the model keeps the plug-in's own texts with plain
        // line ends, so they are converted first, while bytes from outside are taken as they are.
        // It must run before `files` changes, as `old` refers to the entry itself.
        const bool same =
            bytes && old && *bytes == (fromOutside.count(name) != 0 ? *old : OnDisk(*old));
        if (name == kFlightPlans && !same) plansWritten.reset();
        // Recorded even when the bytes are the same, for they now have their final form and
        // CheckFiles must not convert their line ends once more.
        fromOutside.insert(name);
        files[name] = std::move(bytes);
    }

    // What the current step shows and asks.
    std::vector<std::string> messages;
    std::vector<std::string> calls;
    int failures = 0;

    TimePoint now = kStart;

    Model() {
        // Every name gets an entry, because CheckFiles reads the map with at(), which throws on a
        // missing one.
        for (const std::string& name : kFiles) files[name] = std::nullopt;
    }

    // The pointer leads into the vector and holds only until a flight is added or erased;
    // `reports` and `actedOn` therefore keep callsigns and look the flight up again. The
    // comparison is exact, case included.
    ravelin::sim::Flight* Flight(const std::string& callsign) {
        for (auto& f : flights)
            if (f.callsign == callsign) return &f;
        return nullptr;
    }
    ravelin::sim::Controller* Controller(const std::string& callsign) {
        for (auto& c : controllers)
            if (c.callsign == callsign) return &c;
        return nullptr;
    }
    bool IsMe(const std::string& callsign) const {
        // An empty callsign is never the own one: without this an untracked flight would count as
        // assumed while the own callsign is empty.
        return me.has_value() && !callsign.empty() && callsign == *me;
    }

    void Show(const std::string& handler, const std::string& sender, const std::string& text) {
        // Check builds its lines from the host's messages in this same form; the two must change
        // together.
        messages.push_back("[" + handler + "] " + (sender.empty() ? "" : sender + ": ") + text);
    }

    // --- The plug-in's side ----------------------------------------------------------------

    void Load() {
        loaded = true;
        pluginConnected = connected;
        // The list has just been written at the load, so the timer leaves it for 5 seconds; the
        // petition check starts at 0 and is due at the first timer call.
        lastControllersListSave = now;
        lastPetitionCheck = 0;
        myCallsign = me.value_or("");
        icao = Airport(myCallsign);
        Show("Ravelin", "", "Filtrando FPLs para aeropuerto: " + icao);
        // Set before the three saves, each of which returns at once while the plug-in does not
        // publish. Loaded while logged off, the plug-in thus shows its greeting and writes
        // nothing.
        publishes = connected;
        SaveControllerInfo();
        SaveAllFlightPlans();
        SaveControllersList();
        Drain();
    }

    void Unload() {
        displays.clear();
        held.reset();
        loaded = false;
        // A plug-in that was not publishing has no files of its own to delete and must leave alone
        // whatever lies there. The petition and its response are left in either case.
        if (!publishes) return;
        publishes = false;
        WithdrawPlans();
        SetFile(kController, std::nullopt);
        SetFile(kControllersList, std::nullopt);
    }

    json Record(const ravelin::sim::Flight& f) {
        // Building a record shows a message, so each call counts: the model has to build exactly
        // the records that the plug-in builds, in the same order, or the comparison of messages
        // fails even where the files agree.
        Show("DEBUG", "", "ScratchPad: " + f.scratchPad);
        json r;
        r["callsign"] = Utf8(f.callsign);
        r["aircraftType"] = Utf8(f.aircraftFPType);
        // Taken as the raw byte, not through Utf8, so a type of 0 is a text holding one zero byte
        // and E9 ends up as the replacement character.
        r["turbType"] = std::string(1, f.aircraftType);
        r["speed"] = f.trueAirspeed;
        r["departure"] = Utf8(f.origin);
        r["eobt"] = Eobt(f.eobt);
        r["arrival"] = Utf8(f.destination);
        r["cruiseLevel"] = std::to_string(f.finalAltitude);
        r["flightRules"] = Utf8(f.planType);
        r["flightRoute"] = Utf8(f.route);
        r["sid"] = Utf8(f.sid);
        r["stand"] = ravelin::test::ExpectedStand(Utf8(f.scratchPad));
        r["sqk"] = Utf8(f.squawk);
        r["horaPm"] = 0;
        r["horaRodaje"] = 0;
        r["horaDespegue"] = 0;
        r["ctot"] = 0;
        r["pistaSalida"] = Utf8(f.departureRwy);
        r["assumed"] = IsMe(f.trackedBy);
        r["groundState"] = Utf8(f.groundState.value_or(""));
        r["clearedFlag"] = f.cleared;
        return r;
    }

    bool OfTheAirport(const ravelin::sim::Flight& f) const {
        // With an empty airport, as after "_OBS" or without an own controller, this holds for
        // flights whose origin or destination is empty too.
        return f.origin == icao || f.destination == icao;
    }

    void SaveControllerInfo() {
        if (!publishes) return;
        const ravelin::sim::Controller* own = me ? Controller(*me) : nullptr;
        // Without an own controller nothing is written, and a file that is already there stays as
        // it is.
        if (own == nullptr) return;
        Written(kController,
                Dump({{"callsign", Utf8(own->callsign)}, {"id", Utf8(own->positionId)}}));
    }

    void SaveControllersList() {
        if (!publishes) return;
        // Lists every controller, the own one included. A client without controllers gives an
        // empty list, not a missing file.
        json list = json::array();
        for (const auto& c : controllers)
            list.push_back({{"callsign", Utf8(c.callsign)},
                            {"facility", c.facility},
                            {"frequency", c.frequency},
                            {"isMe", me.has_value() && c.callsign == *me},
                            {"positionId", Utf8(c.positionId)},
                            {"rating", c.rating}});
        Written(kControllersList, Dump(list));
    }

    void SaveAllFlightPlans() {
        if (!publishes) return;
        json plans = json::array();
        for (const auto& f : flights)
            if (OfTheAirport(f)) plans.push_back(Record(f));
        WritePlans(std::move(plans));
    }

    // The records of the file as the model wrote it, without those of the callsign.
    using Removal = ravelin::test::ExpectedRemoval;
    // Needs plansWritten to be set, which both callers check first. The callsign is converted
    // because the records hold it in UTF-8. The result carries the records kept and the number
    // taken out.
    Removal Remove(const std::string& callsign) {
        return *ravelin::test::RemoveExpected(*plansWritten, Utf8(callsign));
    }

    // A file that is not the plug-in's is replaced by the whole set, as a full rewrite and then
    // the event leave it.
    void FlightPlanUpdated(const ravelin::sim::Flight& f) {
        if (!publishes) return;
        const bool ours = OfTheAirport(f);
        if (!plansWritten) {
            json plans = json::array();
            // Collects the records of the event's flight, to put them behind all others. The loop
            // still builds every record in the client's order, so the messages come in that order.
            // When the flight is not of the airport, `last` stays null and iterating over it does
            // nothing.
            json last;
            for (const auto& other : flights)
                if (OfTheAirport(other))
                    (other.callsign == f.callsign ? last : plans).push_back(Record(other));
            for (json& record : last) plans.push_back(std::move(record));
            WritePlans(std::move(plans));
            return;
        }
        Removal removal = Remove(f.callsign);
        // A flight that is not of the airport and not in the file changes nothing: no write and no
        // message. If it was in the file, its old record goes and no new one comes.
        if (!ours && removal.removed == 0) return;
        // An updated flight always moves to the end: from A, B, C an update of A leaves B, C, A.
        if (ours) removal.kept.push_back(Record(f));
        WritePlans(std::move(removal.kept));
    }

    void FlightPlanDisconnected(const std::string& callsign) {
        if (!publishes) return;
        // Step takes the flight out of `flights` before this call, so the whole set written here
        // no longer holds it.
        if (!plansWritten) {
            SaveAllFlightPlans();
            return;
        }
        WritePlans(Remove(callsign).kept);
    }

    // The own logoff, the unload: the file goes.
    void WithdrawPlans() { SetFile(kFlightPlans, std::nullopt); }

    void OwnControllerUpdated(const std::string& callsign) {
        // The airport is changed before anything is saved, since it decides which flights are
        // written. A rename from LEMD_TWR to LEBL_GND therefore replaces the whole set, and the
        // message names LEBL.
        myCallsign = callsign;
        icao = Airport(callsign);
        // The own logon takes the publisher's role at once; the update then writes every file.
        if (connected) publishes = true;
        if (!publishes) return;
        SaveControllerInfo();
        SaveAllFlightPlans();
        SaveControllersList();
        Show("Ravelin", "UPDATE", "Actualizando FLPs para: " + icao);
    }

    void ControllerDisconnected(const std::string& callsign) {
        if (!publishes) return;
        // Compared with the callsign that the plug-in last knew, not with `me`, which Step has
        // already cleared. Both withdrawn files go, while the list is rewritten without the
        // controller. The airport is kept, so the next flight event writes the whole set for it
        // again.
        if (!myCallsign.empty() && callsign == myCallsign) {
            SetFile(kController, std::nullopt);
            WithdrawPlans();
        }
        SaveControllersList();
    }

    static bool Due(TimePoint at, TimePoint last, TimePoint interval) {
        // A negative difference means that the clock was set back, and counts as due; otherwise a
        // step back of an hour would keep petitions waiting for that hour.
        return at - last < 0 || at - last >= interval;
    }

    void Timer() {
        // The own logoff, which the client does not report: the plug-in stops publishing and
        // every file goes; connected again, it publishes every file whole.
        pluginConnected = connected;
        // Tells the two changes apart by comparing what the plug-in does with what the client is.
        // An own logon event may already have set `publishes`; then neither branch runs and the
        // files are not written a second time.
        if (publishes && !connected) {
            SetFile(kController, std::nullopt);
            WithdrawPlans();
            SetFile(kControllersList, std::nullopt);
            publishes = false;
        } else if (!publishes && connected) {
            publishes = true;
            SaveControllerInfo();
            SaveAllFlightPlans();
            SaveControllersList();
        }
        if (!publishes) {
            // The reports are used up here as well, but write nothing, since FlightPlanUpdated
            // returns at once while the plug-in does not publish.
            Drain();
            return;
        }
        // Due after 900 ms and not a full second, so a timer call that comes slightly early still
        // counts: after 500 ms no check is made, after 999 ms one is.
        if (Due(now, lastPetitionCheck, kSecond - kSecond / 10)) {
            PollPetition();
            lastPetitionCheck = now;
        }
        // Updates of other controllers write nothing themselves; this is where their changes reach
        // the list, up to 5 seconds late or at the first timer call after that.
        if (Due(now, lastControllersListSave, 5 * kSecond)) {
            SaveControllersList();
            lastControllersListSave = now;
        }
        Drain();
    }

    void PollPetition() {
        std::optional<std::string> petition = files[kPetition];
        if (!petition) return;
        // The petition is deleted before it is looked at, so a malformed one is used up too and is
        // not read again at every timer call.
        SetFile(kPetition, std::nullopt);
        const std::optional<json> document = FirstValue(*petition);
        // From here to the empty action nothing is answered: a petition without a usable action
        // leaves the last response as it was.
        if (!document || !document->is_object()) return;
        if (document->contains("action") && !(*document)["action"].is_string()) return;
        const std::string action = document->value("action", std::string());
        if (action.empty()) return;
        actedOn.reset();
        // The default of an empty object stands in only for missing parameters. Parameters of null
        // or of another type pass through, and Perform answers with the type it found.
        const json result = Perform(action, document->value("parameters", json::object()));
        // The flight that an action found is written before the response, as the client then
        // reports it.
        if (actedOn)
            if (const ravelin::sim::Flight* f = Flight(*actedOn)) FlightPlanUpdated(*f);
        Written(kResponse, Dump(result));
    }

    // --- The client's side of the actions --------------------------------------------------------

    std::optional<std::string> actedOn;

    ravelin::sim::Flight* Select(const std::string& callsign) {
        ravelin::sim::Flight* f = Flight(CText(callsign));
        // Noted for every flight found, even when the action then fails, so the flight's record is
        // written again in that case too.
        if (f != nullptr) actedOn = f->callsign;
        calls.push_back("CPlugIn.FlightPlanSelect(\"" + CText(callsign) + "\") -> " +
                        (f ? f->callsign : "invalid"));
        return f;
    }

    std::vector<std::pair<std::string, int>> reports;

    void Report(const ravelin::sim::Flight& f, int type) {
        if (type == ravelin::sim::kDataTracking &&
            client.trackingReports == ravelin::sim::ClientBehaviour::TrackingReports::kNone)
            return;
        // From inside the call: the plug-in writes the flight at the action's end instead.
        if (client.reports == ravelin::sim::ClientBehaviour::Reports::kWithinCall) return;
        reports.emplace_back(f.callsign, type);
    }

    // The client tells the plug-in what its own calls changed, once the callback has returned.
    void Drain() {
        // One write for each report: a change that the client reports twice moves the flight to
        // the end twice and shows its scratch pad twice. A flight gone in the meantime is passed
        // over.
        for (size_t i = 0; i < reports.size(); ++i)
            if (const ravelin::sim::Flight* f = Flight(reports[i].first)) FlightPlanUpdated(*f);
        reports.clear();
    }

    static std::string Answer(bool b) { return b ? "true" : "false"; }

    // A control character inside any text parameter refuses the petition before its action.
    static std::optional<json> ControlCharacterRefusal(const std::string& action, const json& p) {
        if (!p.is_object()) return std::nullopt;
        for (const auto& [key, value] : p.items()) {
            // Other types are left for the checks in Perform. Each text is trimmed first, so a
            // callsign ending in a tab and a line end passes, while a zero byte inside one is
            // refused.
            if (!value.is_string()) continue;
            for (const char c : Trimmed(value.get<std::string>()))
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return json{
                        {"action", action},
                        {"error", "the parameter \"" + key + "\" holds a control character"}};
        }
        return std::nullopt;
    }

    json Perform(const std::string& action, const json& p) {
        // Comes before the check of the action's name, so an unknown action with a control
        // character in a parameter gets this answer and not the one about the name.
        if (std::optional<json> refusal = ControlCharacterRefusal(action, p)) return *refusal;
        const std::vector<std::string> known = {"assume",  "release",          "accept",
                                                "handoff", "set_cleared_flag", "set_ground_status"};
        if (std::find(known.begin(), known.end(), action) == known.end())
            return {{"action", action}, {"error", "Acci\xC3\xB3n no reconocida"}};

        // The order matters when several parameters have a wrong type: the first in this list is
        // the one answered for.
        std::vector<std::string> keys = {"callsign"};
        if (action == "handoff") keys.push_back("controller");
        if (action == "set_ground_status") keys.push_back("status");
        // The answers for wrong types repeat the JSON library's messages word for word, as the
        // response file is compared byte for byte; a library release that words them differently
        // would need a change here.
        if (!p.is_object())
            return {{"action", action},
                    {"error", std::string("[json.exception.type_error.306] cannot use value() "
                                          "with ") +
                                  p.type_name()}};
        std::vector<std::string> values;
        for (const std::string& key : keys) {
            // A missing parameter counts as an empty text. An empty callsign is still looked up in
            // the client, and the question appears among the calls.
            if (!p.contains(key)) {
                values.emplace_back();
            } else if (!p[key].is_string()) {
                return {{"action", action},
                        {"error", std::string("[json.exception.type_error.302] type must be "
                                              "string, but is ") +
                                      p[key].type_name()}};
            } else {
                values.push_back(p[key].get<std::string>());
            }
        }

        if (action == "assume") {
            ravelin::sim::Flight* f = Select(values[0]);
            bool ok = false;
            if (f != nullptr) {
                // Tracking starts on a flight that nobody tracks and succeeds again on one's own.
                // Without an own controller it always fails, as there is nobody to track it.
                ok = me.has_value() && (f->trackedBy.empty() || IsMe(f->trackedBy));
                if (ok) {
                    f->trackedBy = *me;
                    Report(*f, ravelin::sim::kDataTracking);
                }
                calls.push_back("CFlightPlan(" + f->callsign + ").StartTracking() -> " +
                                Answer(ok));
            }
            return {{"callsign", values[0]}, {"success", ok}};
        }
        if (action == "release") {
            // Only release trims the callsign, and it answers with the trimmed text. " IBE3101" is
            // thus found here, while the other actions ask the client with the blank in place and
            // find nothing.
            const std::string callsign = Trimmed(values[0]);
            ravelin::sim::Flight* f = Select(callsign);
            bool ok = false;
            if (f != nullptr) {
                ok = IsMe(f->trackedBy);
                if (ok) {
                    f->trackedBy.clear();
                    Report(*f, ravelin::sim::kDataTracking);
                }
                calls.push_back("CFlightPlan(" + f->callsign + ").EndTracking() -> " + Answer(ok));
            }
            return {{"callsign", callsign}, {"success", ok}};
        }
        if (action == "accept") {
            ravelin::sim::Flight* f = Select(values[0]);
            if (f != nullptr) {
                // A flight that is not being handed over changes nothing, yet the answer is still
                // a success: the client's call returns no result, so finding the flight is all
                // that counts.
                if (IsMe(f->handoffTo)) {
                    f->trackedBy = f->handoffTo;
                    f->handoffTo.clear();
                    Report(*f, ravelin::sim::kDataTracking);
                }
                calls.push_back("CFlightPlan(" + f->callsign + ").AcceptHandoff()");
            }
            return {{"callsign", values[0]}, {"success", f != nullptr}};
        }
        if (action == "handoff") {
            ravelin::sim::Flight* f = Select(values[0]);
            bool ok = false;
            if (f != nullptr) {
                const std::string target = CText(values[1]);
                // The flight must be one's own and the receiver a controller who is online and
                // someone else. The flight keeps its tracker; only accepting the handoff changes
                // that.
                ok = IsMe(f->trackedBy) && Controller(target) != nullptr && !IsMe(target);
                if (ok) {
                    f->handoffTo = target;
                    Report(*f, ravelin::sim::kDataHandoff);
                }
                calls.push_back("CFlightPlan(" + f->callsign + ").InitiateHandoff(\"" + target +
                                "\") -> " + Answer(ok));
            }
            return {{"callsign", values[0]}, {"controller", values[1]}, {"success", ok}};
        }
        if (action == "set_cleared_flag") {
            // Checked before the flight is selected: without a held display no call at all reaches
            // the client.
            if (!held) return {{"success", false}};
            ravelin::sim::Flight* f = Select(values[0]);
            if (f == nullptr) return {{"success", false}};
            // The selected aircraft changes even where the flag then stays as it is because
            // another controller tracks the flight; the answer is a success either way.
            asel = f->callsign;
            calls.push_back("CPlugIn.SetASELAircraft(" + f->callsign + ")");
            calls.push_back("CRadarScreen.StartTagFunction(\"" + CText(values[0]) +
                            "\", null, 58, \"\", null, 27, {5,5}, {0,0,10,10})");
            // The client changes nothing of a flight that another controller tracks.
            if (f->trackedBy.empty() || IsMe(f->trackedBy)) {
                // The tag function switches the flag over and does not set it: the same petition
                // twice brings the old value back.
                f->cleared = !f->cleared;
                Report(*f, ravelin::sim::kDataClearance);
            }
            return {{"success", true}};
        }
        return SetGroundStatus(values[0], values[1]);
    }

    json SetGroundStatus(const std::string& callsign, const std::string& asked) {
        const std::string status = CText(asked);
        // An empty status ends here, before the client is asked anything, so no call may be
        // recorded.
        if (status.empty()) return {{"success", false}};
        ravelin::sim::Flight* f = Select(callsign);
        if (f == nullptr) return {{"success", false}};
        const bool current =
            client.groundStates == ravelin::sim::ClientBehaviour::GroundStates::kCurrent;
        const std::vector<std::string> words = {"ST-UP", "PUSH", "TAXI", "DEPA", "NSTS"};
        auto isWord = [&](const std::string& text) {
            return std::find(words.begin(), words.end(), text) != words.end();
        };
        // ST-UP is STUP, NSTS no state.
        auto meaning = [](const std::string& word) -> std::string {
            if (word == "ST-UP") return "STUP";
            if (word == "NSTS") return "";
            return word;
        };
        // Kept before the first write, which overwrites it whenever the status is no ground-state
        // word, and in the current client also when it is one.
        const std::string scratchPadBefore = f->scratchPad;
        // The client takes one of its ground-state words as the ground state (the current client
        // reads ST-UP back as STUP and keeps the word in the scratch pad), any other text as the
        // scratch pad.
        auto writeScratchPad = [&](const std::string& text) {
            // The client changes nothing of a flight that another controller tracks.
            if (!f->trackedBy.empty() && !IsMe(f->trackedBy)) {
                // A refused write still appears among the calls, with its answer, so both the
                // write and the one that puts the text back are expected.
                calls.push_back("CFlightPlanControllerAssignedData(" + f->callsign +
                                ").SetScratchPadString(\"" + text + "\") -> false");
                return;
            }
            calls.push_back("CFlightPlanControllerAssignedData(" + f->callsign +
                            ").SetScratchPadString(\"" + text + "\") -> true");
            if (isWord(text)) {
                // For ST-UP the current client reads back STUP and the old one ST-UP; NSTS clears
                // the state in both.
                const std::string state = current ? meaning(text) : text == "NSTS" ? "" : text;
                f->groundState = state.empty() ? std::nullopt : std::optional<std::string>(state);
                if (current) f->scratchPad = text;
                Report(*f, ravelin::sim::kDataGroundState);
                // The current client changes two things and reports both, so the flight is written
                // twice more after the callback.
                if (current) Report(*f, ravelin::sim::kDataScratchPad);
            } else {
                f->scratchPad = text;
                Report(*f, ravelin::sim::kDataScratchPad);
            }
        };
        writeScratchPad(status);
        // Read between the two writes. For PUSH the state is PUSH by now, and putting a text like
        // "GRP/S/B12" back leaves it so. For HOLD, which is no word, only the scratch pad changed
        // and the state is still the old one.
        const std::string groundState = f->groundState.value_or("");
        // The scratch pad gets its text back, unless that text is a word that sets a state.
        if (!isWord(scratchPadBefore)) writeScratchPad(CText(scratchPadBefore));
        // Compares meanings, so ST-UP succeeds whether the client reads back ST-UP or STUP. STUP
        // itself is no word and sets nothing, but succeeds if the flight was in that state before.
        if (meaning(groundState) == meaning(status)) return {{"success", true}};
        Show("Ravelin", "Debug",
             "Scratchpad cambiado a " + status + " pero GroundState actual es " + groundState);
        return {{"success", false}};
    }
};

// --- A run: the plug-in, the simulated host and the model side by side
// -----------------------------

// Stands in for the platform's file operations where a test wants the plug-in to misbehave.
using FilesFactory = std::function<std::unique_ptr<ravelin::FileSystem>()>;

struct Divergence {
    size_t step = 0;  // how many events had been played: 0 at load, events.size() + 1 at the end
    std::string what;
};

// The file operations that the plug-in is given, noting the flight plans file as it is when a
// response is written: what a strip application finds that reads the response, then that file.
class ResponseWatch : public ravelin::FileSystem {
public:
    ResponseWatch(ravelin::FileSystem& inner, std::string response, std::string flightPlans)
        : m_inner(inner), m_response(std::move(response)), m_flightPlans(std::move(flightPlans)) {}

    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return m_inner.ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        // Read straight from the disk and before the response is passed on, so it shows the flight
        // plans file at the very moment a reader could first see the response.
        if (path == m_response) plansAtResponse = ravelin::test::ReadFile(m_flightPlans);
        return m_inner.WriteText(path, text);
    }
    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& make) override {
        return m_inner.ReplaceIfUnchanged(path, expected, make);
    }
    bool Remove(const std::string& path) override { return m_inner.Remove(path); }
    std::optional<std::string> DirectoryProblem(const std::string& directory) override {
        return m_inner.DirectoryProblem(directory);
    }

    // Set at a response's write; the flight plans file then held it (nullopt inside: no file).
    std::optional<std::optional<std::string>> plansAtResponse;

private:
    ravelin::FileSystem& m_inner;
    std::string m_response;
    std::string m_flightPlans;
};

class Run {
public:
    Run(const std::vector<Event>& events, const FilesFactory& files,
        const ravelin::sim::ClientBehaviour& client)
        : m_events(events) {
        if (files) m_files = files();
        m_watch = std::make_unique<ResponseWatch>(m_files ? *m_files : ravelin::PlatformFiles(),
                                                  dir.File(kResponse), dir.File(kFlightPlans));
        m_scopedFiles = std::make_unique<ravelin::test::ScopedFileSystem>(*m_watch);
        host.client = client;
        model.client = client;
    }

    std::optional<Divergence> Play() {
        // Keeps just the calls by which an action changes or selects something; the many questions
        // about flights and controllers are not compared. Set before Start, so that such a call
        // made during the load would be noticed as well.
        host.onCall = [this](const std::string& line) {
            static const char* const kActionCalls[] = {"CPlugIn.FlightPlanSelect(",
                                                       "CPlugIn.SetASELAircraft(",
                                                       "CRadarScreen.StartTagFunction(",
                                                       ").StartTracking(",
                                                       ").EndTracking(",
                                                       ").InitiateHandoff(",
                                                       ").AcceptHandoff(",
                                                       ").SetScratchPadString("};
            for (const char* call : kActionCalls)
                if (line.find(call) != std::string::npos) {
                    m_calls.push_back(line);
                    return;
                }
        };
        Start();
        if (std::string what = Check(); !what.empty()) return Divergence{0, "at load: " + what};
        for (size_t i = 0; i < m_events.size(); ++i) {
            Step(m_events[i]);
            // `i + 1` events have been played at this point, so step 1 is the first event and 0 is
            // left for the load.
            if (std::string what = Check(); !what.empty()) return Divergence{i + 1, what};
        }
        host.Unload();
        model.Unload();
        // After the unload only the files are compared: the three published ones must be gone, the
        // petition and its response untouched.
        if (std::string what = CheckFiles(); !what.empty())
            return Divergence{m_events.size() + 1, "after the final unload: " + what};
        return std::nullopt;
    }

private:
    void Start() {
        host.SetMe("LEMD_TWR");
        host.FindController("LEMD_TWR")->positionId = "TWR";
        host.FindController("LEMD_TWR")->frequency = 118.155;
        ravelin::sim::Controller& centre = host.AddController("LECM_CTR");
        centre.rating = 5;
        centre.facility = 6;
        centre.frequency = 132.155;
        // The model copies the host's controllers with all their fields, so both start from the
        // same values without the defaults being repeated here.
        model.controllers = {*host.FindController("LEMD_TWR"), centre};
        model.me = "LEMD_TWR";
        // Needed before the load, so that its messages and calls are compared like those of any
        // step.
        BeginStep();
        host.LoadEntryPoints(&EuroScopePlugInInit, &EuroScopePlugInExit);
        model.Load();
    }

    void BeginStep() {
        // Clears what belongs to one step. The times in m_errorsShown stay, because the quiet
        // period of a failure reaches over many steps.
        m_timerLeftChanges = false;
        model.messages.clear();
        model.calls.clear();
        model.failures = 0;
        m_calls.clear();
        m_firstMessage = host.messages.size();
    }

    void AddFlightIfNew(const std::string& callsign) {
        // Both sides add the flight at the end, which keeps the two lists in the same order for
        // Check.
        if (model.Flight(callsign) != nullptr) return;
        host.AddFlight(callsign);
        ravelin::sim::Flight f;
        f.callsign = callsign;
        model.flights.push_back(f);
    }

    void Step(const Event& e) {
        BeginStep();
        switch (e.kind) {
            case Kind::kFlightUpdate:
            case Kind::kAssignedUpdate: {
                // The patch is applied on both sides before the event is reported, for the plug-in
                // reads the flight from the host during the event.
                AddFlightIfNew(e.name);
                ApplyFlight(*host.FindFlight(e.name), e.set);
                ApplyFlight(*model.Flight(e.name), e.set);
                if (e.kind == Kind::kFlightUpdate)
                    host.FlightPlanDataUpdate(e.name);
                else
                    host.AssignedDataUpdate(e.name, static_cast<int>(e.number));
                if (model.loaded) model.FlightPlanUpdated(*model.Flight(e.name));
                break;
            }
            case Kind::kFlightDisconnect: {
                // Asked before the host removes the flight. The host is told even of an unknown
                // one, which must then leave every file as it is.
                const bool known = model.Flight(e.name) != nullptr;
                host.FlightPlanDisconnect(e.name);
                if (!known) break;
                model.flights.erase(
                    std::find_if(model.flights.begin(), model.flights.end(),
                                 [&](const auto& f) { return f.callsign == e.name; }));
                if (model.loaded) model.FlightPlanDisconnected(e.name);
                break;
            }
            case Kind::kControllerUpdate: {
                // While logged off the client reports no position of its own.
                if (!model.connected && model.IsMe(e.name)) break;
                if (model.Controller(e.name) == nullptr) {
                    host.AddController(e.name);
                    ravelin::sim::Controller c;
                    c.callsign = e.name;
                    model.controllers.push_back(c);
                }
                ApplyController(*host.FindController(e.name), e.set);
                ApplyController(*model.Controller(e.name), e.set);
                host.ControllerPositionUpdate(e.name);
                // Only the own controller's update makes the plug-in write at once; another's
                // waits for the timer's next list.
                if (model.loaded && model.IsMe(e.name)) model.OwnControllerUpdated(e.name);
                break;
            }
            case Kind::kOwnRename: {
                if (!model.me || !model.connected) break;
                const std::string from = *model.me;
                // A name that is already taken, or the present one, skips the renaming; the update
                // is still sent, so the plug-in sees one that changes nothing.
                if (from != e.name && model.Controller(e.name) == nullptr) {
                    host.RenameController(from, e.name);
                    model.Controller(from)->callsign = e.name;
                    // The flights that the own controller tracks or is being handed go along with
                    // the new name, or they would seem to belong to a stranger after the rename.
                    for (auto& f : model.flights) {
                        if (f.trackedBy == from) f.trackedBy = e.name;
                        if (f.handoffTo == from) f.handoffTo = e.name;
                    }
                    model.me = e.name;
                }
                host.ControllerPositionUpdate(*model.me);
                if (model.loaded) model.OwnControllerUpdated(*model.me);
                break;
            }
            case Kind::kOwnLogin: {
                if (model.me) break;
                host.SetMe(e.name);
                // The name may be that of a controller already online, who then becomes the own
                // one and must not be listed twice.
                if (model.Controller(e.name) == nullptr) {
                    ravelin::sim::Controller c;
                    c.callsign = e.name;
                    model.controllers.push_back(c);
                }
                model.me = e.name;
                host.ControllerPositionUpdate(e.name);
                if (model.loaded) model.OwnControllerUpdated(e.name);
                break;
            }
            case Kind::kControllerDisconnect: {
                if (model.Controller(e.name) == nullptr) break;
                if (!model.connected && model.IsMe(e.name)) break;
                host.ControllerDisconnect(e.name);
                model.controllers.erase(
                    std::find_if(model.controllers.begin(), model.controllers.end(),
                                 [&](const auto& c) { return c.callsign == e.name; }));
                if (model.IsMe(e.name)) model.me.reset();
                if (model.loaded) model.ControllerDisconnected(e.name);
                break;
            }
            case Kind::kOpenDisplay:
                host.OpenDisplay(e.name);
                if (model.loaded && e.name == kDisplayType) {
                    model.displays.push_back(model.nextDisplay);
                    model.held = model.nextDisplay++;
                }
                break;
            case Kind::kCloseDisplay: {
                if (model.displays.empty()) break;
                // Taken modulo the number open, so any drawn index closes some display and an
                // event stays valid when shrinking removes others.
                const size_t at = static_cast<size_t>(e.number) % model.displays.size();
                host.CloseDisplayAt(at);
                if (model.held == model.displays[at]) model.held.reset();
                model.displays.erase(model.displays.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
            case Kind::kClock:
                // The plug-in's clock reads this same variable, so the step takes effect on both
                // sides at once, and a negative one sets both back.
                now += e.number * ravelin::kTicksPerMillisecond;
                model.now = now;
                break;
            case Kind::kTimer:
                host.Timer();
                if (model.loaded) model.Timer();
                // Noted right after the timer call, where no change may be left waiting; Check
                // reports it before it compares the files.
                m_timerLeftChanges = PlansWait();
                break;
            case Kind::kPetitionWritten:
                Put(kPetition, e.text);
                break;
            case Kind::kDeleteFile:
                if (e.name == kFlightPlans && PlansWait()) break;
                ravelin::PlatformFiles().Remove(dir.File(e.name));
                model.SetFile(e.name, std::nullopt);
                break;
            case Kind::kCorruptFile:
                if (e.name == kFlightPlans && PlansWait()) break;
                Put(e.name, Corrupted(model.files[e.name].value_or(""), e));
                break;
            case Kind::kLogoff:
                if (!model.connected || !model.me) break;
                host.Logoff();
                // The plug-in is not told: its files stay, and the model keeps publishing, until
                // the next timer call notices.
                model.connected = false;
                break;
            case Kind::kLogon:
                if (model.connected) break;
                host.Logon();
                model.connected = true;
                // `me` is set here, because no event that clears it can happen while the client is
                // logged off.
                if (model.loaded) model.OwnControllerUpdated(*model.me);
                break;
            case Kind::kReload:
                host.Unload();
                model.Unload();
                // A newly loaded plug-in has no memory of earlier failures, so none of them may
                // excuse a missing message.
                m_errorsShown.clear();
                host.LoadEntryPoints(&EuroScopePlugInInit, &EuroScopePlugInExit);
                model.Load();
                break;
        }
    }

    static std::string Corrupted(const std::string& content, const Event& e) {
        if (e.text.empty() && e.number > 0)
            return content.substr(0, content.size() * static_cast<size_t>(e.number) / 1000);
        if (e.text == kWithTrailingText) return content + " trailing text";
        if (e.text == kWithByteOrderMark) return "\xEF\xBB\xBF" + content;
        if (e.text == kAsObject) {
            // The records as the member values of an object, their keys in reverse order.
            std::optional<json> document = FirstValue(content);
            if (!document || !document->is_array()) return "{}";
            json object = json::object();
            // The keys become "z0", "y1", "x2" and so on; the library sorts an object's members by
            // key, so up to 26 records come out in reverse.
            for (size_t i = 0; i < document->size(); ++i)
                object[std::string(1, static_cast<char>('z' - i % 26)) + std::to_string(i)] =
                    (*document)[i];
            return Dump(object);
        }
        return e.text;
    }

    void Put(const std::string& name, const std::string& bytes) {
        ravelin::test::WriteFile(dir.File(name), bytes);
        model.SetFile(name, bytes);
    }

    // Whether the plug-in keeps changes of the flight plans file for its next write.
    static bool PlansWait() {
        return pluginInstance != nullptr && pluginInstance->FlightPlansPending();
    }

    std::string CheckFiles() const {
        for (const std::string& name : kFiles) {
            if (name == kFlightPlans && PlansWait()) continue;
            const std::optional<std::string> actual = ravelin::test::ReadFile(dir.File(name));
            std::optional<std::string> expected = model.files.at(name);
            // The model holds the plug-in's texts with plain line ends; content put there from
            // outside is compared untouched.
            if (expected && model.fromOutside.count(name) == 0) expected = OnDisk(*expected);
            if (actual != expected)
                return name + " holds " + (actual ? "\n" + Printable(*actual, 2000) : "nothing") +
                       "\nbut should hold " +
                       (expected ? "\n" + Printable(*expected, 2000) : "nothing");
        }
        return std::string();
    }

    static std::string FlightText(const ravelin::sim::Flight& f) {
        std::ostringstream s;
        s << f.callsign << " origin=" << f.origin << " destination=" << f.destination
          << " scratchPad=" << Printable(f.scratchPad, 60)
          << " groundState=" << (f.groundState ? *f.groundState : "(none)")
          << " cleared=" << f.cleared << " trackedBy=" << f.trackedBy
          << " handoffTo=" << f.handoffTo;
        return s.str();
    }

    static bool SameFlight(const ravelin::sim::Flight& a, const ravelin::sim::Flight& b) {
        // A field that FlightPatch or an action can change has to appear here, or a difference
        // between host and model in it goes unseen.
        return a.callsign == b.callsign && a.origin == b.origin && a.destination == b.destination &&
               a.route == b.route && a.sid == b.sid && a.departureRwy == b.departureRwy &&
               a.eobt == b.eobt && a.planType == b.planType && a.aircraftType == b.aircraftType &&
               a.aircraftFPType == b.aircraftFPType && a.trueAirspeed == b.trueAirspeed &&
               a.finalAltitude == b.finalAltitude && a.squawk == b.squawk &&
               a.scratchPad == b.scratchPad && a.groundState == b.groundState &&
               a.cleared == b.cleared && a.trackedBy == b.trackedBy && a.handoffTo == b.handoffTo;
    }

    static std::string Lines(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& line : lines) out += "\n    " + Printable(line, 200);
        return out.empty() ? " (none)" : out;
    }

    std::string Check() {
        // The first difference found ends the check, so the order runs from causes to effects: an
        // escaped exception or a missing plug-in would make everything below differ as well.
        if (!host.escapedFailures.empty())
            return "an exception reached the host: " + host.escapedFailures.front();
        if ((host.PlugIn() != nullptr) != model.loaded) return "the plug-in is not as loaded";
        if (m_timerLeftChanges) return "changes of the flight plans file wait after a timer call";
        if (std::string what = CheckFiles(); !what.empty()) return what;
        if (m_watch->plansAtResponse) {
            const std::optional<std::string> atResponse = *m_watch->plansAtResponse;
            // Cleared after use, so that later steps, which write no response, are not held
            // against this one.
            m_watch->plansAtResponse.reset();
            const std::optional<std::string> after =
                ravelin::test::ReadFile(dir.File(kFlightPlans));
            // The file at the response must equal the file at the end of the step. Reports that
            // the client sends afterwards write the same flight again, which leaves the content as
            // it was.
            if (atResponse != after)
                return "the response was written while the flight plans file held " +
                       (atResponse ? "\n" + Printable(*atResponse, 2000) : "nothing") +
                       "\nand not yet the action's effect:" +
                       (after ? "\n" + Printable(*after, 2000) : "nothing");
        }

        if (host.Flights().size() != model.flights.size())
            return "the host has " + std::to_string(host.Flights().size()) +
                   " flights, the model " + std::to_string(model.flights.size());
        for (size_t i = 0; i < model.flights.size(); ++i)
            if (!SameFlight(*host.Flights()[i], model.flights[i]))
                return "the host's flight is " + FlightText(*host.Flights()[i]) +
                       "\nbut should be " + FlightText(model.flights[i]);
        if (host.aselAircraft != model.asel)
            return "the ASEL aircraft is " + host.aselAircraft + ", not " + model.asel;
        if (m_calls != model.calls)
            return "the host was asked" + Lines(m_calls) + "\nbut should have been asked" +
                   Lines(model.calls);

        std::vector<std::string> shown;
        std::vector<std::string> errors;
        // Failures are set apart from the other messages, because the quiet period decides whether
        // they must show, while the rest has to match line by line.
        for (size_t i = m_firstMessage; i < host.messages.size(); ++i) {
            const ravelin::sim::Message& m = host.messages[i];
            if (m.handler == "Ravelin" && m.sender == "Error")
                errors.push_back(m.text);
            else
                shown.push_back("[" + m.handler + "] " + (m.sender.empty() ? "" : m.sender + ": ") +
                                m.text);
        }
        // Emptied after each step to keep a long run from piling up messages; BeginStep then
        // starts counting from 0.
        host.messages.clear();
        if (shown != model.messages)
            return "the messages shown were" + Lines(shown) + "\nbut should have been" +
                   Lines(model.messages);
        return CheckErrors(errors);
    }

    // A failure is shown unless the same text was shown less than a minute before (a clock set back
    // forgets what was shown after the new time): with no failure shown in the minute before now,
    // a failure of the step must show.
    std::string CheckErrors(const std::vector<std::string>& errors) {
        const std::string path = dir.File(kFlightPlans) + ": ";
        for (const std::string& error : errors)
            if (error.rfind(path, 0) != 0) return "a failure does not name its file: " + error;
        // The model expects no failure in any step, its count being 0 throughout, so any failure
        // shown is a divergence.
        if (errors.size() > static_cast<size_t>(model.failures))
            return std::to_string(errors.size()) + " failures shown where " +
                   std::to_string(model.failures) + " were expected:" + Lines(errors);
        // A showing counts only if it lies from 0 to just under 60 seconds back. One that now lies
        // in the future, after the clock was set back, is passed over.
        const bool quiet =
            std::none_of(m_errorsShown.begin(), m_errorsShown.end(),
                         [&](TimePoint at) { return now - at >= 0 && now - at < 60 * kSecond; });
        if (model.failures > 0 && errors.empty() && quiet)
            return "a failure of the flight plans file was not shown";
        if (!errors.empty()) m_errorsShown.push_back(now);
        return std::string();
    }

    // Only a reference: the sequence must outlive the run. The order of the members below matters
    // too: each file layer refers to the one declared before it, and all of them outlive the host,
    // which is destroyed earlier.
    const std::vector<Event>& m_events;
    ravelin::test::TempDir dir;
    std::unique_ptr<ravelin::FileSystem> m_files;
    std::unique_ptr<ResponseWatch> m_watch;
    std::unique_ptr<ravelin::test::ScopedFileSystem> m_scopedFiles;

    // TEMP leads to this run's own directory and TMP is unset, so runs share no files. `dir` has
    // to be declared above, as its path is read here.
    ravelin::test::ScopedEnv temp{"TEMP", dir.Path()};
    ravelin::test::ScopedEnv tmp{"TMP", std::nullopt};
    TimePoint now = kStart;
    // Reads `now` afresh at every call, so a clock event needs to change only the variable.
    ravelin::test::ScopedWallClock clock{[this] { return now; }};
    ravelin::sim::Host host;
    Model model;

    std::vector<std::string> m_calls;
    size_t m_firstMessage = 0;
    bool m_timerLeftChanges = false;
    std::vector<TimePoint> m_errorsShown;
};

std::optional<Divergence> Play(const std::vector<Event>& events, const FilesFactory& files,
                               const ravelin::sim::ClientBehaviour& client = {}) {
    // Each play starts from a new directory, host and model, so its outcome depends on the events
    // alone. Shrinking and replaying rest on this.
    Run run(events, files, client);
    return run.Play();
}

// Takes out of a failing sequence every part that it does not need to fail.
std::vector<Event> Shrink(std::vector<Event> events, const FilesFactory& files,
                          const ravelin::sim::ClientBehaviour& client) {
    int attempts = 0;
    // Tries to do without one block after another, at first half of the sequence long. With 8
    // events the blocks are 4, then 2, then 1 long; a pass that removed something is repeated at
    // the same length, and only a fruitless one halves it. The limit of 3000 plays bounds the
    // time, so the result may still hold steps it could do without.
    for (size_t chunk = events.size() / 2; chunk >= 1 && attempts < 3000;) {
        bool shrunk = false;
        for (size_t at = 0; at < events.size() && attempts < 3000; ++attempts) {
            std::vector<Event> candidate = events;
            // The last block may be shorter than the others, hence the minimum.
            candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(at),
                            candidate.begin() +
                                static_cast<std::ptrdiff_t>(std::min(at + chunk, events.size())));
            // Any divergence counts, even one other than the first, so what is left always fails
            // but may end in a different difference. That is why Explore plays it once more to get
            // its text.
            if (Play(candidate, files, client)) {
                // `at` stays where it is, since the events after the removed block have moved up
                // to that place.
                events = std::move(candidate);
                shrunk = true;
            } else {
                at += chunk;
            }
        }
        if (!shrunk) chunk /= 2;
    }
    return events;
}

std::string Numbered(const std::vector<Event>& events) {
    std::string out;
    for (size_t i = 0; i < events.size(); ++i)
        out += "  " + std::to_string(i + 1) + ". " + Describe(events[i]) + "\n";
    return out;
}

struct Finding {
    std::uint64_t seed = 0;
    Divergence divergence;
    std::vector<Event> shrunk;
    std::optional<Divergence> shrunkDivergence;
};

// Plays the sequences of the seeds; the first that diverges, shrunk.
std::optional<Finding> Explore(std::uint64_t firstSeed, size_t seeds, size_t steps,
                               const FilesFactory& files = nullptr,
                               const ravelin::sim::ClientBehaviour& client = {}) {
    for (std::uint64_t seed = firstSeed; seed < firstSeed + seeds; ++seed) {
        const std::vector<Event> events = Generate(seed, steps);
        std::optional<Divergence> divergence = Play(events, files, client);
        if (!divergence) continue;
        Finding finding;
        finding.seed = seed;
        finding.divergence = *divergence;
        // Events after the divergence cannot have caused it and are cut off before shrinking. The
        // step can be one more than the number of events, for a difference after the final unload,
        // hence the minimum.
        const size_t upTo = std::min(divergence->step, events.size());
        finding.shrunk = Shrink(
            {events.begin(), events.begin() + static_cast<std::ptrdiff_t>(upTo)}, files, client);
        finding.shrunkDivergence = Play(finding.shrunk, files, client);
        return finding;
    }
    return std::nullopt;
}

std::string Report(const Finding& f, size_t steps, const std::vector<Event>& events) {
    std::ostringstream s;
    s << "seed " << f.seed << " diverged after step " << f.divergence.step;
    // Step 0 is the load and the step after the last the final unload; neither has an event to
    // describe.
    if (f.divergence.step >= 1 && f.divergence.step <= events.size())
        s << " (" << Describe(events[f.divergence.step - 1]) << ")";
    s << ":\n"
      << f.divergence.what << "\n\nshrunk to " << f.shrunk.size() << " steps:\n"
      << Numbered(f.shrunk);
    if (f.shrunkDivergence) s << "which ends in:\n" << f.shrunkDivergence->what << "\n";
    // The step count is printed along with the seed, as a replay with fewer steps might end before
    // the divergence.
    s << "\nreplay: RAVELIN_MODEL_SEED=" << f.seed << " RAVELIN_MODEL_STEPS=" << steps
      << " ravelin_tests --gtest_filter='ExchangeModel.*'\n";
    return s.str();
}

size_t EnvNumber(const char* name, size_t fallback) {
    const char* value = std::getenv(name);
    // Unset and empty both give the fallback. A text that does not start with a number gives 0,
    // and 0 for the number of sequences plays none.
    return value != nullptr && *value != '\0'
               ? static_cast<size_t>(std::strtoull(value, nullptr, 10))
               : fallback;
}

// Plays the sequences that RAVELIN_MODEL_* ask for, `seeds` of them unless told, in the client; the
// first that diverges fails the test.
void PlaySequences(size_t seeds, const ravelin::sim::ClientBehaviour& client = {}) {
    const size_t steps = EnvNumber("RAVELIN_MODEL_STEPS", 400);
    seeds = EnvNumber("RAVELIN_MODEL_SEEDS", seeds);
    std::uint64_t first = EnvNumber("RAVELIN_MODEL_FIRST_SEED", 1);
    // A single seed overrides both the first seed and the number of sequences, so a replay plays
    // exactly that one.
    if (std::getenv("RAVELIN_MODEL_SEED") != nullptr) {
        first = EnvNumber("RAVELIN_MODEL_SEED", 1);
        seeds = 1;
    }
    // A Finding keeps only the shrunk sequence; the full one, which the report needs to name the
    // step, is generated again from the seed.
    if (std::optional<Finding> finding = Explore(first, seeds, steps, nullptr, client))
        ADD_FAILURE() << Report(*finding, steps, Generate(finding->seed, steps));
    ::testing::Test::RecordProperty("steps", std::to_string(steps * seeds));
}

TEST(ExchangeModel, RandomSequencesKeepEveryFileAndTheHostAsTheModelSays) {
    // 100,000 steps; under Wine, where every file operation costs several times as much, the
    // Windows build plays fewer: the sequences are the same on every platform.
#if defined(_WIN32)
    PlaySequences(100);
#else
    PlaySequences(250);
#endif
}

// The same sequences in a client that behaves otherwise where the real client's behaviour is not
// known: it reports the changes of the plug-in's own calls from inside them, it reports no tracking
// or handoff change at all, it reads ground states back in the old form; and all three at once.
struct ClientCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    ravelin::sim::ClientBehaviour client;
};

ravelin::sim::ClientBehaviour Behaviour(ravelin::sim::ClientBehaviour::Reports reports,
                                        ravelin::sim::ClientBehaviour::TrackingReports tracking,
                                        ravelin::sim::ClientBehaviour::GroundStates groundStates) {
    ravelin::sim::ClientBehaviour client;
    client.reports = reports;
    client.trackingReports = tracking;
    client.groundStates = groundStates;
    return client;
}

using Reports = ravelin::sim::ClientBehaviour::Reports;
using TrackingReports = ravelin::sim::ClientBehaviour::TrackingReports;
using GroundStates = ravelin::sim::ClientBehaviour::GroundStates;

class ExchangeModelInClient : public ::testing::TestWithParam<ClientCase> {};

TEST_P(ExchangeModelInClient, RandomSequencesKeepEveryFileAndTheHostAsTheModelSays) {
#if defined(_WIN32)
    PlaySequences(30, GetParam().client);
#else
    PlaySequences(100, GetParam().client);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Clients, ExchangeModelInClient,
    ::testing::Values(
        ClientCase{"ReportsWithinCall", Behaviour(Reports::kWithinCall, TrackingReports::kDataType0,
                                                  GroundStates::kCurrent)},
        ClientCase{"NoTrackingReports", Behaviour(Reports::kAfterCallback, TrackingReports::kNone,
                                                  GroundStates::kCurrent)},
        ClientCase{"OldGroundStates", Behaviour(Reports::kAfterCallback,
                                                TrackingReports::kDataType0, GroundStates::kOld)},
        ClientCase{"AllThree",
                   Behaviour(Reports::kWithinCall, TrackingReports::kNone, GroundStates::kOld)}),
    [](const ::testing::TestParamInfo<ClientCase>& param) {
        return std::string(param.param.name);
    });

// The machinery itself: a plug-in whose writes of one flight go missing is caught, the sequence is
// shrunk to the few steps that show it, and the seed replays it.
class LosesWritesOf : public ravelin::FileSystem {
public:
    explicit LosesWritesOf(std::string callsign) : m_callsign(std::move(callsign)) {}
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        // Loses the whole write if the flight appears anywhere in it, and reports success, so the
        // plug-in goes on as if the file were up to date. The quotes keep the match to the
        // complete callsign.
        if (text.find("\"" + m_callsign + "\"") != std::string::npos &&
            path.find(kFlightPlans) != std::string::npos)
            return true;
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }

private:
    std::string m_callsign;
};

TEST(ExchangeModel, ADivergenceIsShrunkAndReplaysFromItsSeed) {
    const FilesFactory faulty = [] { return std::make_unique<LosesWritesOf>("RYR7Q"); };
    const std::optional<Finding> finding = Explore(1, 20, 200, faulty);
    ASSERT_TRUE(finding.has_value()) << "the lost writes went unseen";
    ASSERT_TRUE(finding->shrunkDivergence.has_value());
    // More than the single update is allowed, because a write that comes soon after the last one
    // waits for a timer call.
    EXPECT_LE(finding->shrunk.size(), 3u) << Numbered(finding->shrunk);
    bool updatesTheFlight = false;
    // The few steps left must include one on the flight whose writes are lost, or the shrinking
    // kept something unrelated.
    for (const Event& e : finding->shrunk) updatesTheFlight |= e.name == "RYR7Q";
    EXPECT_TRUE(updatesTheFlight) << Numbered(finding->shrunk);

    const std::optional<Divergence> replayed = Play(Generate(finding->seed, 200), faulty);
    ASSERT_TRUE(replayed.has_value());
    EXPECT_EQ(replayed->step, finding->divergence.step);
    // The texts can be equal although each play has its own directory, because the divergence
    // names the file without its path; a text with the full path would differ in every run.
    EXPECT_EQ(replayed->what, finding->divergence.what);
    // Played with the real file operations the same sequence passes, so the lost writes alone
    // caused the divergence.
    EXPECT_FALSE(Play(Generate(finding->seed, 200), nullptr).has_value());
}

}  // namespace
