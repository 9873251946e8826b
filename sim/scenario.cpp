/*
 * Turns the JSON text of a scenario into checked, typed values and fills a simulated host with
 * them. The text is parsed once, then read by two checkers: one fixed at UTF-8 for the keys, the
 * host's code page and the client's behaviour, and a second one that converts the other texts to
 * that code page. A value that does not pass ends the whole load with a ScenarioError naming the
 * file and the place. The fields of flights and controllers are checked first into a JSON object
 * and applied in a separate step, because the fields of an event have to wait until the runner
 * plays it.
 */
#include "scenario.h"

#include "cli.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <vector>

namespace ravelin::sim {

using nlohmann::json;

namespace {

// Where in the document a value stands, for messages: events[3].set.scratchPad
std::string Member(const std::string& place, const std::string& key) {
    // The root of the document has an empty place, so a top-level key is named alone: "me", not
    // ".me".
    return place.empty() ? key : place + "." + key;
}
std::string Element(const std::string& place, size_t index) {
    return place + "[" + std::to_string(index) + "]";
}

const char* TypeName(const json& v) {
    return v.type_name();
}

// "unknown key", with the known key nearest to it when one is near enough to be meant.
template <class Keys>
std::string UnknownKey(const std::string& key, const Keys& known) {
    // Copied into a vector because the known keys come both as arrays and as initializer lists.
    const std::vector<std::string> names(std::begin(known), std::end(known));
    if (auto nearest = NearestName(key, names))
        return "unknown key; did you mean \"" + *nearest + "\"?";
    return "unknown key";
}

// The keys of a flight and of a controller, as a scenario names them.
const char* const kFlightKeys[] = {
    "callsign", "origin",     "destination",  "route",          "sid",          "departureRwy",
    "eobt",     "planType",   "aircraftType", "aircraftFPType", "trueAirspeed", "finalAltitude",
    "squawk",   "scratchPad", "groundState",  "cleared",        "trackedBy",    "handoffTo"};
// Serves the suggestions only; which keys are accepted is decided by the chain of tests in
// ControllerFields, so the two have to be kept alike.
const char* const kControllerKeys[] = {"callsign", "positionId", "rating", "facility", "frequency"};

// Checks the values of one document and hands them back as C++ values. Each check is given the
// place of its value, and a failed check throws, so the code after it can rely on the type. It
// holds nothing but the file name and the code page and no method changes it, so one Parser serves
// any number of values.
class Parser {
public:
    Parser(std::string fileName, CodePage page) : m_file(std::move(fileName)), m_page(page) {}

    // Gives messages such as "a.json: events[3].at: must be 0 or more"; with an empty place the
    // middle part is left out. Being noreturn, it can stand as the last statement of functions
    // that return a value, as in Choice and ScenarioCodePage.
    [[noreturn]] void Fail(const std::string& place, const std::string& problem) const {
        throw ScenarioError(m_file + ": " + (place.empty() ? "" : place + ": ") + problem);
    }

    // Has to come before the keys of a value are walked: on an array, it.key() would throw the
    // library's own exception, which tells neither file nor place.
    const json& Object(const json& v, const std::string& place) const {
        if (!v.is_object()) Fail(place, std::string("must be an object, not ") + TypeName(v));
        return v;
    }

    // Expects an object and stops at the first key that is not known. Without this check a
    // misspelled optional key would be ignored and its default used without a word.
    void OnlyKeys(const json& object, const std::string& place,
                  std::initializer_list<const char*> known) const {
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool ok = std::any_of(known.begin(), known.end(),
                                  [&](const char* k) { return it.key() == k; });
            if (!ok) Fail(Member(place, it.key()), UnknownKey(it.key(), known));
        }
    }

    // The result is in the host's code page, not UTF-8: "é" is two bytes in the file and one byte
    // here when the page is windows-1252.
    std::string Text(const json& v, const std::string& place) const {
        if (!v.is_string()) Fail(place, std::string("must be a string, not ") + TypeName(v));
        const std::string& utf8 = v.get_ref<const std::string&>();
        return ToCodePage(m_page, utf8);
    }

    int Integer(const json& v, const std::string& place) const {
        // A number written with a fraction is refused even when it is whole: 3.0 is a float to the
        // library, 3 an integer.
        if (!v.is_number_integer())
            Fail(place, std::string("must be an integer, not ") + TypeName(v));
        // Read into the wider type first, so that a value such as 3000000000 can be compared with
        // the limits of int before it is narrowed.
        auto n = v.get<long long>();
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            Fail(place, "does not fit in a 32-bit integer");
        return static_cast<int>(n);
    }

