#include "strip_side/strip_side.h"

#include "strip_side/files.h"

#include "exchange/exchange_paths.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <thread>

namespace rvsim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void Sleep(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Elapsed(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// A name beside the petition that no other sender uses: this process, a count and a random part.
std::string StagingName(const std::string& petition) {
    static std::atomic<unsigned> count{0};
    static const unsigned process = std::random_device{}();
    std::ostringstream name;
    name << petition << "." << std::hex << process << "-" << count++ << "-"
         << std::chrono::steady_clock::now().time_since_epoch().count() << ".tmp";
    return name.str();
}

// Reads the whole file: nullopt with no reason when it is not there, a reason when it is there
// and cannot be read or is refused (not a regular file, larger than the bound).
std::optional<std::string> ReadFileOrReason(const std::string& path, std::string& reason) {
    FileRead read = ReadBoundedFile(path, kMostPublishedBytes);
    reason = read.problem;
    if (read.outcome != FileRead::Outcome::Read) return std::nullopt;
    return std::move(read.text);
}

}  // namespace

PetitionExchange ExchangePetition(
    const std::string& exchangeDir, const std::string& action,
    const std::vector<std::pair<std::string, std::string>>& parameters, double timeout,
    const std::atomic<bool>* stop, const std::function<void(const PetitionExchange&)>& written) {
    using Result = PetitionExchange::Result;
    PetitionExchange r;
    const std::string petition = ravelin::ExchangePath(exchangeDir, ravelin::kPetitionFileName);
    const std::string response = petition + ravelin::kResponseSuffix;
    r.petitionPath = petition;
    const auto start = std::chrono::steady_clock::now();
    auto stopped = [&] { return stop && stop->load(); };

    // One petition at a time: wait for one that another sender left to be taken first.
    while (Exists(petition)) {
        if (stopped()) {
            r.result = Result::Stopped;
            r.problem = "interrupted before the petition was written";
            return r;
        }
        if (Elapsed(start) >= timeout) {
            std::ostringstream problem;
            problem << petition << " still holds an earlier petition after " << timeout
                    << " s; is the client running with Ravelin loaded?";
            r.result = Result::Busy;
            r.problem = problem.str();
            return r;
        }
        Sleep(0.05);
    }

    json parameterObject = json::object();
    for (const auto& [key, value] : parameters) parameterObject[key] = value;
    json doc = {{"action", action}, {"parameters", parameterObject}};
    const std::string text = doc.dump();

    // The answer to this petition is whatever response file exists once the petition is gone.
    std::error_code ec;
    fs::remove(response, ec);
    if (ec && Exists(response)) {
        r.result = Result::FileFailed;
        r.problem = "cannot remove the earlier response " + response + ": " + ec.message();
        return r;
    }
    // Written under a name of its own, created new (no file or link there is written through),
    // and renamed into place: a poll never finds it half-written.
    const fs::path staging = StagingName(petition);
    if (auto reason = CreateNewFile(staging.string(), text)) {
        r.result = Result::FileFailed;
        r.problem = "cannot write " + staging.string() + ": " + *reason;
        return r;
    }
    fs::rename(staging, petition, ec);
    if (ec) {
        r.result = Result::FileFailed;
        r.problem = "cannot rename " + staging.string() + " to " + petition + ": " + ec.message();
        fs::remove(staging, ec);
        return r;
    }
    r.petition = text;
    if (written) written(r);

    while (Exists(petition)) {
        const bool interrupted = stopped();
        if (interrupted || Elapsed(start) >= timeout) {
            fs::remove(petition, ec);
            if (interrupted) {
                r.result = Result::Stopped;
                r.problem = "interrupted; the petition was withdrawn";
                return r;
            }
            std::ostringstream problem;
            problem << "no answer within " << timeout << " s; the petition "
                    << "was withdrawn. The plug-in polls " << petition
                    << " once a second: is the client running with Ravelin loaded, and is its "
                       "exchange directory (TEMP) "
                    << exchangeDir << "?";
            r.result = Result::NotTaken;
            r.problem = problem.str();
            return r;
        }
        Sleep(0.02);
    }

    std::string reason;
    auto answer = ReadFileOrReason(response, reason);
    if (!answer && !reason.empty()) {
        r.result = Result::FileFailed;
        r.problem =
            "the petition was taken, but its response " + response + " cannot be read: " + reason;
        return r;
    }
    if (!answer) {
        r.result = Result::NoResponse;
        r.problem =
            "the petition was taken without a response: the plug-in rejected it (no action it "
            "could read: check ACTION), or could not write " +
            response + " (its message window says so)";
        return r;
    }
    r.response = *answer;
    r.result = Result::Answered;
    // A petition written by another program over this one before it was taken replaces it: the
    // response then names another flight (or, for an error result, another action).
    auto trim = [](std::string t) {
        const char* blanks = " \t\r\n";
        t.erase(0, t.find_first_not_of(blanks));
        t.erase(t.find_last_not_of(blanks) + 1);
        return t;
    };
    const auto answered = ParsePublished(answer);
    std::string sentCallsign;
    for (const auto& [key, value] : parameters)
        if (key == "callsign") sentCallsign = value;
    if (answered && answered->is_object()) {
        const auto callsign = answered->find("callsign");
        const auto answeredAction = answered->find("action");
        std::string other;
        if (callsign != answered->end() && callsign->is_string() &&
            trim(callsign->get<std::string>()) != trim(sentCallsign))
            other = "flight " + callsign->get<std::string>();
        if (answeredAction != answered->end() && answeredAction->is_string() &&
            answeredAction->get<std::string>() != action)
            other = "action " + answeredAction->get<std::string>();
        if (!other.empty()) {
            r.result = Result::Replaced;
            r.problem = "the response in " + response + " answers a petition for the " + other +
                        ": another program wrote its petition over this one before the plug-in "
                        "took it, and this one was not performed";
        }
    }
    return r;
}

bool NestsWithin(const std::string& text, std::size_t most) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > most) return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

std::optional<json> ParsePublished(const std::optional<std::string>& text) {
    if (!text || !NestsWithin(*text, kMostPublishedDepth)) return std::nullopt;
    json doc = json::parse(*text, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

namespace {

// One published file: its text, or why it was refused.
void ReadPublished(const std::string& path, std::optional<std::string>& text,
                   std::string& problem) {
    FileRead read = ReadBoundedFile(path, kMostPublishedBytes);
    text.reset();
    problem = read.problem;
    if (read.outcome != FileRead::Outcome::Read) return;
    if (!NestsWithin(read.text, kMostPublishedDepth)) {
        problem = "nested deeper than " + std::to_string(kMostPublishedDepth) + " levels";
        return;
    }
    text = std::move(read.text);
}

}  // namespace

PublishedTexts ReadPublishedFiles(const std::string& exchangeDir) {
    const std::string dir = exchangeDir;
    PublishedTexts t;
    // A file caught half-written settles within moments: look again before taking it.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ReadPublished(ravelin::ExchangePath(dir, ravelin::kControllerFileName), t.controller,
                      t.controllerProblem);
        ReadPublished(ravelin::ExchangePath(dir, ravelin::kControllersListFileName), t.controllers,
                      t.controllersProblem);
        ReadPublished(ravelin::ExchangePath(dir, ravelin::kFlightPlansFileName), t.flightPlans,
                      t.flightPlansProblem);
        bool settled = true;
        for (const auto* text : {&t.controller, &t.controllers, &t.flightPlans})
            if (*text && !ParsePublished(*text)) settled = false;
        if (settled) break;
        Sleep(0.02);
    }
    return t;
}

}  // namespace rvsim
