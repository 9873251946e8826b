// The controller's dot-commands: `.ravelin help`, `status`, `debug on|off` and `publish`, read
// from the command line that the client hands over, and the lines that each shows. Plain values
// only: the plug-in gathers the status and does what a command asks.
#pragma once

#include "base/wall_clock.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelin {

// One published file as it stands on disk.
struct PublishedFileStatus {
    std::string name;
    bool present = false;
    std::optional<long long> secondsSinceWritten;  // nullopt: unknown
    std::optional<std::size_t> records;            // nullopt: it cannot be read as a document
    std::string problem;                           // why it cannot be read; "" when it can
};

// The last petition that this instance performed.
struct PetitionNote {
    std::string action;
    std::string answer;  // "success true", "success false", or "error: ..."
    TimePoint at = 0;
};

struct RavelinStatus {
    std::string version;
    std::string airport;
    std::string callsign;
    std::string directory;
    std::optional<std::string> directoryProblem;
    bool publishes = false;
    std::string role;  // whether it publishes, or why it stays quiet
    std::vector<PublishedFileStatus> files;
    std::optional<PetitionNote> lastPetition;
    bool displayOpen = false;
    std::size_t failuresLastHour = 0;
    std::string lastFailure;
    bool debugMessages = true;
    TimePoint now = 0;
};

enum class CommandAction { kNone, kDebugOn, kDebugOff, kPublish };

struct CommandReply {
    bool taken = false;  // false: not Ravelin's command, left to other plug-ins; nothing shown
    CommandAction action = CommandAction::kNone;
    std::vector<std::string> lines;  // to show, one message each
};

// Answers a command line; `status` is asked only by the commands that need it.
CommandReply AnswerCommand(const std::string& line, const std::function<RavelinStatus()>& status);

// The published file at the path as it stands: whether it is there, how long ago it was written,
// its number of records (an array's elements, an object's one). Never follows a link.
PublishedFileStatus LookAtPublishedFile(const std::string& path);

}  // namespace ravelin