    // Takes integers too, so "at": 3 and "at": 3.0 mean the same.
    double Number(const json& v, const std::string& place) const {
        if (!v.is_number()) Fail(place, std::string("must be a number, not ") + TypeName(v));
        return v.get<double>();
    }

    bool Flag(const json& v, const std::string& place) const {
        if (!v.is_boolean()) Fail(place, std::string("must be true or false, not ") + TypeName(v));
        return v.get<bool>();
    }

    // Checks flight fields and returns them with their texts in the host's code page.
    json FlightFields(const json& fields, const std::string& place, bool callsignAllowed) const {
        Object(fields, place);
        // Holds known keys only, each with the type that ApplyFlightFields asks for, so that step
        // needs no checks of its own. Once converted, a text may no longer be valid UTF-8, and a
        // plain dump() of this object would then throw; whoever prints it has to pass an error
        // handler, as the runner does.
        json out = json::object();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const std::string& key = it.key();
            const std::string at = Member(place, key);
            const json& v = it.value();
            // An entry of the flights list gives its callsign here. The set of an event may not,
            // as the event already names its flight beside the set.
            if (key == "callsign" && !callsignAllowed)
                Fail(at, "a flight's callsign cannot change");
            if (key == "callsign" || key == "origin" || key == "destination" || key == "route" ||
                key == "sid" || key == "departureRwy" || key == "eobt" || key == "planType" ||
                key == "aircraftFPType" || key == "squawk" || key == "scratchPad" ||
                key == "trackedBy" || key == "handoffTo") {
                out[key] = Text(v, at);
            } else if (key == "aircraftType") {
                std::string t = Text(v, at);
                // Counts bytes after the conversion, since the flight holds a single char: "é"
                // passes under windows-1252 and fails under utf8, where it takes two.
                if (t.size() > 1) Fail(at, "must be one character (or empty for none)");
                out[key] = t;
            } else if (key == "groundState") {
                // A null is kept as a value of its own and clears the ground state when applied; a
                // key left out leaves the state as it was.
                out[key] = v.is_null() ? json() : json(Text(v, at));
            } else if (key == "trueAirspeed" || key == "finalAltitude") {
                out[key] = Integer(v, at);
            } else if (key == "cleared") {
                out[key] = Flag(v, at);
            } else {
                // A new field needs its key in kFlightKeys, a branch in this chain and one in
                // ApplyFlightFields. If the last is forgotten, the field is accepted here and then
                // has no effect.
                Fail(at, UnknownKey(key, kFlightKeys));
            }
        }
        return out;
    }

