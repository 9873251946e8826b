/*
 * Serves two commands that meet the plug-in through files in an exchange directory: one sends a
 * petition and turns its outcome into an exit status, the other keeps drawing the published files
 * as a text board. The argument checks stand apart from the sending, which does not repeat them,
 * so a caller has to run them first. When an answer is false, the published files are read afresh
 * to explain the refusal. Published text can be absent, unusable at the moment or well formed, and
 * both commands keep these three cases apart.
 */
#include "strip_commands.h"

#include "cli.h"

#include "base/utf8.h"
#include "exchange/exchange_paths.h"
#include "strip_side/strip_side.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

#if !defined(_WIN32)
#include <unistd.h>

#include <cerrno>
#endif

namespace ravelin::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The parameters that each of the six actions reads.
struct ActionParameters {
    const char* action;
    std::vector<const char*> parameters;
};
// The order of the parameters here is the order in which messages name them. SendArgumentsProblem
// also takes its list of known actions from this table, so a row added here makes an action both
// accepted and checked.
const ActionParameters kActionParameters[] = {
    {"assume", {"callsign"}},           {"release", {"callsign"}},
    {"accept", {"callsign"}},           {"handoff", {"callsign", "controller"}},
    {"set_cleared_flag", {"callsign"}}, {"set_ground_status", {"callsign", "status"}},
};

// The first match wins when a key is given twice. A key that was not given reads the same as one
// given with an empty value, so this cannot tell whether a parameter is present.
std::string Parameter(const Parameters& parameters, const std::string& key) {
    for (const auto& [k, v] : parameters)
        if (k == key) return v;
    return "";
}

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

}  // namespace

// Looks only at whether each key is present; an empty value counts as given and is left to
// SendArgumentsProblem. An action outside the table yields nullopt, just as a complete set does,
// so the action itself must be checked separately. For "handoff" with no parameters the result is
// "handoff needs callsign=... and controller=... (handoff callsign=... controller=...)".
std::optional<std::string> MissingParameters(const std::string& action,
                                             const Parameters& parameters) {
    for (const ActionParameters& a : kActionParameters) {
        if (action != a.action) continue;
        std::string needs;
        for (const char* key : a.parameters) {
            const bool given = std::any_of(parameters.begin(), parameters.end(),
                                           [&](const auto& p) { return p.first == key; });
            // The " and " goes in only once something is already listed, so a single missing key
            // reads "needs callsign=..." with no joining word.
            if (!given) needs += std::string(needs.empty() ? "" : " and ") + key + "=...";
        }
        if (needs.empty()) return std::nullopt;
        std::string usage = action;
        for (const char* key : a.parameters) usage += std::string(" ") + key + "=...";
        return action + " needs " + needs + " (" + usage + ")";
    }
    return std::nullopt;
}

// Returns the first problem found, or nullopt when the arguments can be sent. The text checks run
// before the table is consulted, so the action is known to be UTF-8 and within the limit by the
// time a later message quotes it.
std::optional<std::string> SendArgumentsProblem(const std::string& action,
                                                const Parameters& parameters) {
    const auto checkText = [](const std::string& what,
                              const std::string& text) -> std::optional<std::string> {
        if (!IsUtf8(text)) return what + " is not UTF-8 text";
        // The limit counts bytes, not characters, and is inclusive: a text of exactly that size
        // passes.
        if (text.size() > kMostSendArgumentBytes)
            return what + " is longer than " + std::to_string(kMostSendArgumentBytes) + " bytes";
        return std::nullopt;
    };
    if (auto bad = checkText("the action", action)) return bad;
    if (action.empty()) return std::string("the action is empty");
    std::vector<std::string> actions;
    for (const ActionParameters& a : kActionParameters) actions.emplace_back(a.action);
    if (std::find(actions.begin(), actions.end(), action) == actions.end())
        return Unknown("unknown action", action, actions);
    for (const auto& [key, value] : parameters) {
        // The key goes before its value because the message about the value contains the key.
        if (auto bad = checkText("a parameter's key", key)) return bad;
        if (auto bad = checkText("the value of " + key + "=", value)) return bad;
    }
    // Only presence has been settled after this call; the loop below then refuses an empty value,
    // which MissingParameters lets through.
    if (auto missing = MissingParameters(action, parameters)) return missing;
    for (const auto& [key, value] : parameters)
        if (value.empty() && (key == "callsign" || key == "controller" || key == "status"))
            return key + "= is empty: " + action + " needs a " + key;
    return std::nullopt;
}

