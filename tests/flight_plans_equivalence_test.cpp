// The flight plans file kept from the last write gives the same file as the plain way: read the
// file, parse it, change the document, serialise it whole, at every event. Random sequences of
// events run against the plug-in, and before each event the plain way is worked out from the file
// as it then is; the file must come out byte for byte the same, with the same writes, the same
// records built and the same failures. An event that leaves the text as it is writes nothing.
// Events that come within the write window of the last write wait for the next timer call: until
// then the file stays as it is, and the plain way is worked out on the text that it is to hold;
// the timer call writes that text. After a write that failed, no event writes: the next timer
// call writes the whole text that the file is to hold. A file that another program changed is
// not the plug-in's: nothing is made on it, and the event or timer call that finds it writes the
// client's whole set in its place.

#include "base/client_text.h"
#include "exchange/exchange_text.h"
#include "export/flight_plan_record.h"
#include "filter/airport_filter.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using nlohmann::json;

// The platform's file operations, counting those on one file, and failing its next write on
// demand: refused as if the file did not open, or broken off after half the text.
class FaultyFiles : public ravelin::FileSystem {
public:
    enum class Write { kNormal, kRefused, kBrokenOff };

    explicit FaultyFiles(std::string path) : m_path(std::move(path)) {}

    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        if (path == m_path) ++reads;
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        if (path != m_path) return ravelin::PlatformFiles().WriteText(path, text);
        ++writes;
        const Write mode = next;
        next = Write::kNormal;
        if (mode == Write::kRefused) return false;
        if (mode == Write::kBrokenOff) {
            ravelin::PlatformFiles().WriteText(path, text.substr(0, text.size() / 2));
            throw ravelin::ExchangeFileError(path, "write failed: disk full");
        }
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }

    int reads = 0;
    int writes = 0;
    Write next = Write::kNormal;

private:
    std::string m_path;
};

// What the plain way does with the file: fails, leaves it alone, or writes a text.
struct Plain {
    bool fails = false;
    std::optional<std::string> written;
    int recordsBuilt = 0;
};

Plain Attempt(const std::function<std::optional<std::string>(int& built)>& body) {
    Plain plain;
    try {
        plain.written = body(plain.recordsBuilt);
    } catch (const std::exception&) {
        plain.fails = true;
        plain.written.reset();
    }
    return plain;
}

std::optional<json> ParsePlain(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return ravelin::ParseExchangeText(*text, "flight plans");
}

// The plain way's removal: the records of the file (nullopt: missing) less every record of the
// callsign.
json RemovePlain(const std::optional<json>& plans, const std::string& callsign, int& removed) {
    json kept = json::array();
    if (!plans) return kept;
    for (const json& record : *plans) {
        if (record.value("callsign", std::string()) == callsign)
            ++removed;
        else
            kept.push_back(record);
    }
    return kept;
}

// The plain way's update: the flight's records out, and the fresh one at the end for a flight of
// the airport; nullopt, the file left alone, for a flight away that had none.
std::optional<json> UpdatePlain(const std::optional<json>& plans, const std::string& callsign,
                                bool matches, const std::function<json()>& makeRecord) {
    int removed = 0;
    json kept = RemovePlain(plans, callsign, removed);
    if (!matches) return removed > 0 ? std::optional<json>(std::move(kept)) : std::nullopt;
    kept.push_back(makeRecord());
    return kept;
}

// A client text as the files take it: in UTF-8, from the client's code page.
std::string Utf8(const std::string& text) {
    std::string utf8 = text;
    ravelin::ConvertClientTextToUtf8(utf8);
    return utf8;
}

