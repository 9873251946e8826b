/*
 * Plays a seeded random stream of callbacks into a loaded plug-in for a set time, then reports how
 * long they took, how memory moved and what became of the petitions. RunSoak builds one Soak,
 * whose Go prepares the directory and the world, loads the plug-in, runs Play and prints the
 * reports. Play is a clock loop on the calling thread that gives each due moment either to
 * RandomEvent or to the round of each second: WritePetition, the timer and the memory measurement.
 * The callbacks made there pass through Timed, which feeds Latencies and empties the host's
 * messages.
 */
#include "soak.h"

#include "cli.h"
#include "strip_side/files.h"

#include "exchange/exchange_paths.h"
#include "host.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ravelin::sim {

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kError = "ravelin-sim soak: ";
// Must stay out of kAirports: FillFlight draws the other end of a route from that list, and a
// flight counts as the airport's when either end equals this code.
const char* const kAirport = "LEMD";
const char* const kMe = "LEMD_TWR";
const char* const kDisplay = "Ravelin Connector";
// A sample counts as slow only when it is above this, so exactly 50.0 ms does not. The column
// title in Latencies::Report spells the number out and has to change with it.
const double kSlowMs = 50.0;

// --- Memory
// ---------------------------------------------------------------------------------------

struct Memory {
    long long rssKb = -1;      // resident set, from the kernel; -1 where not known
    long long anonKb = -1;     // of it, the process's own memory (heap, stacks)
    long long fileKb = -1;     // of it, pages of mapped files (code of the libraries)
    long long heapBytes = -1;  // bytes handed out by malloc and not freed; -1 where not known
    // The resident set once the allocator has handed its free pages back to the system: freed
    // blocks that malloc keeps for reuse count in the RSS, but no longer as the process's growth.
    long long trimmedRssKb = -1;
};

// The resident set from the kernel: the whole, its anonymous and its file pages (-1 where not
// known).
void ReadResident(long long& rssKb, long long& anonKb, long long& fileKb) {
#if defined(__linux__)
    // A value whose line is missing is left untouched, so callers pass in -1 to tell "not known"
    // from zero. atoll skips the blanks after the colon and stops at the unit behind the number.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) rssKb = std::atoll(line.c_str() + 6);
        if (line.rfind("RssAnon:", 0) == 0) anonKb = std::atoll(line.c_str() + 8);
        if (line.rfind("RssFile:", 0) == 0) fileKb = std::atoll(line.c_str() + 8);
    }
#else
    (void)rssKb, (void)anonKb, (void)fileKb;
#endif
}

// Has a side effect on the process: the free pages are really given back, so the next measurement
// starts from a trimmed heap. The plain resident set is therefore read before the trim and the
// trimmed one after it.
Memory MeasureMemory() {
    Memory m;
    ReadResident(m.rssKb, m.anonKb, m.fileKb);
#if defined(__GLIBC__)
    // Large blocks are mapped on their own and counted apart from the arena's.
    const struct mallinfo2 info = mallinfo2();
    m.heapBytes = static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
    malloc_trim(0);
    long long anonKb = -1, fileKb = -1;
    ReadResident(m.trimmedRssKb, anonKb, fileKb);
#endif
    return m;
}

// Parts that were not measured (-1) are left out of the text. The heap is rounded to the nearest
// KB: 1535 bytes give 1 KB, 1536 give 2 KB.
std::string Describe(const Memory& m) {
    std::ostringstream s;
    if (m.rssKb >= 0) {
        s << "RSS " << m.rssKb << " KB";
        if (m.anonKb >= 0) s << " (" << m.anonKb << " anonymous, " << m.fileKb << " file)";
        if (m.trimmedRssKb >= 0)
            s << ", " << m.trimmedRssKb << " KB with malloc's free pages returned";
    } else
        s << "RSS not known here";
    if (m.heapBytes >= 0) s << ", heap in use " << (m.heapBytes + 512) / 1024 << " KB";
    return s.str();
}

// --- Latencies
// --------------------------------------------------------------------------------------

