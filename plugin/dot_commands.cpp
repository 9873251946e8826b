/*
 * Answers the ".ravelin" commands typed by the controller. AnswerCommand splits the line into
 * words, picks a branch by command and word count, and returns the lines to show together with an
 * action; it changes no setting and writes no file itself, but leaves that to its caller. The
 * status callback is called only by the branches that need it, status and publish.
 * LookAtPublishedFile gathers the state of one file in the form that StatusLines prints.
 */
#include "dot_commands.h"

#include "base/excerpt.h"
#include "exchange/exchange_file.h"
#include "plugin/boundary.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>

namespace ravelin {

namespace {

const char* const kHelp[] = {
    ".ravelin help: these lines",
    ".ravelin status: the version, the position, the exchange directory and its files, the last "
    "petition, the display and the failures of the last hour",
    ".ravelin debug on|off: the DEBUG message of every record built (kept for the next sessions)",
    ".ravelin publish: writes the controller file, the controllers list and the flight plans "
    "file whole, now",
};

// At most this many characters of the controller's own text are shown back.
const std::size_t kEchoLimit = 32;

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values other than EOF, which a signed char above 0x7F
    // would be; hence the cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Runs of blanks separate words and never yield empty ones, so a blank line gives an empty list.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Each unit runs until the next reaches two, and division rounds down: 119 gives "119 s ago", 120
// "2 min ago", 7199 "119 min ago" and 7200 "2 h ago". A negative age comes from a stamp later than
// the present clock.
std::string Ago(long long seconds) {
    if (seconds < 0) return "just now";
    if (seconds < 120) return std::to_string(seconds) + " s ago";
    if (seconds < 7200) return std::to_string(seconds / 60) + " min ago";
    return std::to_string(seconds / 3600) + " h ago";
}

std::vector<std::string> StatusLines(const RavelinStatus& s) {
    std::vector<std::string> lines;
    lines.push_back("Ravelin " + s.version + "; airport " +
                    (s.airport.empty() ? "none" : s.airport) + ", own callsign " +
                    (s.callsign.empty() ? "none" : s.callsign));
    lines.push_back("exchange directory " + s.directory + ": " +
                    (s.directoryProblem ? "cannot be used: " + *s.directoryProblem : "usable"));
    lines.push_back("this instance " + s.role);
    for (const PublishedFileStatus& f : s.files) {
        std::string line = f.name + ": ";
        if (!f.present) {
            line += "absent";
        } else {
            // An empty record count marks a file that is present but could not be read; the reason
            // is then in f.problem, shortened for display.
            line += f.records
                        ? std::to_string(*f.records) + " record" + (*f.records == 1 ? "" : "s")
                        : "unreadable: " + ShownFailure(f.problem);
            if (f.secondsSinceWritten) line += ", written " + Ago(*f.secondsSinceWritten);
        }
        lines.push_back(line);
    }
    if (s.lastPetition)
        lines.push_back("last petition: " + s.lastPetition->action + ", " + s.lastPetition->answer +
                        ", " + Ago((s.now - s.lastPetition->at) / kTicksPerSecond));
    else
        lines.push_back("last petition: none performed");
    lines.push_back(std::string("the \"Ravelin Connector\" display is ") +
                    (s.displayOpen ? "open" : "not open: set_cleared_flag fails without it"));
    lines.push_back("DEBUG messages " + std::string(s.debugMessages ? "on" : "off"));
    if (s.failuresLastHour == 0)
        lines.push_back("failures in the last hour: none");
    else
        lines.push_back("failures in the last hour: " + std::to_string(s.failuresLastHour) +
                        "; the last: " + ShownFailure(s.lastFailure));
    return lines;
}

}  // namespace

// A line that is blank or starts with another word returns with `taken` still unset. The command
// and its argument are matched in any case, and ".ravelin" alone means help.
CommandReply AnswerCommand(const std::string& line, const std::function<RavelinStatus()>& status) {
    CommandReply reply;
    const std::vector<std::string> words = Words(line);
    if (words.empty() || Lower(words[0]) != ".ravelin") return reply;
    reply.taken = true;
    const std::string command = words.size() > 1 ? Lower(words[1]) : "help";
    const std::string argument = words.size() > 2 ? Lower(words[2]) : "";
    // The word counts are exact, so ".ravelin status now" matches no command and ends in the last
    // branch.
    if (command == "help" && words.size() <= 2) {
        reply.lines.assign(std::begin(kHelp), std::end(kHelp));
    } else if (command == "status" && words.size() == 2) {
        reply.lines = StatusLines(status());
    } else if (command == "debug" && words.size() == 3 && (argument == "on" || argument == "off")) {
        const bool on = argument == "on";
        reply.action = on ? CommandAction::kDebugOn : CommandAction::kDebugOff;
        reply.lines.push_back(std::string("DEBUG messages ") + (on ? "on" : "off") +
                              ", kept for the next sessions");
    } else if (command == "publish" && words.size() == 2) {
        // The status is asked for first, because an instance that does not publish must get no
        // publish action; it is told its role instead.
        const RavelinStatus s = status();
        if (s.publishes) {
            reply.action = CommandAction::kPublish;
            reply.lines.push_back(
                "the controller file, the controllers list and the flight plans file written "
                "whole");
        } else {
            reply.lines.push_back("nothing written: this instance " + s.role);
        }
    } else if (command == "debug") {
        reply.lines.push_back("usage: .ravelin debug on|off");
    } else {
        reply.lines.push_back("\"" + Excerpt(line, kEchoLimit) +
                              "\" is no Ravelin command; .ravelin help lists them");
    }
    return reply;
}

PublishedFileStatus LookAtPublishedFile(const std::string& path) {
    namespace fs = std::filesystem;
    PublishedFileStatus f;
    f.name = fs::path(path).filename().string();
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link is reported as present but not a
    // regular file, and its target is never read.
    const fs::file_status kind = fs::symlink_status(path, ec);
    if (ec || !fs::exists(kind)) return f;
    f.present = true;
    if (!fs::is_regular_file(kind)) {
        f.problem = "not a regular file";
        return f;
    }
    const fs::file_time_type written = fs::last_write_time(path, ec);
    // A time that cannot be read only leaves the age out; the contents are still looked at.
    if (!ec)
        f.secondsSinceWritten = std::chrono::duration_cast<std::chrono::seconds>(
                                    fs::file_time_type::clock::now() - written)
                                    .count();
    try {
        const std::optional<nlohmann::json> document = ReadExchangeFile(path);
        if (!document) {
            f.problem = "it does not open";
        } else {
            // An array counts its elements, so an empty list has 0 records; any other document
            // counts as one.
            f.records = document->is_array() ? document->size() : 1;
        }
    } catch (const std::exception& e) {
        f.problem = e.what();
    }
    return f;
}

}  // namespace ravelin
