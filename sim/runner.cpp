#include "runner.h"

#include "cli.h"
#include "strip_side/files.h"
#include "strip_side/strip_side.h"

#include "exchange/exchange_paths.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <thread>

namespace ravelin::sim {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Gives a scenario time as it stands in front of output lines: 6 becomes @6.0s. A stream of its
// own keeps the fixed format and the precision from sticking to m_out.
std::string Stamp(double t) {
    std::ostringstream s;
    s << "@" << std::fixed << std::setprecision(1) << t << "s";
    return s.str();
}

const char* const kError = "ravelin-sim run: ";

// What the strip application side knows of the petition it wrote last, or of one found in the
// file that came from outside (a strip application, `ravelin-sim send`).
struct PendingPetition {
    // Scenario time in seconds. For a petition from outside it is the timer tick that first found
    // it in the file.
    double writtenAt = 0;
    std::string text;  // as it stood in the file
    std::string id;    // its "id"; empty when it has none
    // The response file as it was before this petition, text and modification time. Both are kept
    // because an equal answer written again differs only in its time.
    std::optional<std::string> responseBefore;
    std::optional<fs::file_time_type> responseTimeBefore;
};

// What became of the petitions, for the summary.
struct PetitionCounts {
    // Once Go has settled the last petition, written plus outside equals the sum of the six
    // outcomes below, since each pending petition ends in exactly one of them.
    int written = 0;
    int outside = 0;
    int succeeded = 0;
    int failed = 0;
    int errors = 0;
    int dropped = 0;
    int notTaken = 0;
    int replaced = 0;
};

// The text after the lead, in lines of at most 96 columns, the later ones indented under it.
std::string Wrapped(const std::string& lead, const std::string& text) {
    // Widths are counted in bytes, so accented letters make a line break a little early. The lead
    // of a note at 35 s takes 10 columns, which leaves 86 for words and indents the later lines by
    // 10.
    const size_t width = 96;
    std::string out = lead;
    size_t column = lead.size();
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        // A column beyond the lead means that the line already holds a word. Without that test a
        // word too long for the width would leave an empty line before it. At column 90 a word of
        // 5 just fits, as 90 + 1 + 5 is 96.
        if (column > lead.size() && column + 1 + word.size() > width) {
            out += "\n" + std::string(lead.size(), ' ');
            column = lead.size();
        } else if (column > lead.size()) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out + "\n";
}

// A missing file gives nullopt, which differs from any time, so a response that appears for the
// first time compares as changed.
std::optional<fs::file_time_type> ModifiedAt(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    return t;
}

class Run {
public:
    // Keeps references only; the scenario, the options and both streams have to outlive the
    // object.
    Run(const Scenario& scenario, const RunOptions& options, std::ostream& out, std::ostream& err)
        : m_scenario(scenario), m_options(options), m_out(out), m_err(err) {}

    int Go() {
        if (!CheckPlugInFile()) return kExitPlugInFailed;
        if (!PrepareExchangeDirectory() || !PrepareKeptFiles() || !ReadSettingsFile())
            return kExitUsage;
        if (m_options.demo) m_out << DemoIntroduction(m_exchange.Described());
        ConnectHost();
        if (!LoadPlugIn()) return kExitPlugInFailed;
        ReportPublished("after load");
        KeepFiles();

        const bool interrupted = !Play(EndOfPlay());

        UnloadPlugIn();
        const bool withdrawn = ReportPublished("after unload");
        const bool escaped = ReportEscapedFailures();
        Summary(withdrawn);
        ReportCallbacks();
        if (m_options.demo && !interrupted)
            m_out << DemoNextSteps(m_exchange.path, m_options.boardUrl);
        if (escaped) return kExitPlugInFailed;
        return interrupted ? kExitInterrupted : kExitDone;
    }

private:
    // A plug-in path that names no file fails before anything is said of the run.
    bool CheckPlugInFile() {
        std::error_code ec;
        const fs::file_status plugIn = fs::status(m_options.pluginPath, ec);
        if (fs::is_regular_file(plugIn)) return true;
        m_err << kError << "cannot load the plug-in " << m_options.pluginPath << ": "
              << (fs::exists(plugIn) ? "not a file" : "no such file") << "\n";
        return false;
    }