class Latencies {
public:
    // Creates the kind's entry even if no sample ever comes; Report skips such empty kinds.
    void Reserve(const std::string& kind, size_t samples) { m_byKind[kind].reserve(samples); }
    void Add(const std::string& kind, double ms, double at) {
        m_byKind[kind].push_back(ms);
        m_slowest.push_back({ms, at, kind});
        // The list holds at most five entries between calls, so sorting all of it for each sample
        // is cheap. The sixth, now the fastest, is dropped.
        std::sort(m_slowest.begin(), m_slowest.end(),
                  [](const Slow& a, const Slow& b) { return a.ms > b.ms; });
        if (m_slowest.size() > 5) m_slowest.pop_back();
    }

    void Report(std::ostream& out) const {
        // The percentiles of the whole cannot be worked out from those of the kinds, so all
        // samples are gathered and sorted once more.
        std::vector<double> all;
        out << "  " << std::left << std::setw(44) << "callback (with the reports it causes)"
            << std::right << std::setw(8) << "count" << std::setw(9) << "p50" << std::setw(9)
            << "p90" << std::setw(9) << "p99" << std::setw(9) << "p99.9" << std::setw(9) << "max"
            << std::setw(9) << ">50ms"
            << "\n";
        for (const auto& [kind, samples] : m_byKind) {
            if (samples.empty()) continue;
            Line(out, kind, samples);
            all.insert(all.end(), samples.begin(), samples.end());
        }
        Line(out, "all callbacks", all);
        out << "  (milliseconds)\n  slowest:";
        for (const Slow& s : m_slowest)
            out << "\n    " << std::fixed << std::setprecision(1) << s.ms << " ms, " << s.kind
                << " at " << s.at << " s";
        out.unsetf(std::ios::fixed);
        out << "\n";
    }

private:
    // Takes the samples by value because it sorts them, while the stored ones stay in the order of
    // their arrival.
    static void Line(std::ostream& out, const std::string& kind, std::vector<double> samples) {
        std::sort(samples.begin(), samples.end());
        auto at = [&](double q) {
            if (samples.empty()) return 0.0;
            // Nearest rank, without interpolation: with 101 samples p50 is index 50 and p99.9 is
            // lround(99.9) = 100, the maximum. With few samples the high columns coincide: of 5,
            // p90 is lround(3.6) = 4, again the maximum.
            const size_t i =
                static_cast<size_t>(std::lround(q * static_cast<double>(samples.size() - 1)));
            return samples[std::min(i, samples.size() - 1)];
        };
        const auto slow =
            std::count_if(samples.begin(), samples.end(), [](double ms) { return ms > kSlowMs; });
        out << "  " << std::left << std::setw(44) << kind << std::right << std::setw(8)
            << samples.size() << std::fixed << std::setprecision(3) << std::setw(9) << at(0.5)
            << std::setw(9) << at(0.9) << std::setw(9) << at(0.99) << std::setw(9) << at(0.999)
            << std::setw(9) << (samples.empty() ? 0.0 : samples.back()) << std::setw(9) << slow
            << "\n";
        out.unsetf(std::ios::fixed);
    }

    struct Slow {
        double ms;
        double at;
        std::string kind;
    };
    std::map<std::string, std::vector<double>> m_byKind;
    std::vector<Slow> m_slowest;
};

// --- The run
// ----------------------------------------------------------------------------------------

const char* const kAirports[] = {"LEBL", "LFPG", "EGLL", "EDDF", "LIRF",
                                 "LPPT", "EHAM", "LEPA", "GCLP", "LEZL"};
const char* const kAirlines[] = {"IBE", "AEA", "VLG", "RYR", "DLH", "BAW", "AFR", "KLM", "EZY"};
// The last entry holds a byte that is not valid UTF-8 where it stands. Copied unconverted into a
// JSON file it would make the text unparsable, which ReadFlightPlans counts.
const char* const kScratchPads[] = {"",          "GRP/S/T4S12",     "GRP/S/B12 NOTAMS",
                                    "grp/s/k7",  "REQ FL360",       "GRP/S/C3 DCT BRA",
                                    "GRP/S/25R", "caf\xE9 GRP/S/A1"};