ravelin::FlightPlanFields FieldsOf(const ravelin::sim::Flight& f, const std::string& me) {
    ravelin::FlightPlanFields fields;
    fields.scratchPad = Utf8(f.scratchPad);
    fields.callsign = Utf8(f.callsign);
    fields.aircraftFPType = Utf8(f.aircraftFPType);
    fields.aircraftType = f.aircraftType;
    fields.trueAirspeed = f.trueAirspeed;
    fields.origin = Utf8(f.origin);
    fields.estimatedDepartureTime = Utf8(f.eobt);
    fields.destination = Utf8(f.destination);
    fields.finalAltitude = f.finalAltitude;
    fields.planType = Utf8(f.planType);
    fields.route = Utf8(f.route);
    fields.sidName = Utf8(f.sid);
    fields.squawk = Utf8(f.squawk);
    fields.departureRwy = Utf8(f.departureRwy);
    fields.trackingControllerIsMe = !me.empty() && f.trackedBy == me;
    if (f.groundState) fields.groundState = Utf8(*f.groundState);
    fields.clearenceFlag = f.cleared;
    return fields;
}

// A client behaviour where the real client's is not known, named for the test's name.
struct Client {
    const char* name;
    ravelin::sim::ClientBehaviour::Reports reports;
    ravelin::sim::ClientBehaviour::TrackingReports tracking;
    ravelin::sim::ClientBehaviour::GroundStates groundStates;
};

