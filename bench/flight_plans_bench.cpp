// What the flight plans file costs the client's thread: one update, a full rewrite and a connect
// storm (every flight reported once, then the timer call that follows) at 100, 1000 and 2000
// records (the storm also at 8000), each done by the plug-in, by the plain way (plain_plugin.h)
// and as the bare writes of the same bytes that writing at every event takes, all in one run
// through the simulated host; then the footprint of what the plug-in keeps. A table of ratios
// follows Google Benchmark's own report.
//
//   ravelin_bench [--exchange-dir=DIR] [Google Benchmark flags]
//
// DIR (default: a fresh folder in the system's temporary folder, removed afterwards) takes the
// files; its file system is part of what is measured.

#include "bench_world.h"
#include "counting_allocator.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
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

#include <sched.h>
#include <unistd.h>

namespace {

using ravelin::bench::Callsign;
using ravelin::bench::Fill;
using ravelin::bench::FlightPlansPath;
using ravelin::bench::Way;
using ravelin::bench::World;

const int kSizes[] = {100, 1000, 2000};
const int kStormSizes[] = {100, 1000, 2000, 8000};

// Each benchmark starts with no writes of an earlier one still waiting for the disk: the plain
// way writes gigabytes, and their writeback would slow whatever runs next.
void Settle() {
    ::sync();
}

std::string FileText() {
    return ravelin::Files().ReadText(FlightPlansPath(), ravelin::kLargestExchangeFile).value_or("");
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
    // An update of an idle file is on disk when its callback returns.
    const int last = (next + n - 1) % n;
    const nlohmann::json plans = nlohmann::json::parse(FileText(), nullptr, false);
    if (plans.is_array() && !plans.empty() &&
        plans.back().value("sqk", "") != world.host.Flights()[static_cast<size_t>(last)]->squawk)
        state.SkipWithError("the last update is not on disk when its callback returns");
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
    double flush = 0;
    double inside = 0;
    for (auto _ : state) {
        state.PauseTiming();
        world = std::make_unique<World>(way, 0);
        world->Load();
        world->TakeCallbackSeconds();
        Settle();
        state.ResumeTiming();
        world->Storm(n);
        // The last change is on disk once the timer call that follows has returned.
        const auto before = std::chrono::steady_clock::now();
        world->Timer();
        flush += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
        inside += world->TakeCallbackSeconds();
        state.PauseTiming();
        Check(state, *world, static_cast<size_t>(n));
        world->host.messages.clear();
        state.ResumeTiming();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["timer_ms"] = flush * 1000.0 / iterations;
    state.counters["callbacks_ms"] = inside * 1000.0 / iterations;
    Report(state);
}

// The same sequence of files, each written as it is: the file of 1 record, of 2, ... of n.
void ConnectStormBareWrites(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> records;
    {
        World world(Way::kRavelin, n);
        world.Load();
        records = ravelin::bench::RecordTexts(FileText());
    }
    const std::string path = FlightPlansPath();
    for (auto _ : state) {
        state.PauseTiming();
        ravelin::Files().WriteText(path, "[]");
        Settle();
        state.ResumeTiming();
        ravelin::bench::WriteStormFiles(
            records, [&](const std::string& text) { ravelin::Files().WriteText(path, text); });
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
    const size_t before = ravelin::bench::HeapInUse();
    world.Load();
    world.Update(0);
    world.host.messages.clear();
    world.host.messages.shrink_to_fit();
    const size_t loaded = ravelin::bench::HeapInUse();
    footprint.kept = static_cast<double>(loaded) - static_cast<double>(before);
    ravelin::bench::ResetHeapPeak();
    world.Update(1);
    footprint.updatePeak = static_cast<double>(ravelin::bench::HeapPeak() - loaded);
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
            if (way == "Ravelin" && run.counters.count("timer_ms") != 0) {
                row.timerMs = run.counters.at("timer_ms");
                row.callbacks = run.counters.at("callbacks_ms") / 1000.0;
            }
            if (way == "Plain") row.plain = seconds;

            if (way == "BareWrite") row.bare = seconds;
            if (run.counters.count("file_KB") != 0 && run.counters.at("file_KB") > 0)
                row.fileKB = run.counters.at("file_KB");
        }
    }

    void PrintRatios() const {
        std::printf(
            "\nms per operation; plain: the plain way (two parses and two serialisations per "
            "update, the stand pattern compiled per record)\n\n");
        std::printf("%-13s %7s %8s %10s %10s %10s %14s %13s\n", "operation", "records", "file KB",
                    "Ravelin", "plain", "bare write", "plain/Ravelin", "Ravelin/bare");
        for (const char* operation : {"Update", "FullRewrite"}) {
            for (int n : kSizes) {
                const auto found = m_rows.find({operation, n});
                if (found == m_rows.end()) continue;
                const Row& r = found->second;
                std::printf("%-13s %7d %8.0f %10s %10s %10s %14s %13s\n", operation, n, r.fileKB,
                            Ms(r.ravelin).c_str(), Ms(r.plain).c_str(), Ms(r.bare).c_str(),
                            Ratio(r.plain, r.ravelin).c_str(), Ratio(r.ravelin, r.bare).c_str());
            }
        }
        std::printf(
            "\nconnect storm: every flight reported at once, then the timer call that follows, "
            "ms.\n  all: the storm through the simulated client, its own cost included; in "
            "callbacks: measured inside the plug-in's callbacks;\n  the last change is on disk "
            "when the timer call returns; bare writes: the writes of writing the file at every "
            "event\n\n");
        std::printf("%7s %8s %10s %13s %11s %14s %17s %11s\n", "flights", "file KB", "all",
                    "in callbacks", "timer call", "bare writes", "bare / callbacks", "plain");
        for (int n : kStormSizes) {
            const auto found = m_rows.find({"ConnectStorm", n});
            if (found == m_rows.end()) continue;
            const Row& r = found->second;
            char timer[32];
            std::snprintf(timer, sizeof timer, "%.3f", r.timerMs);
            std::printf("%7d %8.0f %10s %13s %11s %14s %17s %11s\n", n, r.fileKB,
                        Ms(r.ravelin).c_str(), Ms(r.callbacks).c_str(), timer, Ms(r.bare).c_str(),
                        Ratio(r.bare, r.callbacks).c_str(), Ms(r.plain).c_str());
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
        std::optional<double> ravelin, plain, bare, callbacks;
        double fileKB = 0;
        double timerMs = 0;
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
        sized(b)->MinTime(0.2)->Repetitions(9);
    };
    repeated(benchmark::RegisterBenchmark("Update/Ravelin", Update, Way::kRavelin));
    repeated(benchmark::RegisterBenchmark("Update/BareWrite", UpdateBareWrite));
    repeated(benchmark::RegisterBenchmark("Update/Plain", Update, Way::kPlain));
    repeated(benchmark::RegisterBenchmark("FullRewrite/Ravelin", FullRewrite, Way::kRavelin));
    repeated(benchmark::RegisterBenchmark("FullRewrite/BareWrite", FullRewriteBareWrite));
    repeated(benchmark::RegisterBenchmark("FullRewrite/Plain", FullRewrite, Way::kPlain));
    const auto storms = [](benchmark::internal::Benchmark* b) {
        for (int n : kStormSizes) b->Arg(n);
        return b->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    };
    storms(benchmark::RegisterBenchmark("ConnectStorm/Ravelin", ConnectStorm, Way::kRavelin))
        ->Repetitions(3)
        ->DisplayAggregatesOnly(true);
    // Writing at every event: 8000 flights write some 19 GB, once.
    benchmark::RegisterBenchmark("ConnectStorm/BareWrite", ConnectStormBareWrites)
        ->Args({100})
        ->Args({1000})
        ->Args({2000})
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(3)
        ->DisplayAggregatesOnly(true);
    benchmark::RegisterBenchmark("ConnectStorm/BareWrite", ConnectStormBareWrites)
        ->Arg(8000)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1);
    sized(benchmark::RegisterBenchmark("ConnectStorm/Plain", ConnectStorm, Way::kPlain))
        ->Iterations(1);
    benchmark::RegisterBenchmark("Memory", Memory)->Arg(kSizes[2])->Iterations(1);
}

// Every write sleeps in the kernel, and a process woken on another CPU starts with cold caches:
// its next records cost up to twice as much, by where the scheduler put it rather than by what
// they do. The benchmarks stay on the CPU that they start on (RAVELIN_BENCH_ANY_CPU=1: not).
void StayOnThisCpu() {
    if (std::getenv("RAVELIN_BENCH_ANY_CPU") != nullptr) return;
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) == 0) std::printf("on CPU %d\n", cpu);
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
    StayOnThisCpu();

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