// Builds the second half of the message for a false answer. It describes what the files hold when
// they are read here, which may already differ from what they held when the petition was judged.
std::string WhatTheFilesShow(const std::string& exchangeDir, const std::string& action,
                             const Parameters& parameters) {
    const std::string callsign = Parameter(parameters, "callsign");
    const PublishedTexts texts = ReadPublishedFiles(exchangeDir);
    const std::string plansPath = ravelin::ExchangePath(exchangeDir, ravelin::kFlightPlansFileName);
    if (!texts.flightPlans)
        return "nothing is published: there is no " + plansPath +
               " (the client has no own position yet, or is not connected)";
    const std::optional<json> plans = ParsePublished(texts.flightPlans);
    if (!plans || !plans->is_array())
        return plansPath + " is being rewritten; 'ravelin-sim watch' shows it as it settles";
    // Points into *plans, which therefore has to outlive every use of it. The loop does not stop
    // at a match, so with duplicate callsigns the last record is the one described.
    const json* record = nullptr;
    for (const json& r : *plans)
        if (r.is_object() && r.value("callsign", json()) == callsign) record = &r;
    if (record == nullptr)
        return Quoted(callsign) +
               " is not published: the flight plans file has no such flight (the client does "
               "not know it, or it neither departs from nor arrives at the airport)";
    // The default is a json null rather than a bool: value() with a bool default throws when the
    // field holds another type, while this comparison is simply false for a missing, null or
    // non-boolean field.
    const bool assumed = record->value("assumed", json()) == true;
    const auto groundState = record->find("groundState");
    const std::string ground = groundState != record->end() && groundState->is_string()
                                   ? groundState->get<std::string>()
                                   : std::string();
    const std::string shown = "the flight plans file shows " + callsign;
    // The ground status, cleared flag and assume cases return before the test of who tracks the
    // flight, since their messages are wanted whether or not it is assumed. Moving that test up
    // would hide them.
    if (action == "set_ground_status")
        return shown + " with the ground state " + Quoted(ground) + " now, not " +
               Quoted(Parameter(parameters, "status"));
    if (action == "set_cleared_flag")
        return shown + " with the cleared flag " +
               (record->value("clearedFlag", json()) == true ? "on" : "off") +
               "; the flag is set through a \"Ravelin Connector\" display, which must be open "
               "in the client";
    if (action == "assume")
        return shown + (assumed ? " assumed by you already"
                                : " not assumed by you: another controller tracks it");
    if (!assumed)
        return shown +
               " not assumed by you: it is tracked by someone else, or by no one, and "
               "only its tracking controller can " +
               action + " it";
    if (action == "handoff") {
        const std::string target = Parameter(parameters, "controller");
        const std::optional<json> list = ParsePublished(texts.controllers);
        bool known = false;
        if (list && list->is_array())
            for (const json& c : *list)
                if (c.is_object() && c.value("callsign", json()) == target) known = true;
        if (!known)
            return shown + " assumed by you, but " + Quoted(target) +
                   " is not in the controllers list";
    }
    // Reached for an assumed flight when no more specific reason was found, including a handoff
    // whose target is in the controllers list.
    return shown + " assumed by you, ground state " + Quoted(ground);
}

// The response goes to out and explanations go to err, so the two can be separated by redirecting.
// Only an answer whose "success" is the boolean true gives kSendSuccess.
int SendPetition(const SendOptions& options, std::ostream& out, std::ostream& err) {
    using Result = PetitionExchange::Result;
    const std::string& dir = options.exchangeDir.path;
    const PetitionExchange r =
        ExchangePetition(dir, options.action, options.parameters, options.timeout, options.stop,
                         [&](const PetitionExchange& sent) {
                             out << "sent " << sent.petition << " to " << sent.petitionPath << "\n";
                         });
    if (r.result == Result::kStopped) {
        // With an empty petition the stop is silent; the exit status is the same either way.
        if (!r.petition.empty()) err << ErrorPrefix("send") << r.problem << "\n";
        return kExitInterrupted;
    }
    if (r.result != Result::kAnswered) {
        // Even a response that does not count as the answer is printed, so the user can see what
        // was found.
        if (r.result == Result::kReplaced) out << r.response << "\n";
        err << ErrorPrefix("send") << r.problem;
        if (r.result == Result::kNotTaken || r.result == Result::kBusy ||
            r.result == Result::kFileFailed)
            err << " (the exchange directory: " << options.exchangeDir.Described() << ")";
        err << "\n";
        // No response and a replaced one count as a failed send; the other unanswered outcomes
        // share kSendTimeout.
        return r.result == Result::kNoResponse || r.result == Result::kReplaced ? kSendFailed
                                                                                : kSendTimeout;
    }
    out << r.response << "\n";
    auto result = ParsePublished(r.response);
    if (result && result->is_object() && result->value("success", json()) == true)
        return kSendSuccess;
    // A "success" that is missing or not a boolean matches neither comparison, because the null
    // default equals neither true nor false. The response printed above is then the only output,
    // and the status is still kSendFailed.
    if (result && result->is_object() && result->value("success", json()) == false)
        err << ErrorPrefix("send") << "the answer is false; "
            << WhatTheFilesShow(dir, options.action, options.parameters) << "\n";
    return kSendFailed;
}