const char* const kRoutes[] = {
    "PINAR1A PINAR UN864 ZMR UN725 BLV",
    "BARDI2A BARDI UN870 SIRGU UN858 MOKOR",
    "NANDO1A NANDO UM601 ASTRO UN975 DELOG",
    "RBO DCT TOBEK UN862 BAN UN859 PONEN",
};
const char* const kGroundStates[] = {"ST-UP", "PUSH", "TAXI", "DEPA"};

// One run, used once: the counters and the world are never reset. The same seed and options give
// the same starting world, but later draws also depend on timing, since WritePetition draws only
// when the previous petition is settled.
class Soak {
public:
    Soak(const SoakOptions& options, std::ostream& out, std::ostream& err)
        : m_options(options), m_out(out), m_err(err), m_random(options.seed) {}

    // The order of the steps carries the result. The exchange directory must be set before the
    // plug-in loads, and the room for the samples must be taken before the first measurement, or
    // it would show up as growth.
    int Go() {
        if (!PrepareExchangeDirectory()) return kExitUsage;
        PopulateWorld();
        const std::optional<double> loadMs = LoadPlugIn();
        if (!loadMs) return kExitPlugInFailed;
        ReserveLatencies();
        const Memory start = MeasureMemory();
        ReportStart(*loadMs, start);

        const MemoryByMinute byMinute = PlayMeasuringMemory();
        // Taken while the plug-in is still loaded, so that what it holds is part of the figure and
        // can be compared with the earlier ones.
        const Memory end = MeasureMemory();

        m_host.Unload();
        // Has to be asked after the unload, when the plug-in has had its chance to clean up, and
        // before the directory itself is removed.
        const bool leftBehind = PublishedFilesLeft();
        ReportCallbacks();
        ReportMemory(start, byMinute, end);
        ReportCounts();
        if (leftBehind) m_out << "published files left behind after the unload\n";
        // Looked at after the unload, so that the list is read once no more calls into the plug-in
        // follow. The run is then reported in full and still ends with the failure code.
        const bool escaped = ReportEscapedFailures();
        RemoveOwnExchangeDirectory();
        return escaped ? kExitPlugInFailed : kExitDone;
    }

private:
    // The memory measured at each minute of the play, the first one apart.
    struct MemoryByMinute {
        std::optional<Memory> afterAMinute;
        std::vector<Memory> minutes;
    };

    static double Milliseconds(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }

    // The exchange directory given, else a fresh one; the exchange files' paths in it.
    bool PrepareExchangeDirectory() {
        std::error_code ec;
        if (m_options.exchangeDir) {
            m_dir = *m_options.exchangeDir;
        } else {
            // The system's temporary directory is asked for before SetExchangeDirectory changes
            // TEMP, which that lookup may consult. The random number keeps runs side by side
            // apart.
            m_dir = (fs::temp_directory_path(ec) /
                     ("ravelin-soak-" + std::to_string(std::random_device()())))
                        .string();
        }
        if (auto problem = PrepareDirectory(m_dir)) {
            m_err << kError << "the exchange directory " << m_dir << " cannot be used: " << *problem
                  << "\n";
            return false;
        }
        SetExchangeDirectory(m_dir);
        m_petitionPath = ravelin::ExchangePath(m_dir, ravelin::kPetitionFileName);
        m_responsePath = m_petitionPath + ravelin::kResponseSuffix;
        m_flightPlansPath = ravelin::ExchangePath(m_dir, ravelin::kFlightPlansFileName);
        return true;
    }

    // The plug-in loaded and its display opened; the milliseconds that the load took, nullopt
    // when it did not load.
    std::optional<double> LoadPlugIn() {
        std::string error;
        const auto loadStart = Clock::now();
        // A library can load and still yield no plug-in; the error text may then be empty, and the
        // general message below stands in for it.
        if (!m_host.LoadLibrary(m_options.pluginPath, error) || m_host.PlugIn() == nullptr) {
            m_err << kError << (error.empty() ? "the plug-in did not load" : error) << "\n";
            return std::nullopt;
        }
        // Taken before the messages are dropped and the display is opened, so neither counts as
        // load time.
        const double loadMs = Milliseconds(Clock::now() - loadStart);
        Drop();
        m_host.OpenDisplay(kDisplay);
        Drop();
        return loadMs;
    }