class FlightPlansEquivalence : public ravelin::test::PluginTest,
                               public ::testing::WithParamInterface<std::tuple<int, Client>> {
protected:
    // What the plug-in is to write at the next timer call: after a failed write (owed), the
    // changes of events within the window (pending), or the client's whole set in the place of a
    // file that another program changed.
    bool owed = false;
    bool owedWhole = false;  // owed, with no text to write: the client's whole set is
    bool pending = false;
    std::optional<std::string> kept;
    // The bytes of the plug-in's last write that went through, and when.
    std::optional<std::string> lastWritten;
    std::optional<ravelin::TimePoint> lastWrite;
    bool Recent() const {
        return lastWrite && now - *lastWrite >= 0 &&
               now - *lastWrite < ravelin::FlightPlansFile::kWriteWindow;
    }
    // What the file holds as the plain way sees it.
    std::optional<std::string> Basis() const { return owed || pending ? kept : FileText(); }
    bool Waits() const { return owed || owedWhole || pending; }
    // Whether an event finds the file changed by another program: not the plug-in's.
    bool Foreign() const { return !Waits() && FileText() != lastWritten; }

    // Few callsigns, so that records meet again: a prefix of another, an empty one (which takes
    // out records without a callsign) and one in the client's code page (whose callsign the file
    // holds in UTF-8, by which form its record must be found again).
    const std::vector<std::string> kCallsigns{"IBE3101",
                                              "IBE31",
                                              "VLG22",
                                              "AEA1",
                                              "RYR9X",
                                              "",
                                              "IBE\xE9"
                                              "7",
                                              "DLH4"};
    const std::vector<std::string> kOwnCallsigns{"LEMD_TWR", "LEBL_APP"};
    const std::vector<std::string> kAirports{"LEMD", "LEBL", "LFPG", "lemd"};

    FlightPlansEquivalence() : random(static_cast<unsigned>(std::get<0>(GetParam()))) {
        const Client& client = std::get<1>(GetParam());
        host.client.reports = client.reports;
        host.client.trackingReports = client.tracking;
        host.client.groundStates = client.groundStates;
    }

    size_t Pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(random); }
    bool Chance(int percent) { return static_cast<int>(Pick(100)) < percent; }
    template <class T>
    const T& PickOf(const std::vector<T>& items) {
        return items[Pick(items.size())];
    }

    std::string Path() const { return ExchangeFile("flight_plans_rvln.json"); }
    std::optional<std::string> FileText() const {
        return ravelin::PlatformFiles().ReadText(Path(), ravelin::kLargestExchangeFile);
    }
    std::string Me() const { return host.Me() != nullptr ? host.Me()->callsign : std::string(); }
    std::string Icao() const { return ravelin::ExtractAirportCode(Me()); }
    bool OfTheAirport(const ravelin::sim::Flight& f) const {
        return ravelin::MatchesAirport(Icao(), f.origin, f.destination);
    }

    void Change(ravelin::sim::Flight& f) {
        f.squawk = std::to_string(1000 + Pick(7000));
        f.trueAirspeed = static_cast<int>(Pick(500));
        f.finalAltitude = static_cast<int>(Pick(400)) * 100;
        f.eobt = std::to_string(Pick(2400));
        f.aircraftType = "LMHJ"[Pick(4)];
        f.aircraftFPType = Chance(50) ? "A320" : "B738";
        f.trackedBy = Chance(30) ? Me() : std::string();
        f.cleared = Chance(50);
        f.groundState = Chance(30) ? std::nullopt : std::optional<std::string>("PUSH");
        const char* pads[] = {"", "GRP/S/T4", "grp/s/b12 x", "GRP/S/ GRP/S/K9", "\xE9t\xE9"};
        f.scratchPad = pads[Pick(5)];
        const char* routes[] = {"DCT",
                                "PINAR1A PINAR UN864 \xD1OR",
                                "\"quoted\" \\ \t tab",
                                "N\\S",
                                "A\"B",
                                "DEL\x7F",
                                "SOH\x01",
                                "\xC3\xB1"};
        f.route = routes[Pick(8)];
        f.origin = Chance(70) ? "LEMD" : PickOf(kAirports);
        f.destination = Chance(50) ? "LEBL" : PickOf(kAirports);
    }

    // --- Events: each works out the plain way from the file, then makes the event happen -----

    // The callsign by which the file's records of the flight are found: as the writer wrote it.
    static std::string AsInTheFile(const std::string& callsign) {
        return ravelin::AsReadBack(Utf8(callsign));
    }

    // The whole file as the client's flights of the airport give it; with a `callsign`, as the
    // event of that flight then leaves it: its record moved last, or none as it `leaves`.
    Plain Whole(const std::string& me, const std::string* callsign = nullptr, bool leaves = false) {
        return Attempt([&](int& built) -> std::optional<std::string> {
            json plans = json::array();
            json last = json::array();
            for (const auto& f : host.Flights()) {
                if (!OfTheAirport(*f)) continue;
                const bool its = callsign && AsInTheFile(f->callsign) == AsInTheFile(*callsign);
                if (its && leaves) continue;
                ++built;
                (its ? last : plans).push_back(ravelin::MakeFlightPlanRecord(FieldsOf(*f, me)));
            }
            for (json& record : last) plans.push_back(std::move(record));
            return ravelin::SerializeExchangeDocument(plans);
        });
    }

    Plain Update() {
        const std::string callsign = PickOf(kCallsigns);
        ravelin::sim::Flight& f = host.AddFlight(callsign);
        Change(f);
        const bool matches = OfTheAirport(f);
        if (owedWhole) {
            // The owed whole set holds the change already.
            Log("update " + callsign + ", owed whole");
            host.FlightPlanDataUpdate(callsign);
            return Plain{};
        }
        if (Foreign()) {
            Plain plain = Whole(Me(), &callsign);
            Log("update " + callsign + " on another program's file");
            host.FlightPlanDataUpdate(callsign);
            return plain;
        }
        const ravelin::FlightPlanFields fields = FieldsOf(f, Me());
        Plain plain = Attempt([&](int& built) -> std::optional<std::string> {
            std::optional<json> updated =
                UpdatePlain(ParsePlain(Basis()), AsInTheFile(callsign), matches, [&] {
                    ++built;
                    return ravelin::MakeFlightPlanRecord(fields);
                });
            if (!updated) return std::nullopt;
            return ravelin::SerializeExchangeDocument(*updated);
        });
        Log("update " + callsign + (matches ? " of the airport" : " away"));
        // The same text, written at once: nothing is written.
        if (!Waits() && !Recent() && plain.written &&
            ravelin::WithPlatformLineBreaks(*plain.written) == FileText())
            plain.written.reset();
        plain = Kept(std::move(plain), callsign, false);
        if (Chance(50))
            host.FlightPlanDataUpdate(callsign);
        else
            host.AssignedDataUpdate(callsign, static_cast<int>(Pick(12)));
        return plain;
    }

    Plain Disconnect() {
        const std::string callsign = host.Flights()[Pick(host.Flights().size())]->callsign;
        if (owedWhole) {
            Log("disconnect " + callsign + ", owed whole");
            host.FlightPlanDisconnect(callsign);
            return Plain{};
        }
        if (Foreign()) {
            Plain plain = Whole(Me(), &callsign, true);
            Log("disconnect " + callsign + " on another program's file");
            host.FlightPlanDisconnect(callsign);
            return plain;
        }
        Plain plain = Attempt([&](int&) -> std::optional<std::string> {
            int removed = 0;
            const json left = RemovePlain(ParsePlain(Basis()), AsInTheFile(callsign), removed);
            // Nothing taken out of the file as it is: nothing to write, and nothing waits.
            if (removed == 0 && !Waits()) return std::nullopt;
            return ravelin::SerializeExchangeDocument(left);
        });
        Log("disconnect " + callsign);
        plain = Kept(std::move(plain), callsign, true);
        host.FlightPlanDisconnect(callsign);
        return plain;
    }

    // What becomes of an event's change: written at once, or kept for the next timer call. Worked
    // out before the event, from the file as it then is.
    Plain Kept(Plain plain, const std::string& callsign, bool leaves) {
        if (!plain.written) return plain;
        const bool starts = !Waits() && Recent() && FileText() == lastWritten;
        if (!Waits() && !starts) return plain;  // written at once
        kept = plain.written;
        pending = pending || starts;
        plain.written.reset();
        // Changes kept, and the first event after the window writes them.
        if (!owed && !Recent()) {
            Plain flushed = Timer(&callsign, leaves);
            flushed.recordsBuilt += plain.recordsBuilt;
            return flushed;
        }
        return plain;
    }

    // The timer call writes what waits; with a `callsign`, the event of that flight after the
    // window writes it instead, a whole set as the event leaves it.
    Plain Timer(const std::string* callsign = nullptr, bool leaves = false) {
        Plain plain;
        if (owedWhole) {
            plain = Whole(Me());
        } else if (owed) {
            plain.written = kept;
        } else if (pending) {
            if (FileText() == lastWritten) {
                if (ravelin::WithPlatformLineBreaks(*kept) != lastWritten) plain.written = kept;
            } else {
                // Changed by another program meanwhile: the whole set in its place.
                plain = Whole(Me(), callsign, leaves);
            }
        }
        pending = false;
        owed = owedWhole = false;
        kept.reset();
        return plain;
    }

    // The own controller's position update, now and then at another airport.
    Plain FullRewrite() {
        std::string me = Me();
        if (Chance(30)) {
            const std::string other = kOwnCallsigns[me == kOwnCallsigns[0] ? 1 : 0];
            host.RenameController(me, other);
            me = other;
        }
        Plain plain = Whole(me);
        Log("full rewrite for " + me);
        host.ControllerPositionUpdate(me);
        pending = owed = owedWhole = false;
        kept.reset();
        return plain;
    }

    // Another program deletes, edits or replaces the file.
    void EditFromOutside() {
        const std::optional<std::string> text = FileText();
        std::optional<json> document;
        try {
            if (text) document = json::parse(*text);
        } catch (const json::exception&) {
        }
        const bool records = document && document->is_array() && !document->empty();
        const auto pretty = [](const json& d) { return ravelin::SerializeExchangeDocument(d); };
        std::string edited;
        std::string what;
        switch (Pick(12)) {
            case 0:
                ravelin::PlatformFiles().Remove(Path());
                Log("outside: deleted");
                return;
            case 1:
                if (!text) return;
                edited = *text;
                what = "the same bytes again";
                break;
            case 2:
                if (!document) return;
                edited = document->dump();
                what = "the same document, compact";
                break;
            case 3: {
                if (!records) return;
                json d = *document;
                d.erase(d.begin() + static_cast<std::ptrdiff_t>(Pick(d.size())));
                edited = pretty(d);
                what = "a record taken out";
                break;
            }
            case 4: {
                if (!records) return;
                json d = *document;
                d.push_back(d[Pick(d.size())]);
                edited = pretty(d);
                what = "a record repeated";
                break;
            }
            case 5: {
                json d = records ? *document : json::array();
                const json foreign[] = {
                    {{"callsign", PickOf(kCallsigns)}, {"by", "hand"}},
                    {{"note", "no callsign"}},
                    json::object(),
                    {{"callsign", "NEST1"},
                     {"more", {{"list", {1, json::object(), json::array()}}}}},
                };
                d.push_back(foreign[Pick(4)]);
                edited = pretty(d);
                what = "a foreign record";
                break;
            }
            case 6:
                edited = text.value_or("[]") + (Chance(50) ? " trailing" : "\n");
                what = "text after the document";
                break;
            case 7:
                edited = text ? text->substr(0, text->size() / 2) : std::string();
                what = "cut short";
                break;
            case 8:
                edited = Chance(50) ? "null" : R"({"b":{"callsign":"VLG22"},"a":{"n":1}})";
                what = "null or an object";
                break;
            case 9:
                edited = Chance(50) ? R"([{"callsign":7}])" : R"([{"callsign":"AEA1"},5])";
                what = "not a set of records";
                break;
            case 10:
                edited = " \n\t" + text.value_or("[]");
                what = "whitespace before";
                break;
            default:
                // As an editor on Windows saves it.
                for (char c : text.value_or("[]")) {
                    if (c == '\n') edited += '\r';
                    edited += c;
                }
                what = "CR LF line breaks";
                break;
        }
        Log("outside: " + what);
        ravelin::test::WriteFile(Path(), edited);
    }

    void Log(const std::string& line) { steps.push_back(line); }
    std::string Steps() const {
        std::ostringstream out;
        for (const std::string& s : steps) out << "  " << s << "\n";
        return out.str();
    }

    size_t Shown(const std::string& handler, const std::string& sender = "") const {
        size_t n = 0;
        for (const auto& m : host.messages)
            n += m.handler == handler && (sender.empty() || m.sender == sender) ? 1 : 0;
        return n;
    }

    std::mt19937 random;
    std::vector<std::string> steps;
};

