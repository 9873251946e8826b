// The strip application's side of the exchange, as `send`, `watch` and the board share it: the
// petition's handshake and the reading of the published files.
#pragma once

#include "exchange/file_entry.h"
#include "exchange/json_depth.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::sim {

// One petition through the handshake that holds with several writers: the petition carries an
// id of its own, is written under a unique name created exclusively, and is placed with an
// operation that never replaces a petition already there (waiting and trying again while one is);
// its answer is the response that carries its id, and the response is never deleted. On the
// timeout or the stop only this petition is withdrawn, as its directory entry (what a link in its
// place names is never deleted). `written` is called once the petition is in place. `send` and
// `board` both send their petitions through it.
struct PetitionExchange {
    enum class Result {
        kAnswered,  // taken, and `response` holds the response with this petition's id
        kReplaced,  // taken, but the response answers another petition: this one was not performed
        kNoResponse,  // taken without a response: rejected, or the response could not be written
        kNotTaken,    // not taken within the timeout: withdrawn
        kBusy,        // other petitions held the place until the timeout: nothing placed
        kStopped,     // stopped by the caller: withdrawn if it was placed
        kFileFailed,  // a file of the handshake could not be written, placed or read
    };
    Result result = Result::kFileFailed;
    std::string petitionPath;
    std::string id;        // the petition's "id"
    std::string petition;  // the text written; empty when none was
    std::string response;  // the response's text, for kAnswered and kReplaced
    std::string problem;   // what went wrong, naming the file, for every other result
};
PetitionExchange ExchangePetition(
    const std::string& exchangeDir, const std::string& action,
    const std::vector<std::pair<std::string, std::string>>& parameters, double timeout,
    const std::atomic<bool>* stop = nullptr,
    const std::function<void(const PetitionExchange&)>& written = nullptr);

// A new petition id, unique among the processes and petitions of this machine:
// "ravelin-sim-<process>-<counter>-<random>".
std::string NewPetitionId();

// The "id" of a petition's or a response's text, as a string or a number's text; empty when it
// has none or does not parse.
std::string IdOf(const std::string& text);

// The published files are read only when they are regular files of at most this size, nested at
// most this deep; others are refused, with the problem. The bound holds the plug-in's flight
// plans file at the busiest airport: 10,000 flights make 6 MB, 20,000 with long routes about
// 24 MB. The Python client library holds to the same bound.
inline constexpr std::size_t kMostPublishedBytes = ravelin::kLargestPublishedFile;
inline constexpr std::size_t kMostPublishedDepth = ravelin::kDeepestExchangeDocument;

// The texts of the three published files (nullopt: the file is missing, or refused). A file
// caught while it is rewritten in place is read again a few times over a tenth of a second; one
// that still does not parse is returned as read. `watch` and `board` both read the files through
// it.
struct PublishedTexts {
    std::optional<std::string> controller;
    std::optional<std::string> controllers;
    std::optional<std::string> flightPlans;
    // Why a file that is there was refused; "" when it was read or is missing.
    std::string controllerProblem;
    std::string controllersProblem;
    std::string flightPlansProblem;
    bool operator==(const PublishedTexts& o) const {
        return controller == o.controller && controllers == o.controllers &&
               flightPlans == o.flightPlans && controllerProblem == o.controllerProblem &&
               controllersProblem == o.controllersProblem &&
               flightPlansProblem == o.flightPlansProblem;
    }
    bool operator!=(const PublishedTexts& o) const { return !(*this == o); }
};
PublishedTexts ReadPublishedFiles(const std::string& exchangeDir);

// The three published files as a watcher keeps them: each is read again only when its size,
// modification time or identity (device and inode, where the platform has them) changed since
// the read that settled it, and each text is parsed once per change, so that a watcher beside
// files that do not change reads and parses nothing. A file modified within the last two seconds
// is read at every look: a rewrite of the same size within the file system's time step would
// leave the stamp as it was.
class PublishedWatch {
public:
    explicit PublishedWatch(std::string exchangeDir);
    // Looks at the files; true when a text or a problem is not what the last look gave.
    bool Look();
    const PublishedTexts& Texts() const { return m_texts; }
    // The documents of the texts that parse (nullopt for the others), parsed once per change.
    const std::optional<nlohmann::json>& Controller() const { return m_files[0].document; }
    const std::optional<nlohmann::json>& Controllers() const { return m_files[1].document; }
    const std::optional<nlohmann::json>& FlightPlans() const { return m_files[2].document; }
    // Whether the last look changed the file's text or problem: 0 the controller file, 1 the
    // controllers list, 2 the flight plans file.
    bool Moved(std::size_t file) const { return file < 3 && m_files[file].moved; }
    // How many times a file was read since the start, for the tests of idleness.
    std::size_t Reads() const { return m_reads; }

    struct Stamp {
        bool present = false;
        std::uintmax_t size = 0;
        long long modified = 0;                // on the file system's clock
        long long changed = 0;                 // the status change (POSIX), the creation (Windows)
        std::uintmax_t device = 0, inode = 0;  // the volume and the file index on Windows
        bool recent = false;                   // modified within the last two seconds
        bool operator==(const Stamp& o) const {
            return present == o.present && size == o.size && modified == o.modified &&
                   changed == o.changed && device == o.device && inode == o.inode;
        }
    };

private:
    struct File {
        std::string path;
        std::optional<std::string>* text;
        std::string* problem;
        std::optional<nlohmann::json> document;
        std::optional<Stamp> settled;  // the stamp of the last read that nothing can change
        bool moved = false;
    };
    std::string m_dir;
    PublishedTexts m_texts;
    File m_files[3];
    std::size_t m_reads = 0;
};

// The text's document; nullopt when there is no text, it nests deeper than kMostPublishedDepth,
// or it does not parse.
std::optional<nlohmann::json> ParsePublished(const std::optional<std::string>& text);

}  // namespace ravelin::sim
