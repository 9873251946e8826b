#include "petition.h"

#include "base/excerpt.h"

namespace ravelin {

Petition ReadPetition(const nlohmann::json& document) {
    Petition petition;
    petition.action = document.value("action", std::string());
    // Taken whatever its type; if it is not an object, TextParameter throws later.
    petition.parameters = document.value("parameters", nlohmann::json::object());
    const auto id = document.find("id");
    // An id of another type, such as true or an array, is ignored.
    if (id != document.end() && (id->is_string() || id->is_number())) petition.id = *id;
    return petition;
}

nlohmann::json AnswerWithId(nlohmann::json result, const nlohmann::json& id) {
    if (!id.is_null()) result["id"] = id;
    return result;
}

std::string TextParameter(const nlohmann::json& parameters, const char* key) {
    return parameters.value(key, std::string());
}

std::string TrimBlanks(const std::string& text) {
    const char* const blanks = " \t\n\r";
    const std::string::size_type first = text.find_first_not_of(blanks);
    // With nothing but blanks, substr would throw on npos as its start.
    if (first == std::string::npos) return std::string();
    const std::string::size_type last = text.find_last_not_of(blanks);
    // For " AB1 " first is 1 and last is 3, so three characters are kept.
    return text.substr(first, last - first + 1);
}

std::optional<std::string> ParameterWithControlCharacter(const nlohmann::json& parameters) {
    if (!parameters.is_object()) return std::nullopt;
    for (const auto& [key, value] : parameters.items()) {
        if (!value.is_string()) continue;
        const std::string text = TrimBlanks(value.get_ref<const std::string&>());
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return key;
    }
    return std::nullopt;
}

nlohmann::json ControlCharacterResult(const std::string& action, const std::string& parameter) {
    return FailedActionResult(action,
                              "the parameter \"" + parameter + "\" holds a control character");
}

// Unlike TextParameter, a missing or non-text callsign gives nullopt here instead of an empty text
// or an exception.
std::optional<std::string> ActionCallsign(const nlohmann::json& parameters) {
    if (!parameters.is_object()) return std::nullopt;
    const auto callsign = parameters.find("callsign");
    if (callsign == parameters.end() || !callsign->is_string()) return std::nullopt;
    // Going through c_str() cuts the text at an embedded NUL, just where the host calls that take
    // c_str() stop reading.
    return std::string(TrimBlanks(callsign->get<std::string>()).c_str());
}

nlohmann::json ActionResult(bool success) {
    // The inner braces form a key and value pair, which makes the JSON an object, not an array.
    return nlohmann::json{{"success", success}};
}

nlohmann::json ActionResult(const std::string& callsign, bool success) {
    return nlohmann::json{{"callsign", callsign}, {"success", success}};
}

nlohmann::json ActionResult(const std::string& callsign, const std::string& controller,
                            bool success) {
    return nlohmann::json{{"callsign", callsign}, {"controller", controller}, {"success", success}};
}

nlohmann::json UnrecognisedActionResult(const std::string& action) {
    return FailedActionResult(action, kUnrecognisedAction);
}

nlohmann::json FailedActionResult(const std::string& action, const std::string& message) {
    return nlohmann::json{{"action", action}, {"error", message}};
}

std::string GroundStateMismatchMessage(const char* status, const char* groundState) {
    std::string message = "Scratchpad cambiado a ";
    // The status is the petition's, another program's text: shown only as a short excerpt.
    message += Excerpt(status != nullptr ? status : "", kExcerptLength);
    message += " pero GroundState actual es ";
    message += groundState != nullptr ? groundState : "";
    return message;
}

}  // namespace ravelin
