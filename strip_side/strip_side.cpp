#include "strip_side/strip_side.h"

#include "strip_side/files.h"

#include "exchange/exchange_paths.h"
#include "exchange/file_entry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#endif

namespace ravelin::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

void Pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double Elapsed(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads the whole file: nullopt with no reason when it is not there, a reason when it is there
// and cannot be read or is refused (not a regular file, larger than the bound).
std::optional<std::string> ReadFileOrReason(const std::string& path, std::string& reason) {
    FileRead read = ReadBoundedFile(path, kMostPublishedBytes);
    reason = read.problem;
    if (read.outcome != FileRead::Outcome::kRead) return std::nullopt;
    return std::move(read.text);
}

// A petition or response that is there, as a regular file within the bound; nullopt otherwise.
std::optional<std::string> ReadExchangeFile(const std::string& path) {
    std::string reason;
    return ReadFileOrReason(path, reason);
}

// The system's reason for the last call that failed.
std::string SystemReason() {
#if defined(_WIN32)
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = text ? text : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.'))
        reason.pop_back();
    return reason;
#else
    return std::strerror(errno);
#endif
}

enum class Placement { Placed, Occupied, Failed };

// Puts the staged file in the petition's place unless a petition is there: never replaces one.
Placement PlaceWithoutReplacing(const std::string& staged, const std::string& target,
                                std::string& reason) {
#if defined(_WIN32)
    // Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists.
    if (MoveFileExA(staged.c_str(), target.c_str(), 0)) return Placement::Placed;
    const DWORD code = GetLastError();
    // A petition that the plug-in deletes while a reader holds it open stays in place, refusing
    // access, until the reader closes it.
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS || code == ERROR_ACCESS_DENIED)
        return Placement::Occupied;
    reason = SystemReason();
    return Placement::Failed;
#else
    // A hard link fails when the target exists, where a rename would replace it.
    if (link(staged.c_str(), target.c_str()) == 0) {
        unlink(staged.c_str());
        return Placement::Placed;
    }
    if (errno == EEXIST) return Placement::Occupied;
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    // A file system without hard links may still rename without replacing.
    if (renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return Placement::Placed;
    if (errno == EEXIST) return Placement::Occupied;
#endif
    reason = SystemReason() + " (the exchange directory's file system must have hard links)";
    return Placement::Failed;
#endif
}

// When this process last had an answer: its next petition waits a moment after it, so that the
// place goes to a program that has been waiting for it.
std::optional<std::chrono::steady_clock::time_point> g_lastAnswer;
std::mutex g_lastAnswerMutex;
constexpr double kTurnAfterAnswer = 0.06;
// How long a petition may be gone without its response before it counts as unanswered: the
// plug-in writes the response before it deletes the petition, so it is there within a poll.
constexpr double kResponseGrace = 0.25;

}  // namespace

std::string NewPetitionId() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    std::ostringstream id;
#if defined(_WIN32)
    id << "ravelin-sim-" << GetCurrentProcessId();
#else
    id << "ravelin-sim-" << getpid();
#endif
    id << "-" << ++counter << "-" << std::hex << random() << random();
    return id.str();
}

std::string IdOf(const std::string& text) {
    const std::optional<json> parsed = ParsePublished(text);
    if (!parsed || !parsed->is_object()) return "";
    const json& doc = *parsed;
    const auto id = doc.find("id");
    if (id == doc.end()) return "";
    if (id->is_string()) return id->get<std::string>();
    if (id->is_number()) return id->dump();
    return "";
}

namespace {

using Result = PetitionExchange::Result;

// One petition's way through the handshake: its files, when it began, and its caller's stop.
struct Handshake {
    std::string exchangeDir;
    std::string petition;  // the petition's place
    std::string response;  // where the plug-in answers it
    std::string staged;    // the name of its own that it is written under before it is placed
    double timeout = 0;
    const std::atomic<bool>* stop = nullptr;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