namespace {

// Returns exactly width bytes, cut or padded with spaces. Cutting first keeps the subtraction from
// going below zero, which would wrap around in an unsigned type. Cell("A320", 5) gives "A320" and
// one space.
std::string Cell(const std::string& text, size_t width) {
    std::string t = text.size() > width ? text.substr(0, width) : text;
    return t + std::string(width - t.size(), ' ');
}

// Another program's text for the terminal: control characters (escape and bell codes among them,
// the C1 codes too) shown as "?".
std::string Printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for below
        // 0x20, turning every non-ASCII letter into question marks; the cast prevents that.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) {
            shown += '?';
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // In UTF-8 a C1 code is two bytes, 0xC2 and then 0x80 to 0x9F. The extra step skips
            // the second byte, so 0xC2 0x9B becomes a single "?", while 0xC2 0xA0 is outside the
            // range and passes unchanged.
            shown += '?';
            ++i;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

// Never assumes a shape: a record that is not an object, a missing key, null and false all come
// back empty, true becomes "yes", and a number appears as its JSON text.
std::string Field(const json& record, const char* key) {
    if (!record.is_object() || !record.contains(key)) return "";
    const json& v = record.at(key);
    if (v.is_string()) return Printable(v.get<std::string>());
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "";
    if (v.is_null()) return "";
    return v.dump();
}

// The 79 dashes match the width at which RenderBoard wraps the controllers line.
std::string Rule() {
    return std::string(79, '-') + "\n";
}

// Why the directory cannot be read (listed and entered); nullopt when it can.
std::optional<std::string> UnreadableDirectory(const std::string& dir) {
    std::error_code ec;
    fs::directory_iterator listing(dir, ec);
    if (ec) return ec.message();
#if !defined(_WIN32)
    // Opening the listing proves only read permission; reaching the files inside also takes search
    // permission, which X_OK tests. A directory with the first but not the second would list names
    // whose contents cannot be read.
    if (::access(dir.c_str(), X_OK) != 0) return std::generic_category().message(errno);
#endif
    return std::nullopt;
}

}  // namespace

// Draws purely from the texts it is given and reads no files. Each section tests for a missing
// text before looking at the parsed result, so "not published" and "being rewritten" stay
// distinct.
std::string RenderBoard(const std::optional<std::string>& controller,
                        const std::optional<std::string>& controllers,
                        const std::optional<std::string>& flightPlans) {
    std::ostringstream b;
    b << "Ravelin strip board"
      << "\n"
      << Rule();

    auto me = ParsePublished(controller);
    if (!controller)
        b << "Position: (no controller file: not published yet, or withdrawn)\n";
    else if (!me || !me->is_object())
        b << "Position: (controller file is being rewritten)\n";
    else
        b << "Position: " << Field(*me, "callsign") << "  id " << Field(*me, "id") << "\n";

    auto list = ParsePublished(controllers);
    if (!controllers) {
        b << "Controllers: (no controllers list)\n";
    } else if (!list || !list->is_array()) {
        b << "Controllers: (controllers list is being rewritten)\n";
    } else {
        std::string line = "Controllers:";
        for (const auto& c : *list) {
            std::string entry = " " + Field(c, "callsign");
            if (c.is_object() && c.value("isMe", json()) == true) entry += "*";
            const std::string frequency = Field(c, "frequency");
            if (!frequency.empty()) entry += " " + frequency;
            // Each entry carries its own leading space, so the sum is the full width of the line.
            // With 70 characters so far, an entry of 9 still fits at 79 and one of 10 starts a new
            // line. The 12 spaces there are as wide as "Controllers:", which keeps the entries
            // aligned.
            if (line.size() + entry.size() > 79) {
                b << line << "\n";
                line = "            ";
            }
            line += entry;
        }
        if (list->empty()) line += " none";
        b << line << "\n";
    }
    b << Rule();

    auto plans = ParsePublished(flightPlans);
    if (!flightPlans) {
        b << "(no flight plans file: not published yet, or withdrawn)\n";
        return b.str();
    }
    if (!plans || !plans->is_array()) {
        b << "(flight plans file is being rewritten)\n";
        return b.str();
    }
    // The widths here must match those in the row loop below, column by column. They add up to 64,
    // and "CLEARED" brings the heading to 71, inside the 79 of the rule.
    b << Cell("CALLSIGN", 9) << Cell("TYPE", 5) << Cell("DEP", 5) << Cell("ARR", 5)
      << Cell("STAND", 7) << Cell("RWY", 4) << Cell("SID", 9) << Cell("SQK", 5) << Cell("GROUND", 7)
      << Cell("ASSUMED", 8) << "CLEARED\n";
    // A record that is not an object still gets a row, a blank one, so the number of rows agrees
    // with the count printed underneath.
    for (const auto& r : *plans) {
        b << Cell(Field(r, "callsign"), 9) << Cell(Field(r, "aircraftType"), 5)
          << Cell(Field(r, "departure"), 5) << Cell(Field(r, "arrival"), 5)
          << Cell(Field(r, "stand"), 7) << Cell(Field(r, "pistaSalida"), 4)
          << Cell(Field(r, "sid"), 9) << Cell(Field(r, "sqk"), 5)
          << Cell(Field(r, "groundState"), 7) << Cell(Field(r, "assumed"), 8)
          << Field(r, "clearedFlag") << "\n";
    }
    b << plans->size() << (plans->size() == 1 ? " strip\n" : " strips\n");
    return b.str();
}

