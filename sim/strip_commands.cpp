#include "strip_commands.h"

#include "cli.h"

#include "exchange/exchange_paths.h"
#include "strip_side/strip_side.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

namespace rvsim {

namespace fs = std::filesystem;
using nlohmann::json;

int SendPetition(const SendOptions& options, std::ostream& out, std::ostream& err) {
    using Result = PetitionExchange::Result;
    const PetitionExchange r =
        ExchangePetition(options.exchangeDir, options.action, options.parameters, options.timeout,
                         options.stop, [&](const PetitionExchange& sent) {
                             out << "sent " << sent.petition << " to " << sent.petitionPath << "\n";
                         });
    if (r.result == Result::Stopped) {
        if (!r.petition.empty()) err << ErrorPrefix("send") << r.problem << "\n";
        return kExitInterrupted;
    }
    if (r.result != Result::Answered) {
        if (r.result == Result::Replaced) out << r.response << "\n";
        err << ErrorPrefix("send") << r.problem << "\n";
        return r.result == Result::NoResponse || r.result == Result::Replaced ? kSendFailed
                                                                              : kSendTimeout;
    }
    out << r.response << "\n";
    auto result = ParsePublished(r.response);
    if (result && result->is_object() && result->contains("success") &&
        (*result)["success"] == true)
        return kSendSuccess;
    return kSendFailed;
}

namespace {

std::string Cell(const std::string& text, size_t width) {
    std::string t = text.size() > width ? text.substr(0, width) : text;
    return t + std::string(width - t.size(), ' ');
}

std::string Field(const json& record, const char* key) {
    if (!record.is_object() || !record.contains(key)) return "";
    const json& v = record.at(key);
    if (v.is_string()) return v.get<std::string>();
    if (v.is_boolean()) return v.get<bool>() ? "yes" : "";
    if (v.is_null()) return "";
    return v.dump();
}

std::string Rule() {
    return std::string(79, '-') + "\n";
}

}  // namespace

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
    b << Cell("CALLSIGN", 9) << Cell("TYPE", 5) << Cell("DEP", 5) << Cell("ARR", 5)
      << Cell("STAND", 7) << Cell("RWY", 4) << Cell("SID", 9) << Cell("SQK", 5) << Cell("GROUND", 7)
      << Cell("ASSUMED", 8) << "CLEARED\n";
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

int WatchBoard(const WatchOptions& options, std::ostream& out, std::ostream& err) {
    const std::string dir = options.exchangeDir;
    // A directory that is not there yet is no board: the plug-in does not create it (the
    // simulator does, and EuroScope's TEMP exists).
    std::error_code ec;
    const fs::file_status status =
        fs::status(dir.empty() ? std::string(1, ravelin::kPathSeparator) : dir, ec);
    if (status.type() == fs::file_type::not_found || !fs::is_directory(status)) {
        err << "ravelin-sim watch: the exchange directory " << dir << " cannot be watched: "
            << std::make_error_code(status.type() == fs::file_type::not_found
                                        ? std::errc::no_such_file_or_directory
                                        : std::errc::not_a_directory)
                   .message()
            << "\n";
        return kExitUsage;
    }
    PublishedTexts shown;
    bool first = true;
    for (;;) {
        const PublishedTexts texts = ReadPublishedFiles(dir);
        if (first || texts != shown) {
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
            for (const auto& [name, problem] :
                 {std::pair<const char*, const std::string*>{ravelin::kControllerFileName,
                                                             &texts.controllerProblem},
                  {ravelin::kControllersListFileName, &texts.controllersProblem},
                  {ravelin::kFlightPlansFileName, &texts.flightPlansProblem}})
                if (!problem->empty()) out << name << " cannot be read: " << *problem << "\n";
            if (!options.once) out << "(watching " << dir << "; Ctrl-C to stop)\n";
            out.flush();
            shown = texts;
            first = false;
        }
        if (options.once) return kExitDone;
        if (options.stop && options.stop->load()) return kExitInterrupted;
        std::this_thread::sleep_for(std::chrono::duration<double>(options.interval));
    }
}

}  // namespace rvsim