    bool Stopped() const { return stop && stop->load(); }
    double Waited() const { return Elapsed(start); }
};

// Ends the exchange with the result and what went wrong.
void Fail(PetitionExchange& r, Result result, std::string problem) {
    r.result = result;
    r.problem = std::move(problem);
}

// Waits a moment after this process's last answer, so that the place goes to a program that has
// been waiting for it.
void AwaitTurn() {
    std::unique_lock<std::mutex> lock(g_lastAnswerMutex);
    if (!g_lastAnswer) return;
    const double since = Elapsed(*g_lastAnswer);
    lock.unlock();
    if (since < kTurnAfterAnswer) Pause(kTurnAfterAnswer - since);
}

// The petition's text: its action, its id and its parameters, all strings.
std::string ComposePetition(const std::string& action, const std::string& id,
                            const std::vector<std::pair<std::string, std::string>>& parameters) {
    json parameterObject = json::object();
    for (const auto& [key, value] : parameters) parameterObject[key] = value;
    const json doc = {{"action", action}, {"id", id}, {"parameters", parameterObject}};
    return doc.dump();
}

// Writes the petition whole under its staged name, created new (no file or link there is written
// through): false, with the result set, when it cannot be.
bool StagePetition(const Handshake& h, const std::string& text, PetitionExchange& r) {
    const std::optional<std::string> reason = CreateNewFile(h.staged, text);
    if (!reason) return true;
    Fail(r, Result::kFileFailed, "cannot write " + h.staged + ": " + *reason);
    return false;
}

// Puts the staged petition in the petition's place, waiting while another petition holds it and
// looking more often the longer this one has waited: a poll never finds it half-written, and no
// other program's petition is written over. False, with the result set and the staged file
// removed, when it is not placed.
bool PlacePetition(const Handshake& h, PetitionExchange& r) {
    for (;;) {
        std::string reason;
        const Placement placed = PlaceWithoutReplacing(h.staged, h.petition, reason);
        if (placed == Placement::Placed) return true;
        if (placed == Placement::Failed) {
            ravelin::RemoveEntry(h.staged);
            Fail(r, Result::kFileFailed,
                 "cannot place " + h.staged + " as " + h.petition + ": " + reason);
            return false;
        }
        const double waited = h.Waited();
        if (h.Stopped() || waited >= h.timeout) {
            ravelin::RemoveEntry(h.staged);
            if (h.Stopped()) {
                Fail(r, Result::kStopped, "interrupted before the petition was placed");
                return false;
            }
            std::ostringstream problem;
            problem << h.petition << " held other petitions for " << h.timeout
                    << " s, and this one was not placed; is the client running with Ravelin "
                       "loaded?";
            Fail(r, Result::kBusy, problem.str());
            return false;
        }
        Pause((std::max)(0.002, 0.02 - 0.009 * waited));
    }
}

// Whether the text is there and carries the id.
bool CarriesId(const std::optional<std::string>& text, const std::string& id) {
    return text && IdOf(*text) == id;
}

// Takes the response when it carries this petition's id: true, with the result set, and this
// process's turn counted from now.
bool TakeAnswer(const Handshake& h, PetitionExchange& r) {
    const std::optional<std::string> answer = ReadExchangeFile(h.response);
    if (!CarriesId(answer, r.id)) return false;
    r.response = *answer;
    r.result = Result::kAnswered;
    std::lock_guard<std::mutex> lock(g_lastAnswerMutex);
    g_lastAnswer = std::chrono::steady_clock::now();
    return true;
}

// Removes the petition only while it is still this one that stands there, and only its
// directory entry: never what a link in its place names.
void WithdrawPetition(const Handshake& h, const std::string& id) {
    if (CarriesId(ReadExchangeFile(h.petition), id)) ravelin::RemoveEntry(h.petition);
}

// Withdraws the petition on the stop or the timeout; an answer that came meanwhile still counts.
void AbandonPetition(const Handshake& h, bool interrupted, PetitionExchange& r) {
    WithdrawPetition(h, r.id);
    if (TakeAnswer(h, r)) return;
    if (interrupted) {
        Fail(r, Result::kStopped, "interrupted; the petition was withdrawn");
        return;
    }
    std::ostringstream problem;
    problem << "no answer within " << h.timeout << " s; the petition "
            << "was withdrawn. The plug-in polls " << h.petition
            << " once a second: is the client running with Ravelin loaded, and is its "
               "exchange directory (TEMP) "
            << h.exchangeDir << "?";
    Fail(r, Result::kNotTaken, problem.str());
}

// Tells why the petition is gone without its answer: taken without a response, or written over
// by a program that replaces petitions (the response then carries another id, or none).
void ExplainGone(const Handshake& h, bool otherInPlace, PetitionExchange& r) {
    std::string reason;
    const std::optional<std::string> last = ReadFileOrReason(h.response, reason);
    if (!last && !reason.empty()) {
        Fail(r, Result::kFileFailed,
             "the petition was taken, but its response " + h.response +
                 " cannot be read: " + reason);
        return;
    }
    if (otherInPlace || (last && IdOf(*last) != r.id)) {
        r.response = last.value_or("");
        Fail(r, Result::kReplaced,
             "the petition in " + h.petition +
                 " was taken without its own answer, and was not performed: another "
                 "program's petition replaced it before the plug-in took it, or the "
                 "plug-in could not write the response (its message window says so); " +
                 h.response + " carries another id");
        return;
    }
    Fail(r, Result::kNoResponse,
         "the petition was taken without a response, and was not performed: the plug-in "
         "rejected it (no action it could read), or could not write " +
             h.response + " (its message window says so)");
}

// Waits for the response that carries this petition's id while the petition stands; withdraws
// it on the stop or the timeout, and tells what happened once it is gone without its answer.
void AwaitAnswer(const Handshake& h, PetitionExchange& r) {
    std::optional<std::chrono::steady_clock::time_point> goneAt;
    bool otherInPlace = false;
    for (;;) {
        if (TakeAnswer(h, r)) return;
        const std::optional<std::string> inPlace = ReadExchangeFile(h.petition);
        const bool ours = CarriesId(inPlace, r.id);
        // A look that failed for a moment (a file being deleted on Windows) is not its end.
        if (ours) goneAt.reset();
        if (!ours && !goneAt) {
            goneAt = std::chrono::steady_clock::now();
            otherInPlace = inPlace.has_value();
        }
        // Gone for longer than the plug-in takes between the response and the deletion.
        if (goneAt && Elapsed(*goneAt) >= kResponseGrace) {
            ExplainGone(h, otherInPlace, r);
            return;
        }
        const bool interrupted = h.Stopped();
        if (ours && (interrupted || h.Waited() >= h.timeout)) {
            AbandonPetition(h, interrupted, r);
            return;
        }
        Pause(0.02);
    }
}

}  // namespace