// Runs until one board is drawn with once set, the stop flag is raised, or the directory cannot be
// used; these return kExitDone, kExitInterrupted and kExitUsage respectively.
int WatchBoard(const WatchOptions& options, std::ostream& out, std::ostream& err) {
    const std::string dir = options.exchangeDir.path;
    // A directory that is not there yet is no board: the plug-in does not create it (the
    // simulator does, and EuroScope's TEMP exists).
    std::error_code ec;
    const fs::file_status status =
        fs::status(dir.empty() ? std::string(1, ravelin::kPathSeparator) : dir, ec);
    if (status.type() == fs::file_type::not_found || !fs::is_directory(status)) {
        err << "ravelin-sim watch: the exchange directory " << options.exchangeDir.Described()
            << " cannot be watched: "
            << std::make_error_code(status.type() == fs::file_type::not_found
                                        ? std::errc::no_such_file_or_directory
                                        : std::errc::not_a_directory)
                   .message()
            << "\n";
        return kExitUsage;
    }
    // Lives outside the loop because Look() reports movement from one call to the next; a new
    // object on each round would have nothing earlier to compare with.
    PublishedWatch published(dir);
    bool first = true;
    for (;;) {
        // A directory that cannot be listed or entered shows nothing of what it holds: every
        // file would read as missing or refused.
        if (auto problem = UnreadableDirectory(dir.empty() ? "." : dir)) {
            // The check is repeated on each round, so a directory that is removed or loses its
            // permissions during the watch ends it with a message instead of a board of missing
            // files.
            err << "ravelin-sim watch: the exchange directory " << options.exchangeDir.Described()
                << " cannot be watched: " << *problem << "\n";
            return kExitUsage;
        }
        // Look() comes before Texts(), so the board is drawn from the texts of this round.
        const bool moved = published.Look();
        const PublishedTexts& texts = published.Texts();
        if (first || moved) {
            // Erasing alone leaves the cursor where it was, so the sequence first moves it to the
            // top left corner.
            if (options.redrawInPlace)
                out << "\x1b[H\x1b[2J";  // clear the terminal
            else if (!first)
                out << "\n";  // into a file or a pipe, one board after the other
            // A refused file is there: shown as unreadable, with the problem, not as missing.
            const auto shownText = [](const std::optional<std::string>& text,
                                      const std::string& problem) {
                return problem.empty() ? text : std::optional<std::string>("");
            };
            out << RenderBoard(shownText(texts.controller, texts.controllerProblem),
                               shownText(texts.controllers, texts.controllersProblem),
                               shownText(texts.flightPlans, texts.flightPlansProblem));
            // The first pair spells out its type so that the braces after it can be deduced from
            // it. The pairs hold pointers, so the problem texts are not copied.
            for (const auto& [name, problem] :
                 {std::pair<const char*, const std::string*>{ravelin::kControllerFileName,
                                                             &texts.controllerProblem},
                  {ravelin::kControllersListFileName, &texts.controllersProblem},
                  {ravelin::kFlightPlansFileName, &texts.flightPlansProblem}})
                if (!problem->empty()) out << name << " cannot be read: " << *problem << "\n";
            if (!options.once) out << "(watching " << dir << "; Ctrl-C to stop)\n";
            // The loop sleeps next; without the flush a finished board could sit in the buffer
            // until a later one pushes it out.
            out.flush();
            first = false;
        }
        // Tested before the stop flag, so a single board that was drawn reports kExitDone even if
        // a stop arrived meanwhile.
        if (options.once) return kExitDone;
        // The flag is optional and is read once per round, so a stop that arrives during the sleep
        // takes effect only after the interval has passed and the directory has been looked at
        // once more.
        if (options.stop && options.stop->load()) return kExitInterrupted;
        std::this_thread::sleep_for(std::chrono::duration<double>(options.interval));
    }
}

}  // namespace ravelin::sim