    // False, with the problem told, when what an option names cannot be used.
    bool CheckOption(const std::string& what, const char* option,
                     const std::optional<std::string>& problem) {
        if (!problem) return true;
        m_err << kError << what << " (" << option << ") cannot be used: " << *problem << "\n";
        return false;
    }

    // The directory given is made ready and set as the plug-in's; the exchange files' paths.
    bool PrepareExchangeDirectory() {
        m_exchange = m_options.exchangeDir ? ExchangeDirectoryGiven(*m_options.exchangeDir)
                                           : ExchangeDirectoryFromEnvironment();
        const std::string& dir = m_exchange.path;
        if (m_options.exchangeDir) {
            if (!CheckOption("the exchange directory " + dir, "--exchange-dir",
                             PrepareDirectory(dir)))
                return false;
            SetExchangeDirectory(dir);
        }
        if (!m_options.demo)
            m_out << "ravelin-sim: exchange directory " << m_exchange.Described() << "\n";
        m_petitionPath = ravelin::ExchangePath(dir, ravelin::kPetitionFileName);
        m_responsePath = m_petitionPath + ravelin::kResponseSuffix;
        m_published = {ravelin::ExchangePath(dir, ravelin::kFlightPlansFileName),
                       ravelin::ExchangePath(dir, ravelin::kControllerFileName),
                       ravelin::ExchangePath(dir, ravelin::kControllersListFileName)};
        return true;
    }

    // The folder of --keep-files made ready, and the files that are copied into it.
    bool PrepareKeptFiles() {
        if (!m_options.keepFilesDir) return true;
        if (!CheckOption("the folder " + *m_options.keepFilesDir, "--keep-files",
                         PrepareDirectory(*m_options.keepFilesDir)))
            return false;
        m_keptPaths = m_published;
        m_keptPaths.push_back(m_responsePath);
        m_kept.resize(m_keptPaths.size());
        return true;
    }

    bool ReadSettingsFile() {
        if (!m_options.settingsFile) return true;
        return CheckOption("the settings file " + *m_options.settingsFile, "--settings",
                           ReadSettings(*m_options.settingsFile));
    }

    // The scenario's world in the host, whose message window and calls are printed.
    void ConnectHost() {
        PopulateHost(m_host, m_scenario);
        m_host.timeCalls = true;
        m_host.onMessage = [this](const Message& m) {
            m_out << "[" << Printable(m.handler) << "] "
                  << (m.sender.empty() ? "" : Printable(m.sender) + ": ") << Printable(m.text)
                  << "\n";
            if (m.handler == "Ravelin" && m.sender == "Error") ++m_errorMessages;
        };
        if (m_options.trace)
            m_host.onCall = [this](const std::string& line) { m_out << "trace: " << line << "\n"; };
    }

    bool LoadPlugIn() {
        m_out << "ravelin-sim: playing " << m_options.scenarioName << " ("
              << m_scenario.events.size() << " events)\n";
        m_out << "ravelin-sim: loading " << m_options.pluginPath
              << " (what the plug-in says as it loads follows)\n";
        std::string error;
        if (!m_host.LoadLibrary(m_options.pluginPath, error)) {
            m_err << kError << error << "\n";
            return false;
        }
        if (m_host.PlugIn() == nullptr) {
            m_err << kError << m_options.pluginPath << " did not hand over a plug-in object\n";
            m_host.Unload();
            return false;
        }
        m_out << "ravelin-sim: loaded " << m_options.pluginPath << " (" << m_host.plugInName << " "
              << m_host.plugInVersion << ")\n";
        return true;
    }

    // Seconds from the load: the duration given, else a few seconds after the last event.
    double EndOfPlay() const {
        if (m_options.duration) return *m_options.duration;
        return (m_scenario.events.empty() ? 0 : m_scenario.events.back().at) + kRunTail;
    }

