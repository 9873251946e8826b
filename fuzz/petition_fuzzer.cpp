// The petition path on arbitrary bytes: the input is what the strip application left in the
// petition file. One timer call polls it (ProcessPetitionFile, ExecuteAction, the client's
// actions), then the client reports what the actions changed and the flight plans file follows.
//
// Checked for every input: nothing reaches the client; the petition file is gone; a response is
// written exactly when the petition asks for something, is complete JSON, and holds what the
// protocol says for that action and the client's state before it; the flight plans file still
// parses as an array of whole records.

#include "exchange/exchange_paths.h"
#include "fuzz_world.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

using nlohmann::json;

const char* const kMe = "LEMD_TWR";

// The client takes texts as C strings: a callsign with a zero byte in it names what comes before.
std::string AsClientSees(const std::string& text) {
    return std::string(text.c_str());
}

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// What the response must hold for a petition that asks for `action`, given the client before it.
json ExpectedResult(ravelin::sim::Host& host, const std::string& action, const json& parameters) {
    // A control character inside a text parameter (its blanks at the ends aside) refuses the
    // petition before anything else is looked at.
    if (parameters.is_object())
        for (const auto& [key, value] : parameters.items()) {
            if (!value.is_string()) continue;
            for (const char c : Trimmed(value.get<std::string>()))
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                    return {{"action", action},
                            {"error", "the parameter \"" + key + "\" holds a control character"}};
        }
    static const char* const kActions[] = {"assume",  "release",          "accept",
                                           "handoff", "set_cleared_flag", "set_ground_status"};
    bool known = false;
    for (const char* name : kActions) known = known || action == name;
    if (!known) return {{"action", action}, {"error", "Acci\xC3\xB3n no reconocida"}};

    std::vector<const char*> keys = {"callsign"};
    if (action == "handoff") keys.push_back("controller");
    if (action == "set_ground_status") keys.push_back("status");
    if (!parameters.is_object())
        return {{"action", action},
                {"error", std::string("[json.exception.type_error.306] cannot use value() with ") +
                              parameters.type_name()}};
    std::vector<std::string> values;
    for (const char* key : keys) {
        if (!parameters.contains(key)) {
            values.emplace_back();
        } else if (!parameters[key].is_string()) {
            return {{"action", action},
                    {"error", std::string("[json.exception.type_error.302] type must be string, "
                                          "but is ") +
                                  parameters[key].type_name()}};
        } else {
            values.push_back(parameters[key].get<std::string>());
        }
    }

    std::string callsign = action == "release" ? Trimmed(values[0]) : values[0];
    const ravelin::sim::Flight* flight = host.FindFlight(AsClientSees(callsign));
    const bool tracked = flight != nullptr && flight->trackedBy == kMe;
    if (action == "assume")
        return {{"callsign", callsign},
                {"success", flight != nullptr && (flight->trackedBy.empty() || tracked)}};
    if (action == "release") return {{"callsign", callsign}, {"success", tracked}};
    if (action == "accept") return {{"callsign", callsign}, {"success", flight != nullptr}};
    if (action == "handoff") {
        const std::string target = AsClientSees(values[1]);
        const bool known_target = host.FindController(target) != nullptr && target != kMe;
        return {{"callsign", callsign},
                {"controller", values[1]},
                {"success", tracked && known_target}};
    }
    if (action == "set_cleared_flag") return {{"success", flight != nullptr}};
    // set_ground_status: a ground-state word is taken up, unless another controller tracks the
    // flight; any other text only matches a ground state that the flight has already. States
    // compare by meaning: ST-UP is STUP, NSTS none.
    const auto meaning = [](const std::string& word) -> std::string {
        if (word == "ST-UP") return "STUP";
        if (word == "NSTS") return "";
        return word;
    };
    const std::string status = AsClientSees(values[1]);
    bool taken = false;
    if (flight != nullptr && !status.empty()) {
        const bool mine = flight->trackedBy.empty() || tracked;
        for (const std::string& word : host.groundStates) taken = taken || (mine && word == status);
        taken = taken || meaning(flight->groundState.value_or("")) == meaning(status);
    }
    return {{"success", taken}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ravelin::fuzz::World& world = ravelin::fuzz::TheWorld();
    const std::string petitionPath = world.File(ravelin::kPetitionFileName);
    const std::string responsePath = petitionPath + ravelin::kResponseSuffix;
    const std::string petition(reinterpret_cast<const char*>(data), size);

    // What a reader of the protocol expects: refused with why when larger than 64 KB or nested
    // deeper than 64 levels, else rejected unless it is an object whose "action" is a non-empty
    // string.
    const auto refusal = [&](const std::string& problem) -> json {
        return {{"action", ""}, {"error", petitionPath + ": " + problem}};
    };
    const json tooDeep = refusal("nested deeper than 64 levels");
    const bool tooLarge = petition.size() > 64 * 1024;
    const bool deep = !tooLarge && ravelin::fuzz::FirstValueDepth(petition) > 64;
    const std::optional<json> value =
        tooLarge || deep ? std::nullopt : ravelin::fuzz::FirstValue(petition);
    std::optional<json> expected;
    if (tooLarge) {
        expected = refusal("larger than 65536 bytes");
    } else if (deep) {
        expected = tooDeep;
    } else if (value && value->is_object() &&
               (!value->contains("action") || (*value)["action"].is_string())) {
        const std::string action = value->value("action", std::string());
        if (!action.empty()) {
            expected =
                ExpectedResult(world.host, action, value->value("parameters", json::object()));
            // An "id" that is a string or a number comes back as it was sent.
            const auto id = value->find("id");
            if (id != value->end() && (id->is_string() || id->is_number())) (*expected)["id"] = *id;
        }
    }

    ravelin::fuzz::RemoveFile(responsePath);
    ravelin::fuzz::WriteBytes(petitionPath, petition);
    world.AdvanceSeconds(1);
    world.host.Timer();
    world.CheckNothingEscaped();
    const std::vector<std::string> errors = world.TakeErrors();

    if (ravelin::fuzz::ReadBytes(petitionPath))
        ravelin::fuzz::Fail("the petition file was left behind");
    const std::optional<std::string> response = ravelin::fuzz::ReadBytes(responsePath);
    // A petition that goes wrong before its brackets pass the limit may be refused for them.
    const bool refusedForDepth = !value && !expected && response &&
                                 ravelin::fuzz::ParseWhole(*response, "the response") == tooDeep;
    // Only a refused petition is said in the message window, naming the petition file.
    for (const std::string& error : errors)
        if (!(tooLarge || deep || refusedForDepth) || error.rfind(petitionPath + ": ", 0) != 0)
            ravelin::fuzz::Fail("a failure was shown: " + error);
    if (refusedForDepth) return 0;
    if (expected.has_value() != response.has_value())
        ravelin::fuzz::Fail(response ? "a rejected petition was answered"
                                     : "a petition got no answer");
    if (response && ravelin::fuzz::ParseWhole(*response, "the response") != *expected)
        ravelin::fuzz::Fail("the response is\n" + *response + "\nbut should be\n" +
                            expected->dump(4));

    const std::optional<std::string> plans =
        ravelin::fuzz::ReadBytes(world.File(ravelin::kFlightPlansFileName));
    if (!plans) ravelin::fuzz::Fail("the flight plans file is gone");
    const json document = ravelin::fuzz::ParseWhole(*plans, "the flight plans file");
    if (!document.is_array()) ravelin::fuzz::Fail("the flight plans file is not an array");
    for (const json& record : document)
        if (!record.is_object() || record.size() != 21)
            ravelin::fuzz::Fail("a flight plan record is not whole: " + record.dump());
    return 0;
}