PetitionExchange ExchangePetition(
    const std::string& exchangeDir, const std::string& action,
    const std::vector<std::pair<std::string, std::string>>& parameters, double timeout,
    const std::atomic<bool>* stop, const std::function<void(const PetitionExchange&)>& written) {
    PetitionExchange r;
    Handshake h;
    h.exchangeDir = exchangeDir;
    h.petition = ravelin::ExchangePath(exchangeDir, ravelin::kPetitionFileName);
    h.response = h.petition + ravelin::kResponseSuffix;
    h.timeout = timeout;
    h.stop = stop;
    r.petitionPath = h.petition;
    r.id = NewPetitionId();
    h.staged = h.petition + "." + r.id + ".tmp";

    AwaitTurn();
    const std::string text = ComposePetition(action, r.id, parameters);
    if (!StagePetition(h, text, r) || !PlacePetition(h, r)) return r;
    r.petition = text;
    if (written) written(r);
    AwaitAnswer(h, r);
    return r;
}

std::optional<json> ParsePublished(const std::optional<std::string>& text) {
    if (!text || ravelin::NestedDeeperThan(*text, kMostPublishedDepth)) return std::nullopt;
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
    if (read.outcome != FileRead::Outcome::kRead) return;
    if (ravelin::NestedDeeperThan(read.text, kMostPublishedDepth)) {
        problem = "nested deeper than " + std::to_string(kMostPublishedDepth) + " levels";
        return;
    }
    text = std::move(read.text);
}

}  // namespace