    // Allows a callsign in an event's set as well, unlike the fields of a flight: the runner takes
    // it as the controller's new name.
    json ControllerFields(const json& fields, const std::string& place) const {
        Object(fields, place);
        json out = json::object();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const std::string& key = it.key();
            const std::string at = Member(place, key);
            if (key == "callsign" || key == "positionId")
                out[key] = Text(it.value(), at);
            else if (key == "rating" || key == "facility")
                out[key] = Integer(it.value(), at);
            else if (key == "frequency")
                out[key] = Number(it.value(), at);
            else
                Fail(at, UnknownKey(key, kControllerKeys));
        }
        return out;
    }

    // Tells a missing key, a value of another type and an empty text apart. The test for the key
    // comes first because at() on a missing one throws the library's exception instead of a
    // ScenarioError.
    std::string RequiredText(const json& object, const char* key, const std::string& place) const {
        if (!object.contains(key)) Fail(place, std::string("needs \"") + key + "\"");
        std::string t = Text(object.at(key), Member(place, key));
        if (t.empty()) Fail(Member(place, key), "must not be empty");
        return t;
    }

    // Reads the time, the kind and the note first, as they are common to all events. The kind then
    // decides which other keys are allowed, so an unknown key is reported only after the kind was
    // recognised.
    Event ParseEvent(const json& v, const std::string& place) const {
        Object(v, place);
        Event e;
        if (!v.contains("at")) Fail(place, "needs \"at\" (seconds from load)");
        e.at = Number(v.at("at"), Member(place, "at"));
        // The time is the sort key in EventList, and a value that is not a number would break the
        // ordering that the sort relies on.
        if (!std::isfinite(e.at) || e.at < 0) Fail(Member(place, "at"), "must be 0 or more");
        if (!v.contains("event")) Fail(place, "needs \"event\"");
        // Converted like other texts, yet it can still be compared with the literals below: ASCII
        // is the same in all three code pages.
        const std::string kind = Text(v.at("event"), Member(place, "event"));
        // A note is printed to the terminal, never handed to the client: kept as UTF-8.
        if (v.contains("note")) {
            if (!v.at("note").is_string())
                Fail(Member(place, "note"),
                     std::string("must be a string, not ") + TypeName(v.at("note")));
            e.note = v.at("note").get<std::string>();
        }
        if (kind == "flightPlanUpdate" || kind == "assignedDataUpdate") {
            e.kind = kind == "flightPlanUpdate" ? EventKind::kFlightPlanUpdate
                                                : EventKind::kAssignedDataUpdate;
            OnlyKeys(v, place, {"at", "event", "note", "callsign", "set", "dataType"});
            e.callsign = RequiredText(v, "callsign", place);
            if (v.contains("set")) e.set = FlightFields(v.at("set"), Member(place, "set"), false);
            if (v.contains("dataType"))
                e.dataType = Integer(v.at("dataType"), Member(place, "dataType"));
        } else if (kind == "flightPlanDisconnect" || kind == "controllerDisconnect") {
            e.kind = kind == "flightPlanDisconnect" ? EventKind::kFlightPlanDisconnect
                                                    : EventKind::kControllerDisconnect;
            OnlyKeys(v, place, {"at", "event", "note", "callsign"});
            e.callsign = RequiredText(v, "callsign", place);
        } else if (kind == "controllerUpdate") {
            e.kind = EventKind::kControllerUpdate;
            OnlyKeys(v, place, {"at", "event", "note", "callsign", "set"});
            e.callsign = RequiredText(v, "callsign", place);
            if (v.contains("set")) e.set = ControllerFields(v.at("set"), Member(place, "set"));
        } else if (kind == "openDisplay") {
            e.kind = EventKind::kOpenDisplay;
            OnlyKeys(v, place, {"at", "event", "note", "name"});
            // The name has to be there but may be empty, which is why RequiredText is not used.
            if (!v.contains("name")) Fail(place, "needs \"name\"");
            e.displayName = Text(v.at("name"), Member(place, "name"));
        } else if (kind == "closeDisplay" || kind == "logoff" || kind == "logon" ||
                   kind == "crash") {
            e.kind = kind == "closeDisplay" ? EventKind::kCloseDisplay
                     : kind == "logoff"     ? EventKind::kLogoff
                     : kind == "logon"      ? EventKind::kLogon
                                            : EventKind::kCrash;
            OnlyKeys(v, place, {"at", "event", "note"});
        } else if (kind == "petition") {
            e.kind = EventKind::kPetition;
            OnlyKeys(v, place, {"at", "event", "note", "petition", "text"});
            bool hasValue = v.contains("petition");
            bool hasText = v.contains("text");
            // The two flags are equal when both keys are given and when neither is, so one test
            // refuses both cases.
            if (hasValue == hasText) Fail(place, "needs exactly one of \"petition\" and \"text\"");
            if (hasValue) {
                // Written anew by the library rather than copied from the file: spaces go and keys
                // are sorted, so {"id": "7", "action": "x"} becomes {"action":"x","id":"7"}. A
                // petition that must keep its exact form, or is not valid JSON at all, has to be
                // given as "text".
                e.petitionText = v.at("petition").dump();
            } else {
                const json& t = v.at("text");
                // Checked here rather than by Text, which would convert the petition to the host's
                // code page.
                if (!t.is_string())
                    Fail(Member(place, "text"),
                         std::string("must be a string, not ") + TypeName(t));
                e.petitionText =
                    t.get<std::string>();  // raw bytes, as the strip application writes
            }
        } else if (kind == "command") {
            e.kind = EventKind::kCommand;
            OnlyKeys(v, place, {"at", "event", "note", "text"});
            e.commandText = RequiredText(v, "text", place);
        } else {
            // The names in the message are listed by hand: a new event needs a branch above, its
            // name here and a case in EventName.
            Fail(Member(place, "event"),
                 "unknown event \"" + kind +
                     "\" (known: flightPlanUpdate, assignedDataUpdate, flightPlanDisconnect, "
                     "controllerUpdate, controllerDisconnect, openDisplay, closeDisplay, petition, "
                     "logoff, logon, command, crash)");
        }
        return e;
    }