    // The petition still shown is told of, the plug-in unloaded and the settings kept.
    void UnloadPlugIn() {
        if (m_pending) ReportPetition(true);
        m_host.Unload();
        m_out << "ravelin-sim: unloaded the plug-in\n";
        if (m_options.settingsFile && !WriteSettings(*m_options.settingsFile))
            m_err << kError << "cannot write the settings file " << *m_options.settingsFile << "\n";
    }

    // True when an exception left the plug-in into the host.
    bool ReportEscapedFailures() {
        for (const auto& failure : m_host.escapedFailures)
            m_err << kError << "an exception left the plug-in into the host: " << failure << "\n";
        return !m_host.escapedFailures.empty();
    }

    void ReportCallbacks() {
        m_out << "callbacks: " << m_callbacks << " into the plug-in, " << std::fixed
              << std::setprecision(3) << m_callbackSeconds * 1000.0 << " ms inside them, "
              << m_clientCallSeconds * 1000.0 << " ms of it in the client's calls, longest "
              << m_longestCallback * 1000.0 << " ms\n";
    }

    // The settings file: {"PLUG-IN": {"VARIABLE": {"value": TEXT, "description": TEXT}}}, in the
    // host's code page as the plug-in handed them over. A missing file holds no settings.
    std::optional<std::string> ReadSettings(const std::string& path) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec))) return std::nullopt;
        if (!fs::is_regular_file(path, ec)) return "not a regular file";
        if (fs::file_size(path, ec) > kSettingsLimit) return "larger than 1 MB";
        const std::optional<std::string> text = ReadWholeFile(path);
        if (!text) return "cannot be read";
        nlohmann::json doc;
        try {
            doc = nlohmann::json::parse(*text);
        } catch (const nlohmann::json::exception& e) {
            return std::string("not valid JSON: ") + e.what();
        }
        if (!doc.is_object()) return "must hold a JSON object of plug-ins";
        for (const auto& [plugIn, variables] : doc.items()) {
            if (!variables.is_object()) return plugIn + ": must be an object of variables";
            for (const auto& [name, setting] : variables.items()) {
                if (!setting.is_object() || !setting.value("value", nlohmann::json()).is_string())
                    return plugIn + "." + name +
                           ": must be {\"value\": TEXT, \"description\": TEXT}";
                Host::Setting& kept = m_host.settings[plugIn][name];
                kept.value = setting["value"].get<std::string>();
                const nlohmann::json description = setting.value("description", nlohmann::json());
                if (description.is_string()) kept.description = description.get<std::string>();
            }
        }
        return std::nullopt;
    }

    bool WriteSettings(const std::string& path) {
        nlohmann::json doc = nlohmann::json::object();
        for (const auto& [plugIn, variables] : m_host.settings)
            for (const auto& [name, setting] : variables)
                doc[plugIn][name] = {{"value", setting.value},
                                     {"description", setting.description}};
        return WriteWholeFile(
            path, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }

    static constexpr std::uintmax_t kSettingsLimit = 1024 * 1024;

    // A message text for the terminal: as it is when it is valid UTF-8, else read in the host's
    // code page.
    std::string Printable(const std::string& text) const {
        // Walks the text one character at a time. The first byte gives the length, and each
        // following byte must have the form 10xxxxxx. The UTF-8 ó, C3 B3, passes as two bytes. A
        // lone F3, which is ó in Windows-1252, announces four bytes, but the n after it in Acción
        // is no continuation byte, so the text goes through FromCodePage.
        bool valid = true;
        for (size_t i = 0; i < text.size() && valid;) {
            const unsigned char c = static_cast<unsigned char>(text[i]);
            const size_t len = c < 0x80         ? 1
                               : (c >> 5) == 6  ? 2
                               : (c >> 4) == 14 ? 3
                               : (c >> 3) == 30 ? 4
                                                : 0;
            // Checked before the inner loop reads ahead, so a character cut off at the end of the
            // text is invalid instead of being read past the end. A length of 0 does not move i,
            // but it also clears valid, which ends the loop.
            valid = len > 0 && i + len <= text.size();
            for (size_t k = 1; valid && k < len; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            i += len;
        }
        return valid ? text : FromCodePage(m_host.codePage, text);
    }

    // False when interrupted.
    bool Play(double end) {
        const auto start = Clock::now();
        size_t nextEvent = 0;
        double nextTimer = 1.0;
        for (;;) {
            if (m_options.stop && m_options.stop->load()) {
                m_out << "ravelin-sim: interrupted\n";
                return false;
            }
            // The earliest of the end, the next event and the next tick. When the loop is late it
            // does not sleep, and the overdue steps follow one another in their order.
            double due = end;
            if (nextEvent < m_scenario.events.size())
                due = std::min(due, m_scenario.events[nextEvent].at);
            due = std::min(due, nextTimer);
            // Sleep in short steps so that an interruption is seen quickly.
            const double now = std::chrono::duration<double>(Clock::now() - start).count();
            if (now < due) {
                std::this_thread::sleep_for(
                    std::chrono::duration<double>(std::min(due - now, 0.2)));
                continue;
            }
            // Events go before the timer at equal times: the petition written at 6 s is already in
            // its file when the tick of 6.0 s calls the plug-in.
            if (nextEvent < m_scenario.events.size() && m_scenario.events[nextEvent].at <= due &&
                m_scenario.events[nextEvent].at <= end) {
                Perform(m_scenario.events[nextEvent]);
                KeepFiles();
                ++nextEvent;
                ++m_played;
                continue;
            }
            if (nextTimer <= due && nextTimer <= end) {
                // The planned time, not the measured one, so a late tick is still stamped with its
                // whole second.
                m_clock = nextTimer;
                // The order matters: BeforeTimer records the files that the call may change,
                // KeepFiles copies them as the callback left them, and AfterTimer compares them
                // with the record.
                BeforeTimer();
                Timed([&] { m_host.Timer(); });
                KeepFiles();
                AfterTimer();
                nextTimer += 1.0;
                continue;
            }
            return true;
        }
    }

    void Perform(const Event& e) {
        m_clock = e.at;
        if (!e.note.empty()) m_out << "\n" << Wrapped(Stamp(e.at) + " -- ", e.note);
        m_out << Stamp(e.at) << " " << EventName(e.kind);
        if (!e.callsign.empty()) m_out << " " << e.callsign;
        if (e.kind == EventKind::kOpenDisplay) m_out << " \"" << e.displayName << "\"";
        if (e.set.is_object() && !e.set.empty())
            m_out << " " << e.set.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        if (e.kind == EventKind::kPetition) m_out << " " << e.petitionText;
        if (e.kind == EventKind::kCommand) m_out << " \"" << Printable(e.commandText) << "\"";
        m_out << "\n";

        switch (e.kind) {
            case EventKind::kFlightPlanUpdate:
            case EventKind::kAssignedDataUpdate: {
                bool known = m_host.FindFlight(e.callsign) != nullptr;
                Flight& f = m_host.AddFlight(e.callsign);
                ApplyFlightFields(f, e.set);
                if (!known) m_out << "  (a new flight plan)\n";
                if (e.kind == EventKind::kFlightPlanUpdate)
                    Timed([&] { m_host.FlightPlanDataUpdate(e.callsign); });
                else
                    Timed([&] { m_host.AssignedDataUpdate(e.callsign, e.dataType); });
                break;
            }
            case EventKind::kFlightPlanDisconnect:
                if (m_host.FindFlight(e.callsign) == nullptr) m_out << "  (no such flight plan)\n";
                Timed([&] { m_host.FlightPlanDisconnect(e.callsign); });
                break;
            case EventKind::kControllerUpdate: {
                std::string callsign = e.callsign;
                if (m_host.FindController(callsign) == nullptr) {
                    m_host.AddController(callsign);
                    m_out << "  (a new controller)\n";
                }
                if (e.set.contains("callsign")) {
                    std::string to = e.set["callsign"].get<std::string>();
                    if (to != callsign && m_host.FindController(to) != nullptr) {
                        m_out << "  (cannot rename: " << to << " is already known)\n";
                    } else {
                        m_host.RenameController(callsign, to);
                        callsign = to;
                    }
                }
                ApplyControllerFields(*m_host.FindController(callsign), e.set);
                Timed([&] { m_host.ControllerPositionUpdate(callsign); });
                break;
            }
            case EventKind::kControllerDisconnect:
                if (m_host.FindController(e.callsign) == nullptr)
                    m_out << "  (no such controller)\n";
                Timed([&] { m_host.ControllerDisconnect(e.callsign); });
                break;
            case EventKind::kOpenDisplay: {
                bool opened = false;
                Timed([&] { opened = m_host.OpenDisplay(e.displayName); });
                if (!opened) m_out << "  (the plug-in created no display of that name)\n";
                break;
            }
            case EventKind::kCloseDisplay: {
                bool closed = false;
                Timed([&] { closed = m_host.CloseDisplay(); });
                if (!closed) m_out << "  (no display is open)\n";
                break;
            }
            case EventKind::kPetition:
                WritePetition(e);
                break;
            case EventKind::kLogoff:
                if (!m_host.Connected()) m_out << "  (already logged off)\n";
                Timed([&] { m_host.Logoff(); });
                break;
            case EventKind::kLogon:
                if (m_host.Connected()) m_out << "  (already connected)\n";
                Timed([&] { m_host.Logon(); });
                break;
            case EventKind::kCrash:
                // As the client's process ends when it crashes: no plug-in is unloaded or told,
                // and what it holds (its files, its lock) is left to the operating system.
                m_out << "  (the client ends at once, as in a crash)\n";
                m_out.flush();
                m_err.flush();
                EndProcessAtOnce(kExitCrashed);
            case EventKind::kCommand: {
                bool taken = false;
                Timed([&] { taken = m_host.Command(e.commandText); });
                if (!taken) m_out << "  (no plug-in took the command)\n";
                break;
            }
        }
    }

    // A call into the simulated client that calls the plug-in back (with the reports of what its
    // own calls changed), timed: what the client's thread spent in the plug-in.
    template <class Call>
    void Timed(Call&& call) {
        // callSeconds is a running total in the host, so its growth during the call is the part
        // spent in the client's own functions, which Go prints as a share of the time in
        // callbacks.
        const double inCallsBefore = m_host.callSeconds;
        const auto start = Clock::now();
        call();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        m_clientCallSeconds += m_host.callSeconds - inCallsBefore;
        ++m_callbacks;
        m_callbackSeconds += seconds;
        if (seconds > m_longestCallback) m_longestCallback = seconds;
    }

    void WritePetition(const Event& e) {
        // The file holds one petition at a time and is about to be overwritten, so the previous
        // one is settled now, as not taken if it still lies there.
        if (m_pending) ReportPetition(true);
        PendingPetition p;
        p.writtenAt = e.at;
        p.text = e.petitionText;
        p.id = IdOf(e.petitionText);
        p.responseBefore = ReadWholeFile(m_responsePath);
        p.responseTimeBefore = ModifiedAt(m_responsePath);
        // On failure nothing becomes pending and the count of written petitions is not raised, so
        // the summary leaves this one out.
        if (!WriteWholeFile(m_petitionPath, e.petitionText)) {
            m_out << "  (cannot write " << m_petitionPath << ")\n";
            return;
        }
        ++m_counts.written;
        m_pending = p;
    }

    // Before each timer call: the petition in the file is the one that the call may take. A
    // petition shown earlier that is no longer there was taken or replaced meanwhile; one that
    // this run did not write came from outside (a strip application, `ravelin-sim send`): it is
    // shown, and what became of it is told as for the run's own.
    void BeforeTimer() {
        const std::optional<std::string> text = ReadWholeFile(m_petitionPath);
        if (m_pending && text != m_pending->text) Resolve();
        // Resolve may just have cleared m_pending, so a petition that took the place of the last
        // one is picked up in the same pass.
        if (!m_pending && text) {
            PendingPetition p;
            p.writtenAt = m_clock;
            p.text = *text;
            p.id = IdOf(*text);
            p.responseBefore = ReadWholeFile(m_responsePath);
            p.responseTimeBefore = ModifiedAt(m_responsePath);
            m_out << Stamp(m_clock) << " petition from outside " << *text << "\n";
            ++m_counts.outside;
            m_pending = p;
        }
        m_responseBeforeTimer = ReadWholeFile(m_responsePath);
        m_responseTimeBeforeTimer = ModifiedAt(m_responsePath);
    }

    // After each timer call: a petition that is no longer in the file (gone, or another placed
    // after it) was taken; its response is the one written since it was shown.
    void AfterTimer() {
        if (m_pending) {
            if (ReadWholeFile(m_petitionPath) != m_pending->text)
                Resolve();
            else
                ReportPetition(false);
            return;
        }
        // A petition placed between the look before the call and the plug-in's poll in it was
        // taken unseen: its response is shown as such.
        const std::optional<std::string> response = ReadWholeFile(m_responsePath);
        // A change in text or time is required, because the response to an earlier petition may
        // simply still be there.
        if (response && (response != m_responseBeforeTimer ||
                         ModifiedAt(m_responsePath) != m_responseTimeBeforeTimer)) {
            m_out << Stamp(m_clock) << " petition from outside, taken as it was placed\n";
            ++m_counts.outside;
            m_out << "  response (" << m_responsePath << "):\n" << *response << "\n";
            CountResponse(*response);
        }
    }

    // Tells what became of the petition shown last, which is no longer in the file.
    void Resolve() {
        const std::optional<std::string> response = ReadWholeFile(m_responsePath);
        const bool changed =
            response && (response != m_pending->responseBefore ||
                         ModifiedAt(m_responsePath) != m_pending->responseTimeBefore);
        const std::string answered = response ? IdOf(*response) : "";
        // A petition with an id accepts only a response with the same id. Without an id there is
        // nothing to compare, so any new response is taken as its answer.
        if (changed && (m_pending->id.empty() || answered == m_pending->id)) {
            m_out << "  response (" << m_responsePath << "):\n" << *response << "\n";
            CountResponse(*response);
        } else if (changed) {
            m_out << "  petition replaced before it was taken: the response in " << m_responsePath
                  << " answers another petition (id " << (answered.empty() ? "none" : answered)
                  << ")\n";
            ++m_counts.replaced;
        } else {
            // The cut-off petition at 47 s of the demo is meant to end here: it vanishes from the
            // file while the response stays as it was.
            m_out << "  petition taken without a response (rejected: not a petition, or no "
                     "action), or withdrawn by its writer\n";
            ++m_counts.dropped;
        }
        m_pending.reset();
    }

    // The petition shown last is still in the file: reported as not taken once it has waited
    // too long, or at the end.
    void ReportPetition(bool final) {
        if (ReadWholeFile(m_petitionPath) != m_pending->text) {
            Resolve();
            return;
        }
        // Until kPetitionWait has passed the petition stays pending, and the next tick looks
        // again. With final true its age does not matter.
        if (final || m_clock - m_pending->writtenAt >= kPetitionWait) {
            m_out << "  petition not taken: " << m_petitionPath << " is still there after "
                  << std::fixed << std::setprecision(1) << (m_clock - m_pending->writtenAt)
                  << " s\n";
            ++m_counts.notTaken;
            m_pending.reset();
        }
    }

    // Each published file and the response, copied into the keep directory when its text is not
    // the one kept last (a file that went is not kept: its absence has no text).
    void KeepFiles() {
        if (!m_options.keepFilesDir) return;
        for (size_t i = 0; i < m_keptPaths.size(); ++i) {
            const std::string& path = m_keptPaths[i];
            std::optional<std::string> text = ReadWholeFile(path);
            // m_kept survives the absence of a file, so one that goes and returns with the same
            // text is not copied twice.
            if (!text || text == m_kept[i]) continue;
            std::ostringstream name;
            // One counter serves all the files, and the zero padding makes a sort by name follow
            // the order of the copies: 00001, 00002.
            name << std::setw(5) << std::setfill('0') << ++m_keptCount << "-"
                 << fs::path(path).filename().string();
            const fs::path copy = fs::path(*m_options.keepFilesDir) / name.str();
            std::ofstream(copy, std::ios::binary) << *text;
            m_kept[i] = std::move(text);
        }
    }

    // Adds each response to exactly one of three counters. Text that is not JSON leaves answer
    // null and counts as failed, as does an object with neither error nor success.
    void CountResponse(const std::string& text) {
        nlohmann::json answer;
        try {
            answer = nlohmann::json::parse(text);
        } catch (const nlohmann::json::exception&) {
        }
        if (answer.is_object() && answer.contains("error"))
            ++m_counts.errors;
        else if (answer.is_object() && answer.value("success", nlohmann::json()) == true)
            ++m_counts.succeeded;
        else
            ++m_counts.failed;
    }

    // True when none of the published files is there.
    bool ReportPublished(const char* when) {
        m_out << "ravelin-sim: published files " << when << ":";
        bool none = true;
        for (const auto& path : m_published) {
            std::error_code ec;
            const bool present = fs::exists(path, ec);
            // Stays true only while each file so far is absent; Go uses the result after the
            // unload to say whether the files were withdrawn.
            none = none && !present;
            m_out << " " << fs::path(path).filename().string()
                  << (present ? " (present)" : " (absent)");
        }
        m_out << "\n";
        return none;
    }

    void Summary(bool withdrawn) {
        const PetitionCounts& c = m_counts;
        m_out << "\nsummary: " << m_played << " of " << m_scenario.events.size()
              << " events played; " << c.written << " petitions written"
              << (c.outside > 0 ? " and " + std::to_string(c.outside) + " from outside" : "")
              << ": " << c.succeeded << " answered \"success\" true, " << c.failed << " false, "
              << c.errors << " with an error, " << c.dropped << " dropped without a response";
        if (c.notTaken > 0) m_out << ", " << c.notTaken << " not taken";
        if (c.replaced > 0) m_out << ", " << c.replaced << " replaced before they were taken";
        m_out << "; " << m_errorMessages << " error" << (m_errorMessages == 1 ? "" : "s")
              << " in the message window; the published files "
              << (withdrawn ? "withdrawn at unload" : "still there after unload") << "\n";
    }

    const Scenario& m_scenario;
    const RunOptions& m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    Host m_host;
    std::string m_petitionPath;
    std::string m_responsePath;
    ExchangeDirectory m_exchange;
    std::vector<std::string> m_published;
    std::optional<PendingPetition> m_pending;
    std::optional<std::string> m_responseBeforeTimer;
    std::optional<fs::file_time_type> m_responseTimeBeforeTimer;
    double m_clock = 0;
    size_t m_callbacks = 0;
    double m_callbackSeconds = 0;
    double m_longestCallback = 0;
    double m_clientCallSeconds = 0;        // of m_callbackSeconds, inside the client's operations
    std::vector<std::string> m_keptPaths;  // the files that --keep-files copies
    std::vector<std::optional<std::string>> m_kept;  // per file, the text kept last
    int m_keptCount = 0;
    PetitionCounts m_counts;
    int m_played = 0;
    int m_errorMessages = 0;
};

}  // namespace

int RunScenario(const Scenario& scenario, const RunOptions& options, std::ostream& out,
                std::ostream& err) {
    Run run(scenario, options, out, err);
    return run.Go();
}

// Loads the plug-in only to read the name and version it hands over, then unloads it. On failure
// the result is empty and error is left as LoadLibrary set it. The exchange directory stays
// switched on return, which suits a command that ends right after.
std::optional<std::string> PlugInVersion(const std::string& pluginPath, std::string& error) {
    std::error_code ec;
    const fs::path dir =
        fs::temp_directory_path(ec) /
        ("ravelin-sim-version-" + std::to_string(Clock::now().time_since_epoch().count()));
    fs::create_directories(dir, ec);
    SetExchangeDirectory(dir.string());
    std::optional<std::string> version;
    {
        // The inner block destroys the host before remove_all, so the plug-in is already unloaded
        // when its directory is deleted.
        Host host;
        if (host.LoadLibrary(pluginPath, error)) {
            version = host.plugInName + " " + host.plugInVersion;
            host.Unload();
        }
    }
    fs::remove_all(dir, ec);
    return version;
}

}  // namespace ravelin::sim
