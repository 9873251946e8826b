// The petition and the action results as plain values, without the client: what the strip
// application asks for, and what it reads back in the response file.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace ravelin {

// The largest petition file that is read: far above any request; a larger one is refused unread.
inline constexpr std::size_t kLargestPetition = 64 * 1024;

// The one request that a petition file holds.
struct Petition {
    std::string action;         // "" asks for nothing
    nlohmann::json parameters;  // whatever the petition gave; an empty object when it gave none
    nlohmann::json id;          // the petition's "id" when it is a string or a number; else null
};

// Takes the action name and the parameters out of a parsed petition. Fails with the JSON
// library's type_error 306 when the document is not an object and 302 when "action" is not a
// string; those petitions are rejected, not answered.
Petition ReadPetition(const nlohmann::json& document);

// The action result as the response carries it: with the petition's "id", unchanged, when the
// petition has one, and exactly as it is otherwise.
nlohmann::json AnswerWithId(nlohmann::json result, const nlohmann::json& id);

// One text parameter of an action: the empty text when the key is missing. Fails with the
// library's type_error 306 when the parameters are not an object, 302 when the member is not a
// string (null included).
std::string TextParameter(const nlohmann::json& parameters, const char* key);

// The callsign without leading and trailing spaces, tabs, line feeds and carriage returns; no
// other character counts as blank.
std::string TrimBlanks(const std::string& text);

// The first parameter whose text holds a control character (below U+0020, or U+007F) inside it,
// past the blanks that TrimBlanks takes away; nullopt when none does. Such a text would reach the
// client cut at a NUL or with codes that it does not show.
std::optional<std::string> ParameterWithControlCharacter(const nlohmann::json& parameters);

// The answer to a petition with such a parameter: an error result naming it, nothing performed.
nlohmann::json ControlCharacterResult(const std::string& action, const std::string& parameter);

// The flight that the parameters name, as the client takes a callsign (blanks trimmed, up to a
// NUL); nullopt when they name none.
std::optional<std::string> ActionCallsign(const nlohmann::json& parameters);

// The answer to an action that was performed.
nlohmann::json ActionResult(bool success);
nlohmann::json ActionResult(const std::string& callsign, bool success);
nlohmann::json ActionResult(const std::string& callsign, const std::string& controller,
                            bool success);

// The answers to an action that was not performed: an unknown name, or a failure on the way.
// Neither has a "success" member.
inline constexpr const char* kUnrecognisedAction = "Acci\xC3\xB3n no reconocida";
nlohmann::json UnrecognisedActionResult(const std::string& action);
nlohmann::json FailedActionResult(const std::string& action, const std::string& message);

// What the message window says when the client did not take the status up as the ground state;
// a null ground state (the client gives none) reads as nothing. The status is shown as an
// excerpt (base/excerpt.h): at most kExcerptLength characters of printable ASCII.
std::string GroundStateMismatchMessage(const char* status, const char* groundState);

}  // namespace ravelin
