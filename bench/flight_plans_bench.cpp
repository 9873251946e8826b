// What the flight plans file costs the client's thread: one update, a full rewrite and a connect
// storm (every flight reported once, each report rewriting the file) at 100, 1000 and 2000
// records, each done by the plug-in, by the plain way (plain_plugin.h) and as the bare write of
// the same bytes, all in one run through the simulated host; then the footprint of what the
// plug-in keeps. A table of ratios follows Google Benchmark's own report.
//
//   ravelin_bench [--exchange-dir=DIR] [Google Benchmark flags]
//
// DIR (default: a fresh folder in the system's temporary folder, removed afterwards) takes the
// files; its file system is part of what is measured.

#include "FilterIcaoPlugin.h"
#include "counting_allocator.h"
#include "exchange/exchange_file.h"
#include "exchange/exchange_paths.h"
#include "host.h"
#include "plain_plugin.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kMe = "LEMD_TWR";
const int kSizes[] = {100, 1000, 2000};

enum class Way { kRavelin, kPlain };

std::string FlightPlansPath() {
    return ravelin::ExchangePath(ravelin::ExchangeDirectoryFromEnvironment(),
                                 ravelin::kFlightPlansFileName);
}

std::string Callsign(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "RVL%04d", i);
    return text;
}

// A flight of the airport, departing or arriving, with what a busy position's flights carry.
void Fill(rvsim::Flight& f, int i) {
    const bool departure = i % 2 == 0;
    f.origin = departure ? "LEMD" : "LEBL";
    f.destination = departure ? "EGLL" : "LEMD";
    f.route = departure ? "PINAR1A PINAR UN864 SURCO UN725 BAMBI UN870 ROXER DCT LAMPO"
                        : "VLC1N VLC UN725 CJN DCT TERSA TERSA2C";
    f.sid = departure ? "PINAR1A" : "";
    f.departureRwy = departure ? "36L" : "";
    f.eobt = "0930";
    f.planType = "I";
    f.aircraftType = 'M';
    f.aircraftFPType = "A320";
    f.trueAirspeed = 450;
    f.finalAltitude = 36000;
    f.squawk = std::to_string(1000 + i % 7000);
    f.scratchPad = "GRP/S/T" + std::to_string(i % 90);
    if (i % 3 == 0) f.groundState = "PUSH";
    f.cleared = i % 4 == 0;
}

// A simulated client with the flights, and the plug-in or the plain way loaded into it.
class World {
public:
    World(Way way, int flights) : m_way(way) {
        host.SetMe(kMe);
        for (int i = 0; i < flights; ++i) Fill(host.AddFlight(Callsign(i)), i);
    }
    ~World() { host.Unload(); }

    void Load() {
        if (m_way == Way::kRavelin)
            host.LoadEntryPoints(&EuroScopePlugInInit, &EuroScopePlugInExit);
        else
            host.LoadEntryPoints(&ravelin_bench::PlainPlugInInit, &ravelin_bench::PlainPlugInExit);
    }

    void FullRewrite() {
        if (m_way == Way::kRavelin)
            static_cast<FilterIcaoPlugin*>(host.PlugIn())->SaveAllMatchingFlightPlans();
        else
            static_cast<ravelin_bench::PlainPlugIn*>(host.PlugIn())->SaveAllMatchingFlightPlans();
    }

    void Update(int i) {
        rvsim::Flight& f = *host.Flights()[static_cast<size_t>(i)];
        f.squawk = std::to_string(1000 + (++m_updates % 7000));
        host.FlightPlanDataUpdate(f.callsign);
        // The simulated client keeps every message; the real one scrolls them away.
        if (host.messages.size() >= 4096) host.messages.clear();
    }

    rvsim::Host host;

private:
    Way m_way;
    int m_updates = 0;
};

// Each benchmark starts with no writes of an earlier one still waiting for the disk: the plain
// way writes gigabytes, and their writeback would slow whatever runs next.
void Settle() {
    ::sync();
}