    void ReportStart(double loadMs, const Memory& start) {
        // The share of the airport's flights is counted in the world as drawn, so it differs a
        // little from the one asked for.
        m_out << "ravelin-sim soak: " << m_options.duration << " s, " << m_options.flights
              << " flights (" << CountOfTheAirport() << " of " << kAirport << "), "
              << m_host.Controllers().size() << " controllers, " << m_options.eventsPerSecond
              << " events/s and a petition every second once the last one is taken, seed "
              << m_options.seed << "\n"
              << "ravelin-sim soak: exchange directory " << m_dir << "\n"
              << "ravelin-sim soak: loaded in " << std::fixed << std::setprecision(1) << loadMs
              << " ms; memory at the start: " << Describe(start) << "\n";
        m_out.unsetf(std::ios::fixed);
    }

    // The play, with the memory measured at each whole minute; the first one is told at once.
    MemoryByMinute PlayMeasuringMemory() {
        MemoryByMinute memory;
        // Room for all the minutes at once, so that the list does not grow while memory is being
        // watched: 150 s reserve 2 + 2 places.
        memory.minutes.reserve(static_cast<size_t>(m_options.duration / 60) + 2);
        Play([&](double t) {
            // Play passes whole seconds only, which a double holds exactly, so the cast loses
            // nothing. A run of 150 s is measured at 60 and 120; one of exactly 60 s has no
            // minute, because Play ends before it plays its last second.
            if (static_cast<long long>(t) % 60 != 0) return;
            memory.minutes.push_back(MeasureMemory());
            if (!memory.afterAMinute) {
                memory.afterAMinute = memory.minutes.back();
                m_out << "ravelin-sim soak: memory after the first minute: "
                      << Describe(*memory.afterAMinute) << "\n";
            }
        });
        return memory;
    }

    // Whether a published file is still there after the unload.
    bool PublishedFilesLeft() const {
        // Looks only for the three files the plug-in publishes; the petition and its response
        // belong to the exchange with the strip side and are not counted.
        bool left = false;
        for (const char* name : {ravelin::kFlightPlansFileName, ravelin::kControllerFileName,
                                 ravelin::kControllersListFileName})
            left = left || fs::exists(ravelin::ExchangePath(m_dir, name));
        return left;
    }

    void ReportCallbacks() {
        m_out << "\nravelin-sim soak: " << m_callbacks << " callbacks in " << std::fixed
              << std::setprecision(1) << m_played << " s";
        m_out.unsetf(std::ios::fixed);
        if (m_behind > 0) m_out << " (" << m_behind << " events played late)";
        m_out << "\n";
        m_latencies.Report(m_out);
    }

    void ReportMemory(const Memory& start, const MemoryByMinute& byMinute, const Memory& end) {
        const std::optional<Memory>& afterAMinute = byMinute.afterAMinute;
        m_out << "memory: start " << Describe(start) << "\n";
        if (afterAMinute) m_out << "        after 60 s " << Describe(*afterAMinute) << "\n";
        m_out << "        end " << Describe(end) << "\n";
        if (!byMinute.minutes.empty()) {
            m_out << "        at each minute, RSS / with free pages returned / heap in use (KB):";
            for (const Memory& m : byMinute.minutes)
                m_out << " " << m.rssKb << "/" << m.trimmedRssKb << "/"
                      << (m.heapBytes + 512) / 1024;
            m_out << "\n";
        }
        // Growth is counted from the first minute and not from the start, which leaves out what is
        // allocated once while things warm up. A negative number means that memory shrank.
        if (afterAMinute && end.rssKb >= 0)
            m_out << "        growth after the first minute: RSS "
                  << end.rssKb - afterAMinute->rssKb << " KB (" << end.anonKb - afterAMinute->anonKb
                  << " anonymous, " << end.fileKb - afterAMinute->fileKb << " file), heap in use "
                  << (end.heapBytes - afterAMinute->heapBytes) / 1024
                  << " KB, RSS with malloc's free pages returned "
                  << end.trimmedRssKb - afterAMinute->trimmedRssKb << " KB\n";
    }