TEST_P(FlightPlansEquivalence, EveryEventLeavesTheFileThePlainWayLeavesIt) {
    for (int i = 0; i < 5; ++i) Change(host.AddFlight(kCallsigns[i]));
    host.SetMe(kOwnCallsigns[0]);
    Load();
    lastWritten = FileText();
    lastWrite = now;
    FaultyFiles files(Path());
    ravelin::test::ScopedFileSystem scoped(files);
    std::optional<ravelin::TimePoint> lastShown;

    for (int step = 0; step < 200; ++step) {
        const size_t kind = Pick(24);
        // Outside changes make the file another program's: the next timer call replaces it.
        if (kind >= 21) {
            EditFromOutside();
            continue;
        }
        if (Chance(8)) {
            files.next = Chance(50) ? FaultyFiles::Write::kRefused : FaultyFiles::Write::kBrokenOff;
            Log(files.next == FaultyFiles::Write::kRefused ? "the next write does not open"
                                                           : "the next write breaks off");
        }
        const FaultyFiles::Write fault = files.next;
        const std::optional<std::string> before = FileText();
        files.reads = files.writes = 0;
        host.messages.clear();
        // Now and then a burst, the events within the window of the last write; else every
        // failure is shown, none held back as a repeat.
        AdvanceMs(Chance(40) ? static_cast<long long>(Pick(40)) : 61'000);

        Plain plain;
        if (kind < 10 || host.Flights().empty()) {
            plain = Update();
        } else if (kind < 14) {
            plain = Disconnect();
        } else if (kind < 16) {
            plain = FullRewrite();
        } else {
            Log("timer");
            plain = Timer();
            host.Timer();
        }
        files.next = FaultyFiles::Write::kNormal;

        SCOPED_TRACE("seed " + std::to_string(std::get<0>(GetParam())) + ", step " +
                     std::to_string(step) + ":\n" + Steps());
        // As the file holds it: the plain way's text with the platform's line breaks.
        std::optional<std::string> written;
        if (plain.written) written = ravelin::WithPlatformLineBreaks(*plain.written);
        std::optional<std::string> expected = before;
        if (written && fault == FaultyFiles::Write::kNormal) expected = written;
        if (written && fault == FaultyFiles::Write::kBrokenOff)
            expected = written->substr(0, written->size() / 2);
        ASSERT_EQ(FileText(), expected);
        ASSERT_EQ(files.writes, written ? 1 : 0);
        ASSERT_LE(files.reads, 1);
        ASSERT_EQ(Shown("DEBUG"), static_cast<size_t>(plain.recordsBuilt));
        const bool fails = plain.fails || (written && fault == FaultyFiles::Write::kBrokenOff);
        // The same failure is not shown again within a minute.
        const bool quiet = !lastShown || now - *lastShown >= 60 * ravelin::kTicksPerSecond;
        if (fails && !quiet)
            ASSERT_LE(Shown("Ravelin", "Error"), 1u);
        else
            ASSERT_EQ(Shown("Ravelin", "Error"), fails ? 1u : 0u);
        if (Shown("Ravelin", "Error") > 0) lastShown = now;
        if (written && fault == FaultyFiles::Write::kNormal) {
            lastWritten = written;
            lastWrite = now;
        } else if (written) {
            owed = true;
            kept = plain.written;
        }
        ASSERT_EQ(Plugin().FlightPlansPending(), Waits());
    }
}

using Behaviour = ravelin::sim::ClientBehaviour;
std::string SeedAndClient(const ::testing::TestParamInfo<std::tuple<int, Client>>& param) {
    return std::string(std::get<1>(param.param).name) + "_" +
           std::to_string(std::get<0>(param.param));
}

INSTANTIATE_TEST_SUITE_P(Seeds, FlightPlansEquivalence,
                         ::testing::Combine(::testing::Range(1, 31),
                                            ::testing::Values(Client{
                                                "Defaults", Behaviour::Reports::kAfterCallback,
                                                Behaviour::TrackingReports::kDataType0,
                                                Behaviour::GroundStates::kCurrent})),
                         SeedAndClient);
// Under the client behaviours that the real one may have instead, fewer seeds.
INSTANTIATE_TEST_SUITE_P(
    Clients, FlightPlansEquivalence,
    ::testing::Combine(
        ::testing::Range(1, 9),
        ::testing::Values(
            Client{"ReportsWithinCall", Behaviour::Reports::kWithinCall,
                   Behaviour::TrackingReports::kDataType0, Behaviour::GroundStates::kCurrent},
            Client{"NoTrackingReports", Behaviour::Reports::kAfterCallback,
                   Behaviour::TrackingReports::kNone, Behaviour::GroundStates::kCurrent},
            Client{"OldGroundStates", Behaviour::Reports::kAfterCallback,
                   Behaviour::TrackingReports::kDataType0, Behaviour::GroundStates::kOld})),
    SeedAndClient);

// The flight plans file is put together from its elements' texts; each must be the text that the
// whole document's serialisation gives it, whatever the element holds.
TEST(ExchangeElementText, IsTheElementsTextInTheSerialisedArray) {
    const json elements[] = {
        {{"callsign", "IBE3101"}, {"speed", 450}, {"eobt", -930}, {"assumed", true}},
        {{"big", json::number_unsigned_t{18446744073709551615u}}, {"low", INT64_MIN}},
        {{"none", nullptr}, {"no", false}},
        {{"quote", "A\"B"}, {"backslash", "N\\S"}, {"tab", "\t"}, {"soh", "\x01"}},
        {{"del", "\x7F"}, {"utf8", "\xC3\xB1"}, {"latin1", "\xD1OR"}, {"cut", "\xE2\x82"}},
        {{"key \"quoted\"", 1}, {"\xE9", 2}},
        {{"double", 1.0}},
        {{"nested", {{"list", {1, json::object(), json::array()}}}}},
        json::object(),
        json::array(),
        json::array({1, "x"}),
        "text",
        7,
        nullptr,
    };
    for (const json& element : elements) {
        SCOPED_TRACE(element.dump(-1, ' ', true, json::error_handler_t::replace));
        const std::string array = ravelin::SerializeExchangeDocument(json::array({element, 0}));
        std::string text;
        ravelin::AppendExchangeElementText(text, element);
        EXPECT_EQ(ravelin::WithPlatformLineBreaks("[\n") + text +
                      ravelin::WithPlatformLineBreaks(",\n    0\n]"),
                  ravelin::WithPlatformLineBreaks(array));
    }
}

}  // namespace