std::string FileText() {
    return ravelin::Files().ReadText(FlightPlansPath()).value_or("");
}

// The benchmark fails unless the file holds the records expected, and the client saw no failure.
void Check(benchmark::State& state, World& world, size_t records) {
    for (const auto& m : world.host.messages) {
        if (m.sender == "Error") {
            state.SkipWithError(m.text.c_str());
            return;
        }
    }
    if (!world.host.escapedFailures.empty()) {
        state.SkipWithError(world.host.escapedFailures.front().c_str());
        return;
    }
    const nlohmann::json plans = nlohmann::json::parse(FileText(), nullptr, false);
    if (!plans.is_array() || plans.size() != records)
        state.SkipWithError("the flight plans file does not hold the records expected");
}

void Report(benchmark::State& state) {
    state.counters["file_KB"] = static_cast<double>(FileText().size()) / 1000.0;
}

// The texts of a file's records as they stand in its array.
std::vector<std::string> RecordTexts(const std::string& text) {
    std::vector<std::string> records;
    for (const nlohmann::json& record : nlohmann::json::parse(text)) {
        const std::string one = ravelin::SerializeExchangeDocument(nlohmann::json::array({record}));
        records.push_back(one.substr(2, one.size() - 4));
    }
    return records;
}

// --- One update: each flight in turn, so that its record moves to the end --------------------

void Update(benchmark::State& state, Way way) {
    const int n = static_cast<int>(state.range(0));
    World world(way, n);
    world.Load();
    Settle();
    int next = 0;
    for (auto _ : state) {
        world.Update(next);
        next = (next + 1) % n;
    }
    Check(state, world, static_cast<size_t>(n));
    Report(state);
}

void UpdateBareWrite(benchmark::State& state) {
    World world(Way::kRavelin, static_cast<int>(state.range(0)));
    world.Load();
    world.Update(0);
    const std::string path = FlightPlansPath();
    const std::string text = FileText();
    Settle();
    for (auto _ : state) ravelin::Files().WriteText(path, text);
    Report(state);
}

// --- The full rewrite ------------------------------------------------------------------------

void FullRewrite(benchmark::State& state, Way way) {
    const int n = static_cast<int>(state.range(0));
    World world(way, n);
    world.Load();
    Settle();
    for (auto _ : state) {
        world.FullRewrite();
        state.PauseTiming();
        world.host.messages.clear();
        state.ResumeTiming();
    }
    Check(state, world, static_cast<size_t>(n));
    Report(state);
}

void FullRewriteBareWrite(benchmark::State& state) {
    World world(Way::kRavelin, static_cast<int>(state.range(0)));
    world.Load();
    const std::string path = FlightPlansPath();
    const std::string text = FileText();
    Settle();
    for (auto _ : state) ravelin::Files().WriteText(path, text);
    Report(state);
}

// --- The connect storm: from the empty file, every flight reported once ----------------------

void ConnectStorm(benchmark::State& state, Way way) {
    const int n = static_cast<int>(state.range(0));
    std::unique_ptr<World> world;
    for (auto _ : state) {
        state.PauseTiming();
        world = std::make_unique<World>(way, 0);
        world->Load();
        Settle();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i) {
            rvsim::Flight& f = world->host.AddFlight(Callsign(i));
            Fill(f, i);
            world->host.FlightPlanDataUpdate(f.callsign);
        }
        state.PauseTiming();
        Check(state, *world, static_cast<size_t>(n));
        world->host.messages.clear();
        state.ResumeTiming();
    }
    Report(state);
}