    // What became of the petitions, the messages and the strip side's reads.
    void ReportCounts() {
        // The figures add up: answered is success, refused and error results together, and written
        // is answered, rejected and not taken, plus one if the last petition was still open when
        // the play ended.
        m_out << "petitions: " << m_petitions << " written, " << m_answered << " answered ("
              << m_succeeded << " success, " << m_refused << " refused, " << m_errorResults
              << " error results), " << m_rejected << " rejected, " << m_notTaken
              << " not taken in time\n"
              << "messages: " << m_messages << " shown, " << m_failuresShown
              << " of them failures\n"
              << "flight plans file: " << m_reads << " reads by the strip side, " << m_unparsable
              << " that did not parse\n";
    }

    // True when an exception left the plug-in into the host.
    bool ReportEscapedFailures() {
        for (const std::string& failure : m_host.escapedFailures)
            m_err << kError << "an exception left the plug-in into the host: " << failure << "\n";
        return !m_host.escapedFailures.empty();
    }

    // The fresh exchange directory goes at the end; one that was given stays.
    void RemoveOwnExchangeDirectory() {
        if (m_options.exchangeDir) return;
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    // The result runs from 0 to n - 1, and n must not be zero; so AnyFlight needs a world with at
    // least one flight. Plain modulo on this engine gives the same draws with every standard
    // library, which the standard distributions do not promise.
    size_t Below(size_t n) { return static_cast<size_t>(m_random() % n); }
    // Works in steps of a millionth: 0.05 is met by the draws 0 to 49999 out of 1000000. A share
    // of 0 never hits, a share of 1 always does.
    bool Chance(double share) { return static_cast<double>(m_random() % 1000000) < share * 1e6; }
    template <class T, size_t N>
    T Pick(T (&from)[N]) {
        return from[Below(N)];
    }

    std::string NewCallsign() {
        // The running number alone makes the callsign unique; the airline in front may repeat. The
        // first flight gets 1000, the next 1001.
        return std::string(Pick(kAirlines)) + std::to_string(1000 + m_nextFlight++);
    }

    // Fills in the filed data and the scratch pad and leaves the callsign and the other fields
    // alone, so it serves for new flights and for re-filing existing ones.
    void FillFlight(Flight& f) {
        // Half of the airport's flights leave it and half arrive: a share of 0.4 gives about 20 %
        // departures and 20 % arrivals there. The others have both ends in kAirports, which may
        // turn out to be the same place.
        const bool ours = Chance(m_options.airportShare);
        const bool departs = Chance(0.5);
        f.origin = ours && departs ? kAirport : Pick(kAirports);
        f.destination = ours && !departs ? kAirport : Pick(kAirports);
        f.route = Pick(kRoutes);
        f.sid = departs ? "PINAR1A" : "";
        f.departureRwy = departs ? "36L" : "";
        f.eobt = std::to_string(1000 + Below(1300));
        f.planType = "I";
        f.aircraftType = "LMHJ"[Below(4)];
        f.aircraftFPType = Chance(0.5) ? "A320" : "B738";
        f.trueAirspeed = 300 + static_cast<int>(Below(200));
        f.finalAltitude = 10000 + 1000 * static_cast<int>(Below(30));
        f.squawk = std::to_string(1000 + Below(6000));
        f.scratchPad = Pick(kScratchPads);
    }

    void PopulateWorld() {
        m_host.SetMe(kMe);
        Controller& me = *m_host.FindController(kMe);
        me.positionId = "TWR";
        me.rating = 3;
        me.facility = 4;
        me.frequency = 118.155;
        // Starts at 1 because the own controller is one of the number asked for: 20 means the own
        // one and 19 others.
        for (int i = 1; i < m_options.controllers; ++i) AddController();
        for (int i = 0; i < m_options.flights; ++i) {
            Flight& f = m_host.AddFlight(NewCallsign());
            FillFlight(f);
        }
    }

    void AddController() {
        // The number that is never reused keeps callsigns unique, as in "LFPG_1_CTR". The position
        // id is only its first two letters, "LF", and so can be shared by several controllers.
        const std::string callsign =
            std::string(Pick(kAirports)) + "_" + std::to_string(m_nextController++) + "_CTR";
        Controller& c = m_host.AddController(callsign);
        c.positionId = callsign.substr(0, 2);
        c.rating = 5;
        c.facility = 6;
        c.frequency = 118.0 + static_cast<double>(Below(18000)) / 1000.0;
    }

    size_t CountOfTheAirport() const {
        size_t n = 0;
        for (const auto& f : m_host.Flights())
            n += (f->origin == kAirport || f->destination == kAirport) ? 1 : 0;
        return n;
    }

    // Any controller but the own one (the own one is the host's first).
    Controller& AnyOtherController() {
        const auto& all = m_host.Controllers();
        Controller* c = all[Below(all.size())].get();
        // When the draw hits the own controller, the last one stands in for it, which is another
        // one as long as there are two. If the own one is alone, it is returned after all.
        return c->callsign != kMe || all.size() == 1 ? *c : *all.back();
    }

    Flight& AnyFlight() { return *m_host.Flights()[Below(m_host.Flights().size())]; }

    Flight& FlightOfTheAirport() {
        // The number of tries is bounded so that a world without any flight of the airport cannot
        // hang the play. If one flight in ten belongs to it, all 50 miss in about 0.5 % of the
        // calls, and any flight is used then.
        for (int tries = 0; tries < 50; ++tries) {
            Flight& f = AnyFlight();
            if (f.origin == kAirport || f.destination == kAirport) return f;
        }
        return AnyFlight();
    }

    // The messages that a callback showed are counted and dropped, as the client's message
    // window scrolls them away.
    void Drop() {
        for (const Message& m : m_host.messages) m_failuresShown += m.sender == "Error" ? 1 : 0;
        m_messages += static_cast<long long>(m_host.messages.size());
        m_host.messages.clear();
    }

    // Every kind of callback has its samples' room before the memory is first measured.
    void ReserveLatencies() {
        // Each kind gets room as if nearly all callbacks were of that kind, with a fifth on top:
        // 60 s at 10 events/s give 60 * 12 * 1.2 + 64 = 928 samples. The names must match those
        // passed to Timed, since a new name would allocate during the play.
        for (const char* kind :
             {"OnAsrContentToBeClosed", "OnControllerDisconnect", "OnControllerPositionUpdate",
              "OnControllerPositionUpdate (own)", "OnFlightPlanControllerAssignedDataUpdate",
              "OnFlightPlanDisconnect", "OnFlightPlanFlightPlanDataUpdate", "OnRadarScreenCreated",
              "OnTimer"})
            m_latencies.Reserve(kind, static_cast<size_t>(m_options.duration *
                                                          (m_options.eventsPerSecond + 2) * 1.2) +
                                          64);
    }

    template <class F>
    void Timed(const char* kind, F&& call) {
        const auto start = Clock::now();
        call();
        // The clock is read before the sample is stored and the messages are dropped, so this
        // bookkeeping is not part of the time. The moment noted is the start of the current round
        // of Play.
        m_latencies.Add(kind, Milliseconds(Clock::now() - start), m_played);
        ++m_callbacks;
        Drop();
    }

    void RandomEvent() {
        // Runs from 0.0 to 99.9 in tenths, so the limits below read as percentages: 55 assigned
        // data, 25 flight plan updates, 8 flights replaced, 8 controller updates, 2 controllers
        // replaced, 1 own update and 1 display. A draw of exactly 55.0 is already a flight plan
        // update.
        const double roll = static_cast<double>(Below(1000)) / 10.0;
        if (roll < 55) {
            Flight& f = AnyFlight();
            const bool squawk = Chance(0.3);
            if (squawk)
                f.squawk = std::to_string(1000 + Below(6000));
            else
                f.scratchPad = Pick(kScratchPads);
            Timed("OnFlightPlanControllerAssignedDataUpdate", [&] {
                m_host.AssignedDataUpdate(f.callsign, squawk ? kDataSquawk : kDataScratchPad);
            });
        } else if (roll < 80) {
            Flight& f = AnyFlight();
            if (Chance(0.1))
                FillFlight(f);  // re-filed, possibly away from the airport or to it
            else
                f.finalAltitude = 10000 + 1000 * static_cast<int>(Below(30));
            Timed("OnFlightPlanFlightPlanDataUpdate",
                  [&] { m_host.FlightPlanDataUpdate(f.callsign); });
        } else if (roll < 88) {
            // A flight leaves the network and another one comes.
            const std::string gone = AnyFlight().callsign;
            Timed("OnFlightPlanDisconnect", [&] { m_host.FlightPlanDisconnect(gone); });
            Flight& f = m_host.AddFlight(NewCallsign());
            FillFlight(f);
            const std::string callsign = f.callsign;
            Timed("OnFlightPlanFlightPlanDataUpdate",
                  [&] { m_host.FlightPlanDataUpdate(callsign); });
        } else if (roll < 96) {
            Controller& c = AnyOtherController();
            c.frequency = 118.0 + static_cast<double>(Below(18000)) / 1000.0;
            const std::string callsign = c.callsign;
            Timed("OnControllerPositionUpdate", [&] { m_host.ControllerPositionUpdate(callsign); });
        } else if (roll < 98) {
            std::string gone;
            // The loop runs to the end on purpose of finding the last controller that is not the
            // own one. With no other there is no disconnect, but one is still added below.
            for (const auto& c : m_host.Controllers())
                if (c->callsign != kMe) gone = c->callsign;
            if (!gone.empty())
                Timed("OnControllerDisconnect", [&] { m_host.ControllerDisconnect(gone); });
            AddController();
        } else if (roll < 99) {
            Timed("OnControllerPositionUpdate (own)",
                  [&] { m_host.ControllerPositionUpdate(kMe); });
        } else {
            // Keeps the number of open displays between none and two: with two one is closed, with
            // none one is opened, and with one either happens.
            if (m_host.OpenDisplays() > 1 || (m_host.OpenDisplays() == 1 && Chance(0.5)))
                Timed("OnAsrContentToBeClosed", [&] { m_host.CloseDisplay(); });
            else
                Timed("OnRadarScreenCreated", [&] { m_host.OpenDisplay(kDisplay); });
        }
    }

    // The strip application's side: what became of the last petition, and a new one. The response
    // file is deleted before each petition, so that a response is surely the answer to it.
    void WritePetition() {
        if (m_pending) {
            // The timer comes about once a second and polls at most once a second, so a petition
            // may wait for a second poll.
            if (fs::exists(m_petitionPath)) {
                // Written at second 10, a petition still lying there is left alone at 11 and 12
                // and given up at 13. The next one follows at 14 and overwrites it.
                if (m_clock - m_pendingSince < 3.0) return;
                ++m_notTaken;
                m_pending = false;
                return;
            }
            const std::optional<std::string> response = ReadWholeFile(m_responsePath);
            if (response) {
                ++m_answered;
                const nlohmann::json result = nlohmann::json::parse(*response, nullptr, false);
                if (result.contains("error"))
                    ++m_errorResults;
                else if (result.value("success", false))
                    ++m_succeeded;
                else
                    ++m_refused;
            } else {
                // The petition file is gone but no response was written: the plug-in took the
                // petition and gave no answer.
                ++m_rejected;
            }
        }
        std::error_code ec;
        fs::remove(m_responsePath, ec);
        Flight& f = FlightOfTheAirport();
        nlohmann::json parameters = {{"callsign", f.callsign}};
        static const char* const kActions[] = {"assume",  "release",          "accept",
                                               "handoff", "set_cleared_flag", "set_ground_status"};
        const std::string action = Pick(kActions);
        if (action == "handoff")
            parameters["controller"] =
                m_host.Controllers()[Below(m_host.Controllers().size())]->callsign;
        if (action == "set_ground_status") parameters["status"] = Pick(kGroundStates);
        std::string text = nlohmann::json{{"action", action}, {"parameters", parameters}}.dump();
        if (Chance(0.05)) text = text.substr(0, text.size() / 2);  // caught while being written
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // in the file before the timer runs. Binary mode keeps the bytes as they are.
        std::ofstream(m_petitionPath, std::ios::binary | std::ios::trunc) << text;
        ++m_petitions;
        m_pending = true;
        m_pendingSince = m_clock;
    }

    void ReadFlightPlans() {
        // A file that is not there counts as a read but not as unparsable. The parser is told not
        // to throw and hands back a discarded value for a broken text.
        const std::optional<std::string> text = ReadWholeFile(m_flightPlansPath);
        ++m_reads;
        if (text && nlohmann::json::parse(*text, nullptr, false).is_discarded()) ++m_unparsable;
    }

    template <class AtEachSecond>
    void Play(AtEachSecond&& atEachSecond) {
        const auto start = Clock::now();
        // Without random events the step is so long that the first one is never due within a run,
        // and only the rounds of each second remain.
        const double step = m_options.eventsPerSecond > 0 ? 1.0 / m_options.eventsPerSecond : 1e9;
        double nextEvent = step;
        double nextSecond = 1.0;
        for (;;) {
            if (m_options.stop && m_options.stop->load()) {
                m_out << "ravelin-sim soak: interrupted\n";
                break;
            }
            const double now = std::chrono::duration<double>(Clock::now() - start).count();
            m_played = now;
            if (now >= m_options.duration) break;
            // Sleeping no further than the nearer of the two moments also means that the stop flag
            // is looked at again at least about once a second.
            const double due = std::min(nextEvent, nextSecond);
            if (now < due) {
                std::this_thread::sleep_for(std::chrono::duration<double>(due - now));
                continue;
            }
            // An event more than 0.1 s late is counted but not skipped. The planned moments move
            // on by fixed steps, so a backlog is played without sleeping until the play has caught
            // up.
            if (now - due > 0.1) ++m_behind;
            // On a tie the round of the second goes first: with 4 events/s the step is 0.25, and
            // at 1.0 the timer runs before the fourth event.
            if (nextSecond <= nextEvent) {
                // The planned second and not the measured time, so the three seconds a petition
                // may wait are three timer rounds even when the play lags.
                m_clock = nextSecond;
                // Comes before the timer, so that the plug-in can take a new petition within the
                // same second.
                WritePetition();
                Timed("OnTimer", [&] { m_host.Timer(); });
                if (static_cast<long long>(nextSecond) % 10 == 0) ReadFlightPlans();
                atEachSecond(nextSecond);
                nextSecond += 1.0;
            } else {
                RandomEvent();
                nextEvent += step;
            }
        }
    }

    // Held by reference, as are the two streams, so they must outlive this object; RunSoak's
    // arguments do.
    const SoakOptions& m_options;
    std::ostream& m_out;
    std::ostream& m_err;
    std::mt19937_64 m_random;
    Host m_host;
    std::string m_dir;
    std::string m_petitionPath;
    std::string m_responsePath;
    std::string m_flightPlansPath;
    Latencies m_latencies;
    long long m_nextFlight = 0;
    long long m_nextController = 1;
    long long m_callbacks = 0;
    long long m_behind = 0;
    double m_played = 0;
    long long m_messages = 0;
    long long m_failuresShown = 0;
    bool m_pending = false;
    double m_pendingSince = 0;
    double m_clock = 0;  // seconds since the start of the play
    long long m_petitions = 0, m_answered = 0, m_succeeded = 0, m_refused = 0, m_errorResults = 0,
              m_rejected = 0, m_notTaken = 0;
    long long m_reads = 0, m_unparsable = 0;
};

}  // namespace

// Gives the process's exit code: kExitUsage when the exchange directory cannot be used,
// kExitPlugInFailed when the plug-in does not load or lets an exception out, else kExitDone, also
// for a run that was interrupted.
int RunSoak(const SoakOptions& options, std::ostream& out, std::ostream& err) {
    Soak soak(options, out, err);
    return soak.Go();
}

}  // namespace ravelin::sim
