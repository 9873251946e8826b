/*
 * Sets up a simulated client with a temporary directory, a fixed cast of flights and controllers,
 * and the plug-in loaded through its entry points. Inputs share that world, so the files and
 * flights that one input changes are what the next one starts from. The plug-in's clock reads
 * g_now, which moves when a target calls AdvanceSeconds, so a run does not depend on real time.
 * The remaining helpers move raw bytes to and from files and parse JSON, and what must not happen
 * ends in Fail.
 */
#include "fuzz_world.h"

#include "base/wall_clock.h"
#include "exchange/exchange_paths.h"
#include "support/stand_ins.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

namespace ravelin::fuzz {

namespace {

// Counted in ticks, kTicksPerSecond to the second. The clock callback returns it at each reading,
// so a change takes effect at once.
ravelin::TimePoint g_now = 133'000'000'000'000'000;

std::unique_ptr<World> g_world;
std::unique_ptr<ravelin::test::ScopedWallClock> g_clock;

// The world goes first: its destructor runs the plug-in's exit code, which must still find the
// simulated clock in place.
void TearDown() {
    g_world.reset();
    g_clock.reset();
}

}  // namespace

World::World() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ravelin-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer, so the pattern holds the real directory name
    // only after this call.
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot create the exchange directory");
    m_dir = pattern;
    // Set before the plug-in is loaded below, so a lookup of TEMP made while it starts already
    // gives this directory.
    setenv("TEMP", m_dir.c_str(), 1);

    // A tower at LEMD with flights of the airport and of others, controllers to hand off to, and
    // the display that the cleared flag needs.
    host.SetMe("LEMD_TWR");
    host.AddController("LEMD_TWR").positionId = "TWR";
    host.AddController("LECM_CTR").frequency = 132.155;
    host.AddController("LEMD_APP");
    const struct {
        const char* callsign;
        const char* origin;
        const char* destination;
        const char* trackedBy;
        const char* handoffTo;
    } flights[] = {
        {"IBE3101", "LEMD", "LEBL", "", ""},
        {"IBE310", "LEBL", "LEMD", "LEMD_TWR", ""},
        {"AEA1001", "LEMD", "EGLL", "LECM_CTR", "LEMD_TWR"},
        {"VLG2202", "LEBL", "LFPG", "", ""},
        {"", "LEMD", "", "", ""},
    };
    for (const auto& f : flights) {
        ravelin::sim::Flight& flight = host.AddFlight(f.callsign);
        flight.origin = f.origin;
        flight.destination = f.destination;
        flight.trackedBy = f.trackedBy;
        flight.handoffTo = f.handoffTo;
        flight.scratchPad = "GRP/S/T4S12";
        flight.aircraftType = 'M';
    }
    host.LoadEntryPoints(&EuroScopePlugInInit, &EuroScopePlugInExit);
    if (host.PlugIn() == nullptr) Fail("the plug-in did not load");
    host.OpenDisplay("Ravelin Connector");
    CheckNothingEscaped();
    // Messages from loading are dropped, so the first TakeErrors of a target reports only what
    // came later.
    host.messages.clear();
}

World::~World() {
    // Unloading comes before the directory is removed, as the exit code may still use its files.
    // The error_code overload then keeps a failed removal from throwing out of the destructor.
    host.Unload();
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

FilterIcaoPlugin& World::Plugin() {
    return *static_cast<FilterIcaoPlugin*>(host.PlugIn());
}

std::string World::File(const char* name) const {
    return ravelin::ExchangePath(m_dir, name);
}

void World::AdvanceSeconds(long long seconds) {
    g_now += seconds * ravelin::kTicksPerSecond;
}

std::vector<std::string> World::TakeErrors() {
    std::vector<std::string> errors;
    for (const ravelin::sim::Message& m : host.messages)
        if (m.handler == "Ravelin" && m.sender == "Error") errors.push_back(m.text);
    // Messages that are not errors of the plug-in are discarded here too.
    host.messages.clear();
    return errors;
}

void World::CheckNothingEscaped() {
    if (!host.escapedFailures.empty())
        Fail("an exception reached the host: " + host.escapedFailures.front());
}

World& TheWorld() {
    if (!g_world) {
        // The clock is in place before the world is built, because the constructor already runs
        // plug-in code.
        g_clock = std::make_unique<ravelin::test::ScopedWallClock>([] { return g_now; });
        g_world = std::make_unique<World>();
        std::atexit(TearDown);
    }
    return *g_world;
}

void Fail(const std::string& what) {
    std::cerr << "ravelin fuzz: " << what << std::endl;
    std::abort();
}

std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, while an empty one gives an empty text; callers
    // tell "no file" from "empty file" by this.
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) Fail("cannot write " + path);
}

void RemoveFile(const std::string& path) {
    std::remove(path.c_str());
}

// Extraction from a stream stops after one value, so "[] x" gives an empty array here but makes
// ParseWhole abort.
std::optional<nlohmann::json> FirstValue(const std::string& text) {
    std::istringstream in(text);
    nlohmann::json value;
    try {
        in >> value;
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return value;
}

namespace {

// Counts the depth of the events, keeping nothing.
struct DepthCounter : nlohmann::json_sax<nlohmann::json> {
    std::size_t depth = 0;
    std::size_t deepest = 0;
    bool Open() {
        // For [[1],{}] the depth runs 1, 2, 1, 2, 1, 0 and the deepest stays 2.
        deepest = std::max(deepest, ++depth);
        return true;
    }
    bool Close() {
        --depth;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Open(); }
    bool key(string_t&) override { return true; }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        // Returning false ends the parse; the depth reached so far is kept as the answer.
        return false;
    }
};

}  // namespace

std::size_t FirstValueDepth(const std::string& text) {
    DepthCounter counter;
    std::istringstream in(text);
    // The last argument turns strict mode off, so text after the first value is not looked at, in
    // line with FirstValue.
    nlohmann::json::sax_parse(in, &counter, nlohmann::json::input_format_t::json, false);
    return counter.deepest;
}

nlohmann::json ParseWhole(const std::string& text, const std::string& what) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        Fail(what + " does not parse (" + e.what() + "):\n" + text);
    }
}

}  // namespace ravelin::fuzz