// The same sequence of files, each written as it is: the file of 1 record, of 2, ... of n.
void ConnectStormBareWrites(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> records;
    size_t size = 0;
    {
        World world(Way::kRavelin, n);
        world.Load();
        const std::string full = FileText();
        size = full.size();
        records = RecordTexts(full);
    }
    const std::string path = FlightPlansPath();
    std::string text;
    text.reserve(size + 16);
    for (auto _ : state) {
        state.PauseTiming();
        ravelin::Files().WriteText(path, "[]");
        Settle();
        state.ResumeTiming();
        text.assign("[\n");
        for (size_t i = 0; i < records.size(); ++i) {
            if (i > 0) {
                text.resize(text.size() - 2);
                text += ",\n";
            }
            text += records[i];
            text += "\n]";
            ravelin::Files().WriteText(path, text);
        }
    }
    Report(state);
}

// --- The footprint: what stays between events, and the most that one update takes -----------

struct Footprint {
    double file = 0;
    double kept = 0;
    double updatePeak = 0;
};

Footprint Measure(Way way, int n) {
    Footprint footprint;
    World world(way, n);
    const size_t before = ravelin_bench::HeapInUse();
    world.Load();
    world.Update(0);
    world.host.messages.clear();
    world.host.messages.shrink_to_fit();
    const size_t loaded = ravelin_bench::HeapInUse();
    footprint.kept = static_cast<double>(loaded) - static_cast<double>(before);
    ravelin_bench::ResetHeapPeak();
    world.Update(1);
    footprint.updatePeak = static_cast<double>(ravelin_bench::HeapPeak() - loaded);
    footprint.file = static_cast<double>(FileText().size());
    return footprint;
}

void Memory(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Footprint ravelin;
    Footprint plain;
    for (auto _ : state) {
        ravelin = Measure(Way::kRavelin, n);
        plain = Measure(Way::kPlain, n);
    }
    const double file = ravelin.file;
    state.counters["file_KB"] = file / 1000.0;
    state.counters["kept_per_file"] = ravelin.kept / file;
    state.counters["update_peak_per_file"] = ravelin.updatePeak / file;
    state.counters["plain_kept_per_file"] = plain.kept / file;
    state.counters["plain_update_peak_per_file"] = plain.updatePeak / file;
}

// --- The table of ratios -------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions, their median stands for the run.
            if (run.run_type == Run::RT_Aggregate ? run.aggregate_name != "median"
                                                  : run.repetitions > 1)
                continue;
            const std::string& name = run.run_name.function_name;
            const size_t slash = name.find('/');
            if (slash == std::string::npos) {
                if (name == "Memory") m_memory = run.counters;
                continue;
            }
            Row& row = m_rows[{name.substr(0, slash), std::stoi(run.run_name.args)}];
            const double seconds =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string way = name.substr(slash + 1);
            if (way == "Ravelin") row.ravelin = seconds;
            if (way == "Plain") row.plain = seconds;
            if (way == "BareWrite") row.bare = seconds;
            if (run.counters.count("file_KB") != 0) row.fileKB = run.counters.at("file_KB");
        }
    }

    void PrintRatios() const {
        std::printf(
            "\nms per operation; plain: the plain way (two parses and two serialisations per "
            "update, the stand pattern compiled per record)\n\n");
        std::printf("%-13s %7s %8s %10s %10s %10s %14s %13s\n", "operation", "records", "file KB",
                    "Ravelin", "plain", "bare write", "plain/Ravelin", "Ravelin/bare");
        for (const char* operation : {"Update", "FullRewrite", "ConnectStorm"}) {
            for (int n : kSizes) {
                const auto found = m_rows.find({operation, n});
                if (found == m_rows.end()) continue;
                const Row& r = found->second;
                std::printf("%-13s %7d %8.0f %10s %10s %10s %14s %13s\n", operation, n, r.fileKB,
                            Ms(r.ravelin).c_str(), Ms(r.plain).c_str(), Ms(r.bare).c_str(),
                            Ratio(r.plain, r.ravelin).c_str(), Ratio(r.ravelin, r.bare).c_str());
            }
        }
        if (!m_memory.empty()) {
            const auto at = [&](const char* key) { return m_memory.at(key).value; };
            std::printf("\nheap, as multiples of the file (%.0f KB) at %d records:\n",
                        at("file_KB"), kSizes[2]);
            std::printf("  Ravelin: %.2f kept between events, %.2f more at the peak of an update\n",
                        at("kept_per_file"), at("update_peak_per_file"));
            std::printf("  plain:   %.2f kept between events, %.2f more at the peak of an update\n",
                        at("plain_kept_per_file"), at("plain_update_peak_per_file"));
        }
    }

