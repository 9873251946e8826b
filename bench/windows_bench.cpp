// The flight plans file on Windows (the MinGW build, run under Wine): one update against the bare
// CreateFile and WriteFile of the same bytes, and against the runtime's text-mode write that the
// plug-in made before; the connect storm against the WriteFile calls that writing at every event
// takes. All in one run, as medians of repetitions. (The heap is measured by the Linux benchmark:
// a replacement of operator new in a program that a DLL shares objects with would free the DLL's
// blocks as its own.)
//
//   ravelin_bench.exe [--exchange-dir=DIR] [--quick]
//
// DIR (default: a fresh folder in %TEMP%, removed afterwards) takes the files. --quick runs
// fewer repetitions and leaves out the storm of 8000 flights.

#include "bench_world.h"

#include <share.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using ravelin::bench::FlightPlansPath;
using ravelin::bench::Way;
using ravelin::bench::World;

double Seconds(const std::function<void()>& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The bare write: the file opened as the plug-in opens it (shared), the bytes in one WriteFile.
void WriteFileBare(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "ravelin_bench: cannot open %s\n", path.c_str());
        std::exit(1);
    }
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

// The runtime's text-mode write of the LF text, as the plug-in wrote the file before.
void WriteTextMode(const std::string& path, const std::string& text) {
    std::FILE* file = _fsopen(path.c_str(), "w", _SH_DENYNO);
    if (file == nullptr) std::exit(1);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

std::string FileBytes() {
    return ravelin::Files().ReadText(FlightPlansPath(), ravelin::kLargestExchangeFile).value_or("");
}

std::string WithoutCr(const std::string& bytes) {
    return ravelin::AsTextModeRead(bytes);
}

bool HoldsRecords(size_t n) {
    const nlohmann::json plans = nlohmann::json::parse(WithoutCr(FileBytes()), nullptr, false);
    return plans.is_array() && plans.size() == n;
}

struct Options {
    int repetitions = 7;
    bool quick = false;
};

// ms per update, each of the repetitions a median over a few updates.
void UpdateRow(int n, const Options& o) {
    World world(Way::kRavelin, n);
    world.Load();
    int next = 0;
    std::vector<double> ravelin, bare, textMode, replace;
    const int perRun = 20;
    for (int r = 0; r < o.repetitions; ++r) {
        ravelin.push_back(Seconds([&] {
                              for (int i = 0; i < perRun; ++i) {
                                  world.Update(next);
                                  next = (next + 1) % n;
                              }
                          }) /
                          perRun);
        world.host.messages.clear();
        const std::string bytes = FileBytes();
        const std::string text = WithoutCr(bytes);
        const std::string path = FlightPlansPath();
        bare.push_back(Seconds([&] {
                           for (int i = 0; i < perRun; ++i) WriteFileBare(path, bytes);
                       }) /
                       perRun);
        // The update's own file operation on the same bytes: opened once, read and compared,
        // emptied and written.
        replace.push_back(Seconds([&] {
                              for (int i = 0; i < perRun; ++i)
                                  ravelin::Files().ReplaceIfUnchanged(path, bytes, [&] {
                                      return ravelin::FileSystem::ReplacementText{&bytes, 0};
                                  });
                          }) /
                          perRun);
        textMode.push_back(Seconds([&] {
                               for (int i = 0; i < perRun; ++i) WriteTextMode(path, text);
                           }) /
                           perRun);
        if (FileBytes() != bytes) {
            std::fprintf(stderr, "ravelin_bench: the text-mode write gave other bytes\n");
            std::exit(1);
        }
        WriteFileBare(path, bytes);
    }
    if (!HoldsRecords(static_cast<size_t>(n))) {
        std::fprintf(stderr, "ravelin_bench: the file does not hold the records\n");
        std::exit(1);
    }
    const double r = Median(ravelin) * 1000, b = Median(bare) * 1000, t = Median(textMode) * 1000;
    std::printf("%-8s %7d %8.0f %10.3f %10.3f %11.3f %13.2fx %12.2fx %12.3f\n", "update", n,
                static_cast<double>(FileBytes().size()) / 1000.0, r, b, t, r / b, t / b,
                Median(replace) * 1000);
}

void StormRow(int n, int repetitions) {
    std::vector<double> all, inside, timer;
    size_t size = 0;
    for (int r = 0; r < repetitions; ++r) {
        World world(Way::kRavelin, 0);
        world.Load();
        world.TakeCallbackSeconds();
        double flush = 0;
        all.push_back(Seconds([&] {
            world.Storm(n);
            flush = Seconds([&] { world.Timer(); });
        }));
        inside.push_back(world.TakeCallbackSeconds());
        timer.push_back(flush);
        if (!HoldsRecords(static_cast<size_t>(n))) {
            std::fprintf(stderr, "ravelin_bench: the storm's file does not hold its records\n");
            std::exit(1);
        }
        size = FileBytes().size();
    }
    std::vector<std::string> records;
    {
        World world(Way::kRavelin, n);
        world.Load();
        records = ravelin::bench::RecordTexts(FileBytes());
    }
    const std::string path = FlightPlansPath();
    WriteFileBare(path, "[]");
    const double bare = Seconds([&] {
        ravelin::bench::WriteStormFiles(
            records, [&](const std::string& text) { WriteFileBare(path, text); });
    });
    const double callbacks = Median(inside) * 1000;
    std::printf("%-8s %7d %8.0f %10.3f %13.3f %11.3f %14.0f %15.0fx\n", "storm", n,
                static_cast<double>(size) / 1000.0, Median(all) * 1000, callbacks,
                Median(timer) * 1000, bare * 1000, bare * 1000 / callbacks);
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const char* option = "--exchange-dir=";
        if (std::strncmp(argv[i], option, std::strlen(option)) == 0) {
            directory = argv[i] + std::strlen(option);
        } else if (std::strcmp(argv[i], "--quick") == 0) {
            options.quick = true;
            options.repetitions = 3;
        } else {
            std::fprintf(stderr, "usage: ravelin_bench [--exchange-dir=DIR] [--quick]\n");
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    namespace fs = std::filesystem;
    const bool ownDirectory = directory.empty();
    if (ownDirectory) {
        directory =
            (fs::temp_directory_path() / ("ravelin-bench-" + std::to_string(GetCurrentProcessId())))
                .string();
        std::error_code ignored;
        fs::create_directories(directory, ignored);
    }
    _putenv_s("TEMP", directory.c_str());
    std::printf("exchange directory: %s\n\n", directory.c_str());

    std::printf(
        "ms per operation (medians); bare: CreateFile + WriteFile of the same bytes; text "
        "mode: the runtime's text-mode write of them;\nits file op: the update's opening, read "
        "and comparison, and write of the file alone\n\n");
    std::printf("%-8s %7s %8s %10s %10s %11s %14s %13s %12s\n", "", "records", "file KB", "Ravelin",
                "bare", "text mode", "Ravelin/bare", "text/bare", "its file op");
    for (int n : {1000, 2000}) UpdateRow(n, options);

    std::printf(
        "\nconnect storm: every flight reported at once, then the timer call that "
        "follows; all: through the simulated client, its own cost included; in "
        "callbacks:\nmeasured inside the plug-in's callbacks; bare writes: the WriteFile "
        "calls of writing the file at every event\n\n");
    std::printf("%-8s %7s %8s %10s %13s %11s %14s %16s\n", "", "flights", "file KB", "all",
                "in callbacks", "timer call", "bare writes", "bare/callbacks");
    StormRow(2000, options.quick ? 1 : 5);
    if (!options.quick) StormRow(8000, 3);

    if (ownDirectory) {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    return 0;
}