private:
    std::string m_file;
    CodePage m_page;
};

// One of a member's names, its place in the list being the value.
template <class Enum>
Enum Choice(const Parser& p, const json& client, const char* key,
            std::initializer_list<const char*> names) {
    const std::string place = Member("client", key);
    const std::string value = p.Text(client.at(key), place);
    int index = 0;
    std::string known;
    for (const char* name : names) {
        // The position is cast straight to the enum: for "reports", "withinCall" is at index 1 and
        // gives the enumerator of value 1. The names must therefore stand in the order of the
        // enumerators, counted from 0; changing either order alone would change what a scenario
        // means without any error.
        if (value == name) return static_cast<Enum>(index);
        // Collects the choices for the message, such as "current" or "old", in case none matches.
        known += std::string(index == 0 ? "" : " or ") + "\"" + name + "\"";
        ++index;
    }
    p.Fail(place, "must be " + known);
}

// Starts from the defaults of ClientBehaviour and changes only what the scenario names, so an
// empty object gives the default client.
ClientBehaviour ParseClient(const Parser& p, const json& v) {
    p.Object(v, "client");
    p.OnlyKeys(v, "client",
               {"connectionType", "ownDisconnect", "reports", "trackingReports", "groundStates",
                "disconnectingFlightPlan"});
    ClientBehaviour c;
    using B = ClientBehaviour;
    if (v.contains("connectionType")) {
        c.connectionType = p.Integer(v.at("connectionType"), "client.connectionType");
        // Relies on the connection types being numbered without a gap between these two constants.
        // The message repeats the bounds as digits and has to follow them.
        if (c.connectionType < EuroScopePlugIn::CONNECTION_TYPE_DIRECT ||
            c.connectionType > EuroScopePlugIn::CONNECTION_TYPE_SWEATBOX)
            p.Fail("client.connectionType", "must be 1 to 6 (a connected client's type)");
    }
    if (v.contains("ownDisconnect"))
        c.ownDisconnect =
            Choice<B::OwnDisconnect>(p, v, "ownDisconnect", {"notReported", "reported"});
    if (v.contains("reports"))
        c.reports = Choice<B::Reports>(p, v, "reports", {"afterCallback", "withinCall"});
    if (v.contains("trackingReports"))
        c.trackingReports =
            Choice<B::TrackingReports>(p, v, "trackingReports", {"dataType0", "none"});
    if (v.contains("groundStates"))
        c.groundStates = Choice<B::GroundStates>(p, v, "groundStates", {"current", "old"});
    if (v.contains("disconnectingFlightPlan"))
        c.disconnectingFlightPlan = Choice<B::DisconnectingFlightPlan>(
            p, v, "disconnectingFlightPlan", {"callsignOnly", "null"});
    return c;
}

}  // namespace

