// What the benchmarks of the flight plans file share: the flights of a busy position, the
// simulated client with the plug-in (or the plain way) loaded into it, and a clock that runs as
// the real one does and that the benchmark moves on a second before each update measured alone,
// so that it comes with the file idle, as an update does in the client.
#pragma once

#include "FilterIcaoPlugin.h"
#include "base/wall_clock.h"
#include "exchange/exchange_paths.h"
#include "exchange/exchange_text.h"
#include "host.h"
#include "plain_plugin.h"
#include "support/stand_ins.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace ravelin::bench {

inline constexpr const char* kMe = "LEMD_TWR";

enum class Way { kRavelin, kPlain };

// The plug-in, with the time spent inside its flight plan and timer callbacks measured where they
// run: what the client's thread spends in the plug-in, without the client's own cost around it.
class TimedPlugIn : public FilterIcaoPlugin {
public:
    void OnFlightPlanFlightPlanDataUpdate(EuroScopePlugIn::CFlightPlan FlightPlan) override {
        RunTimed([&] { FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(FlightPlan); });
    }
    void OnFlightPlanControllerAssignedDataUpdate(EuroScopePlugIn::CFlightPlan FlightPlan,
                                                  int DataType) override {
        RunTimed([&] {
            FilterIcaoPlugin::OnFlightPlanControllerAssignedDataUpdate(FlightPlan, DataType);
        });
    }
    void OnFlightPlanDisconnect(EuroScopePlugIn::CFlightPlan FlightPlan) override {
        RunTimed([&] { FilterIcaoPlugin::OnFlightPlanDisconnect(FlightPlan); });
    }
    void OnTimer(int Counter) override {
        RunTimed([&] { FilterIcaoPlugin::OnTimer(Counter); });
    }

    double seconds = 0;  // inside the callbacks above
    double longest = 0;

private:
    template <class Body>
    void RunTimed(Body&& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += took;
        longest = std::max(longest, took);
    }
};

inline void TimedPlugInInit(EuroScopePlugIn::CPlugIn** instance) {
    auto* plugIn = new TimedPlugIn();
    pluginInstance = plugIn;
    *instance = plugIn;
}

inline void TimedPlugInExit() {
    delete pluginInstance;
    pluginInstance = nullptr;
}

inline std::string FlightPlansPath() {
    return ravelin::ExchangePath(ravelin::ExchangeDirectoryFromEnvironment(),
                                 ravelin::kFlightPlansFileName);
}

inline std::string Callsign(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "RVL%04d", i);
    return text;
}

// A flight of the airport, departing or arriving, with what a busy position's flights carry.
inline void Fill(ravelin::sim::Flight& f, int i) {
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
            host.LoadEntryPoints(&TimedPlugInInit, &TimedPlugInExit);
        else
            host.LoadEntryPoints(&PlainPlugInInit, &PlainPlugInExit);
    }

    void FullRewrite() {
        if (m_way == Way::kRavelin)
            static_cast<FilterIcaoPlugin*>(host.PlugIn())->SaveAllMatchingFlightPlans();
        else
            static_cast<PlainPlugIn*>(host.PlugIn())->SaveAllMatchingFlightPlans();
    }

    // One update of a flight, a second after the one before: the file is idle, and the update is
    // written before its callback returns.
    void Update(int i) {
        m_offset += ravelin::kTicksPerSecond;
        ravelin::sim::Flight& f = *host.Flights()[static_cast<size_t>(i)];
        f.squawk = std::to_string(1000 + (++m_updates % 7000));
        host.FlightPlanDataUpdate(f.callsign);
        // The simulated client keeps every message; the real one scrolls them away.
        if (host.messages.size() >= 4096) host.messages.clear();
    }

    // The connect storm: every flight reported once, one after the other, as the client does
    // when it connects; then the timer call that comes within a second.
    void Storm(int n) {
        for (int i = 0; i < n; ++i) {
            ravelin::sim::Flight& f = host.AddFlight(Callsign(i));
            Fill(f, i);
            host.FlightPlanDataUpdate(f.callsign);
        }
    }
    void Timer() {
        m_offset += ravelin::kTicksPerSecond;
        host.Timer();
    }

    // The time inside the plug-in's callbacks since the last call (the plug-in only).
    double TakeCallbackSeconds() {
        auto* timed = dynamic_cast<TimedPlugIn*>(host.PlugIn());
        if (timed == nullptr) return 0;
        const double seconds = timed->seconds;
        timed->seconds = 0;
        return seconds;
    }

    ravelin::sim::Host host;

private:
    Way m_way;
    int m_updates = 0;
    ravelin::TimePoint m_offset = 0;
    ravelin::test::ScopedWallClock m_clock{[this] {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return m_offset + std::chrono::duration_cast<std::chrono::microseconds>(since).count() *
                              (ravelin::kTicksPerMillisecond / 1000);
    }};
};

// The texts of a file's records as they stand in its array, as the file holds them.
inline std::vector<std::string> RecordTexts(const std::string& text) {
    std::vector<std::string> records;
    const std::string lineBreak = ravelin::kLineBreak;
    for (const nlohmann::json& record : ravelin::ParseExchangeText(text, "records")) {
        const std::string one = ravelin::WithPlatformLineBreaks(
            ravelin::SerializeExchangeDocument(nlohmann::json::array({record})));
        records.push_back(one.substr(1 + lineBreak.size(), one.size() - 2 - 2 * lineBreak.size()));
    }
    return records;
}

// The files that the immediate design writes in a connect storm, one after the other: of 1
// record, of 2, ... of all, each handed to the write.
template <class Write>
void WriteStormFiles(const std::vector<std::string>& records, Write&& write) {
    const std::string lineBreak = ravelin::kLineBreak;
    const std::string closing = lineBreak + "]";
    std::string text;
    size_t size = 0;
    for (const auto& r : records) size += r.size() + 4;
    text.reserve(size + 16);
    text.assign("[" + lineBreak);
    for (size_t i = 0; i < records.size(); ++i) {
        if (i > 0) {
            text.resize(text.size() - closing.size());
            text += "," + lineBreak;
        }
        text += records[i];
        text += closing;
        write(text);
    }
}

}  // namespace ravelin::bench