private:
    struct Row {
        std::optional<double> ravelin, plain, bare;
        double fileKB = 0;
    };

    static std::string Ms(const std::optional<double>& seconds) {
        if (!seconds) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", *seconds * 1000.0);
        return text;
    }
    static std::string Ratio(const std::optional<double>& a, const std::optional<double>& b) {
        if (!a || !b || *b <= 0) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2fx", *a / *b);
        return text;
    }

    std::map<std::pair<std::string, int>, Row> m_rows;
    benchmark::UserCounters m_memory;
};

// Figures of a few milliseconds vary from run to run with what else the machine does: those are
// repeated and their median stands. A storm of the plain way takes a minute at 2000 flights and
// runs once.
void Register() {
    const auto sized = [](benchmark::internal::Benchmark* b) {
        for (int n : kSizes) b->Arg(n);
        return b->UseRealTime()->Unit(benchmark::kMillisecond)->DisplayAggregatesOnly(true);
    };
    const auto repeated = [&](benchmark::internal::Benchmark* b) {
        sized(b)->MinTime(0.2)->Repetitions(5);
    };
    repeated(benchmark::RegisterBenchmark("Update/Ravelin", Update, Way::kRavelin));
    repeated(benchmark::RegisterBenchmark("Update/BareWrite", UpdateBareWrite));
    repeated(benchmark::RegisterBenchmark("Update/Plain", Update, Way::kPlain));
    repeated(benchmark::RegisterBenchmark("FullRewrite/Ravelin", FullRewrite, Way::kRavelin));
    repeated(benchmark::RegisterBenchmark("FullRewrite/BareWrite", FullRewriteBareWrite));
    repeated(benchmark::RegisterBenchmark("FullRewrite/Plain", FullRewrite, Way::kPlain));
    sized(benchmark::RegisterBenchmark("ConnectStorm/Ravelin", ConnectStorm, Way::kRavelin))
        ->Iterations(1)
        ->Repetitions(3);
    sized(benchmark::RegisterBenchmark("ConnectStorm/BareWrite", ConnectStormBareWrites))
        ->Iterations(1)
        ->Repetitions(3);
    sized(benchmark::RegisterBenchmark("ConnectStorm/Plain", ConnectStorm, Way::kPlain))
        ->Iterations(1);
    benchmark::RegisterBenchmark("Memory", Memory)->Arg(kSizes[2])->Iterations(1);
}

}  // namespace

int main(int argc, char** argv) {
    // The repetitions of the benchmarks are interleaved at random, so that a stretch in which the
    // machine is slower spreads over all of them instead of tilting one ratio; a flag on the
    // command line still decides.
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments{argv[0], interleaved.data()};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    arguments.push_back(nullptr);
    argc = static_cast<int>(arguments.size()) - 1;
    argv = arguments.data();
    benchmark::Initialize(&argc, argv);
    std::string directory;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char* option = "--exchange-dir=";
        if (std::strncmp(argv[i], option, std::strlen(option)) == 0)
            directory = argv[i] + std::strlen(option);
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

    namespace fs = std::filesystem;
    const bool ownDirectory = directory.empty();
    if (ownDirectory) {
        std::string pattern = (fs::temp_directory_path() / "ravelin-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("ravelin_bench: cannot create a folder for the files");
            return 1;
        }
        directory = pattern;
    }
    setenv("TEMP", directory.c_str(), 1);
    std::printf("exchange directory: %s\n", directory.c_str());

    Register();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();

    if (ownDirectory) {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    return 0;
}