// The reverse of the names that ParseEvent reads, so the runner prints an event as the scenario
// spells it.
const char* EventName(EventKind kind) {
    switch (kind) {
        case EventKind::kFlightPlanUpdate:
            return "flightPlanUpdate";
        case EventKind::kAssignedDataUpdate:
            return "assignedDataUpdate";
        case EventKind::kFlightPlanDisconnect:
            return "flightPlanDisconnect";
        case EventKind::kControllerUpdate:
            return "controllerUpdate";
        case EventKind::kControllerDisconnect:
            return "controllerDisconnect";
        case EventKind::kOpenDisplay:
            return "openDisplay";
        case EventKind::kCloseDisplay:
            return "closeDisplay";
        case EventKind::kPetition:
            return "petition";
        case EventKind::kLogoff:
            return "logoff";
        case EventKind::kLogon:
            return "logon";
        case EventKind::kCommand:
            return "command";
        case EventKind::kCrash:
            return "crash";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// Writes the fields that are present and leaves the rest, so it serves both a new flight and an
// update in play: {"squawk": "1234"} changes the squawk alone. The fields must have passed
// FlightFields, as get() throws on a value of another type; an unknown key is skipped here.
void ApplyFlightFields(Flight& f, const json& fields) {
    // A null value, as for an event without fields, changes nothing.
    if (!fields.is_object()) return;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string& k = it.key();
        const json& v = it.value();
        if (k == "callsign")
            f.callsign = v.get<std::string>();
        else if (k == "origin")
            f.origin = v.get<std::string>();
        else if (k == "destination")
            f.destination = v.get<std::string>();
        else if (k == "route")
            f.route = v.get<std::string>();
        else if (k == "sid")
            f.sid = v.get<std::string>();
        else if (k == "departureRwy")
            f.departureRwy = v.get<std::string>();
        else if (k == "eobt")
            f.eobt = v.get<std::string>();
        else if (k == "planType")
            f.planType = v.get<std::string>();
        else if (k == "aircraftType") {
            std::string t = v.get<std::string>();
            // An empty text stores '\0' for none. FlightFields let at most one byte through, so
            // t[0] is otherwise the whole text.
            f.aircraftType = t.empty() ? '\0' : t[0];
        } else if (k == "aircraftFPType")
            f.aircraftFPType = v.get<std::string>();
        else if (k == "trueAirspeed")
            f.trueAirspeed = v.get<int>();
        else if (k == "finalAltitude")
            f.finalAltitude = v.get<int>();
        else if (k == "squawk")
            f.squawk = v.get<std::string>();
        else if (k == "scratchPad")
            f.scratchPad = v.get<std::string>();
        else if (k == "groundState") {
            // Has to be tested before get(), which throws when asked for a string from null.
            if (v.is_null())
                f.groundState.reset();
            else
                f.groundState = v.get<std::string>();
        } else if (k == "cleared")
            f.cleared = v.get<bool>();
        else if (k == "trackedBy")
            f.trackedBy = v.get<std::string>();
        else if (k == "handoffTo")
            f.handoffTo = v.get<std::string>();
    }
}

// Leaves out the callsign on purpose of its callers: ControllerList sets it itself, and in play
// the runner renames the controller through the host before it applies the other fields. Like its
// counterpart for flights, it expects checked fields and keeps those not given.
void ApplyControllerFields(Controller& c, const json& fields) {
    if (!fields.is_object()) return;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const std::string& k = it.key();
        const json& v = it.value();
        if (k == "positionId")
            c.positionId = v.get<std::string>();
        else if (k == "rating")
            c.rating = v.get<int>();
        else if (k == "facility")
            c.facility = v.get<int>();
        else if (k == "frequency")
            c.frequency = v.get<double>();
    }
}

namespace {

// The text as a JSON object; the library's message names the line and column where it is none.
json ScenarioDocument(const std::string& text, const std::string& fileName) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error& e) {
        std::string what = e.what();
        // The library's message opens with its exception's name and number in brackets. The cut
        // falls after the "] " that closes them, two characters on; a message without that mark is
        // given whole.
        auto at = what.find("] ");
        throw ScenarioError(fileName + ": not valid JSON: " +
                            (at == std::string::npos ? what : what.substr(at + 2)));
    }
    // Texts such as [] and 3 are valid JSON and come this far, but the checks of the keys need an
    // object.
    if (!doc.is_object())
        throw ScenarioError(fileName + ": must hold a JSON object, not " + doc.type_name());
    return doc;
}

// The names are matched exactly, case included: "utf8" is taken, "UTF-8" is not.
CodePage ScenarioCodePage(const Parser& p, const json& v) {
    const std::string page = p.Text(v, "hostCodePage");
    if (page == "windows-1252") return CodePage::kWindows1252;
    if (page == "latin1") return CodePage::kLatin1;
    if (page == "utf8") return CodePage::kUtf8;
    p.Fail("hostCodePage", "must be \"windows-1252\", \"latin1\" or \"utf8\"");
}

// An empty array is accepted and is not the same as no array: PopulateHost then replaces the
// host's words with an empty list, while without the key the host keeps its own.
std::vector<std::string> GroundStateWords(const Parser& p, const json& list) {
    if (!list.is_array()) p.Fail("groundStates", "must be an array of strings");
    std::vector<std::string> words;
    for (size_t i = 0; i < list.size(); ++i)
        words.push_back(p.Text(list[i], Element("groundStates", i)));
    return words;
}