namespace {

// The file's stamp as its directory entry stands (a link is not followed).
PublishedWatch::Stamp StampOf(const std::string& path) {
    PublishedWatch::Stamp stamp;
#if defined(_WIN32)
    // Opened for its attributes only, sharing everything, for the volume and the file index; a
    // link is not followed.
    const HANDLE file =
        CreateFileW(fs::u8path(path).wstring().c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // There, but not to be opened now (being replaced): read it, and look again next time.
        const DWORD error = GetLastError();
        stamp.present = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
        stamp.recent = stamp.present;
        return stamp;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    stamp.present = true;
    stamp.recent = true;
    if (!known) return stamp;
    const auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime);
    };
    stamp.size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    stamp.modified = ticks(info.ftLastWriteTime);
    stamp.changed = ticks(info.ftCreationTime);
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = (static_cast<std::uintmax_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    stamp.recent = ticks(now) - stamp.modified < 20000000LL;  // 100 ns ticks: 2 s
#else
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return stamp;
    const auto nanoseconds = [](const timespec& t) {
        return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
    };
    stamp.present = true;
    stamp.size = static_cast<std::uintmax_t>(info.st_size);
    stamp.modified = nanoseconds(info.st_mtim);
    stamp.changed = nanoseconds(info.st_ctim);
    stamp.device = static_cast<std::uintmax_t>(info.st_dev);
    stamp.inode = static_cast<std::uintmax_t>(info.st_ino);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    stamp.recent = nanoseconds(now) - stamp.modified < 2000000000LL;
#endif
    return stamp;
}

}  // namespace

PublishedWatch::PublishedWatch(std::string exchangeDir)
    : m_dir(std::move(exchangeDir)),
      m_files{
          {ravelin::ExchangePath(m_dir, ravelin::kControllerFileName), &m_texts.controller,
           &m_texts.controllerProblem, std::nullopt, std::nullopt, false},
          {ravelin::ExchangePath(m_dir, ravelin::kControllersListFileName), &m_texts.controllers,
           &m_texts.controllersProblem, std::nullopt, std::nullopt, false},
          {ravelin::ExchangePath(m_dir, ravelin::kFlightPlansFileName), &m_texts.flightPlans,
           &m_texts.flightPlansProblem, std::nullopt, std::nullopt, false}} {}

bool PublishedWatch::Look() {
    bool moved = false;
    for (File& f : m_files) {
        f.moved = false;
        Stamp stamp = StampOf(f.path);
        if (f.settled && *f.settled == stamp) continue;
        // A file caught half-written settles within moments: look again before taking it.
        std::optional<std::string> text;
        std::string problem;
        std::optional<nlohmann::json> document;
        for (int attempt = 0;; ++attempt) {
            ReadPublished(f.path, text, problem);
            ++m_reads;
            // The same text as last taken, and whole: its document stands, unparsed again.
            if (text == *f.text && problem == *f.problem && (!text || f.document)) break;
            document = ParsePublished(text);
            // A file that was not written lately is not being written: no use looking again.
            if (!text || document || attempt == 4 || !stamp.recent) break;
            Pause(0.02);
            stamp = StampOf(f.path);
        }
        // Settled: a stamp that no write can leave as it is (one that does not parse stays as it
        // is, too, until it changes). A file written lately is read again at the next look.
        if (!stamp.recent)
            f.settled = stamp;
        else
            f.settled.reset();
        if (text != *f.text || problem != *f.problem) {
            *f.text = std::move(text);
            *f.problem = std::move(problem);
            f.document = std::move(document);
            f.moved = moved = true;
        }
    }
    return moved;
}

PublishedTexts ReadPublishedFiles(const std::string& exchangeDir) {
    const std::string& dir = exchangeDir;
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
        Pause(0.02);
    }
    return t;
}

}  // namespace ravelin::sim