std::vector<Controller> ControllerList(const Parser& p, const json& list) {
    if (!list.is_array()) p.Fail("controllers", "must be an array");
    std::vector<Controller> controllers;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string place = Element("controllers", i);
        json fields = p.ControllerFields(list[i], place);
        if (!fields.contains("callsign")) p.Fail(place, "needs \"callsign\"");
        Controller c;
        // Set here because ApplyControllerFields passes over the callsign.
        c.callsign = fields["callsign"].get<std::string>();
        // Compares with the entries read so far, so the message points at the later of two equal
        // callsigns.
        for (const auto& known : controllers)
            if (known.callsign == c.callsign)
                p.Fail(Member(place, "callsign"), "\"" + c.callsign + "\" is listed twice");
        ApplyControllerFields(c, fields);
        controllers.push_back(c);
    }
    return controllers;
}

std::vector<Flight> FlightList(const Parser& p, const json& list) {
    if (!list.is_array()) p.Fail("flights", "must be an array");
    std::vector<Flight> flights;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string place = Element("flights", i);
        // The flag allows the callsign, which ApplyFlightFields then sets with the other fields;
        // the search for a double can therefore only follow it.
        json fields = p.FlightFields(list[i], place, true);
        if (!fields.contains("callsign")) p.Fail(place, "needs \"callsign\"");
        Flight f;
        ApplyFlightFields(f, fields);
        for (const auto& known : flights)
            if (known.callsign == f.callsign)
                p.Fail(Member(place, "callsign"), "\"" + f.callsign + "\" is listed twice");
        flights.push_back(f);
    }
    return flights;
}

// The events in the order of their times; those of one time as the file lists them.
std::vector<Event> EventList(const Parser& p, const json& list) {
    if (!list.is_array()) p.Fail("events", "must be an array");
    std::vector<Event> events;
    // Parsed before the sort, so the index in a message is the event's place in the file, not its
    // turn in play.
    for (size_t i = 0; i < list.size(); ++i)
        events.push_back(p.ParseEvent(list[i], Element("events", i)));
    // The runner walks the events by index and takes the last one's time as the latest, so it
    // depends on this order. Events at 5, 2 and 5 seconds are played as the second, the first, the
    // third.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.at < b.at; });
    return events;
}

}  // namespace

// Every section is optional, so {} gives a Scenario of defaults. The sections are not compared
// with each other: an update may name a flight or controller that is not listed, and the runner
// adds it when the event is played.
Scenario ParseScenario(const std::string& text, const std::string& fileName) {
    const json doc = ScenarioDocument(text, fileName);
    Scenario s;
    // The keys, the code page and the client's behaviour are read before the code page is known;
    // the other texts are read in it.
    Parser pre(fileName, CodePage::kUtf8);
    pre.OnlyKeys(
        doc, "",
        {"me", "hostCodePage", "client", "groundStates", "controllers", "flights", "events"});
    if (doc.contains("hostCodePage")) s.codePage = ScenarioCodePage(pre, doc.at("hostCodePage"));
    if (doc.contains("client")) s.client = ParseClient(pre, doc.at("client"));
    // Can be made only once the code page is read, since it keeps the page it is given for all its
    // texts.
    Parser p(fileName, s.codePage);
    // A null counts as no entry, and PopulateHost then does not call SetMe.
    if (doc.contains("me") && !doc.at("me").is_null()) s.me = p.Text(doc.at("me"), "me");
    if (doc.contains("groundStates")) s.groundStates = GroundStateWords(p, doc.at("groundStates"));
    if (doc.contains("controllers")) s.controllers = ControllerList(p, doc.at("controllers"));
    if (doc.contains("flights")) s.flights = FlightList(p, doc.at("flights"));
    if (doc.contains("events")) s.events = EventList(p, doc.at("events"));
    return s;
}

// Reads the file whole and in binary, so the parser gets its bytes without any translation of line
// ends. The path as given becomes the file name in the messages.
Scenario LoadScenarioFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    return ParseScenario(text.str(), path);
}

// Copies the scenario into the host and leaves the scenario as it was. The runner calls this
// before it loads the plug-in, so the plug-in finds the flights and controllers in place from its
// first call.
void PopulateHost(Host& host, const Scenario& scenario) {
    host.client = scenario.client;
    host.codePage = scenario.codePage;
    if (scenario.groundStates) host.groundStates = *scenario.groundStates;
    // The entry is added under its callsign and then overwritten whole, so fields the scenario
    // left out take the defaults of a new Controller; the flights below are treated alike.
    for (const auto& c : scenario.controllers) host.AddController(c.callsign) = c;
    if (scenario.me) host.SetMe(*scenario.me);
    for (const auto& f : scenario.flights) host.AddFlight(f.callsign) = f;
}

}  // namespace ravelin::sim
