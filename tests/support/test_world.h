// A small world for the plug-in's tests: a simulated host with an own controller, an exchange
// directory in a fresh temporary folder (TEMP points at it), and a wall clock that the test sets.
#pragma once

#include "FilterIcaoPlugin.h"
#include "base/wall_clock.h"
#include "files.h"
#include "host.h"
#include "support/stand_ins.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace ravelin::test {

class PluginTest : public ::testing::Test {
protected:
    static constexpr ravelin::TimePoint kStart = 133'000'000'000'000'000;  // a day in 2022

    PluginTest();
    ~PluginTest() override;

    // Loads the plug-in that is linked into the test program, as the client would.
    void Load();
    void Unload();
    FilterIcaoPlugin& Plugin();

    // The path of an exchange file in the test's exchange directory.
    std::string ExchangeFile(const std::string& name) const { return dir.File(name); }
    // An exchange file's text with each line break as "\n": on Windows the plug-in writes CR LF,
    // which the Windows-only tests check on their own.
    std::optional<std::string> ReadExchange(const std::string& name) const {
        return FromDisk(ReadFile(ExchangeFile(name)));
    }
    // The texts of the messages shown so far, as "[handler] sender: text".
    std::vector<std::string> MessageLines() const;
    // The texts of the failures shown so far ("[Ravelin] Error: ...").
    std::vector<std::string> Errors() const;
    void AdvanceMs(long long ms) { now += ms * ravelin::kTicksPerMillisecond; }

    TempDir dir;
    ScopedEnv temp{"TEMP", dir.Path()};
    ScopedEnv tmp{"TMP", std::nullopt};
    ravelin::TimePoint now = kStart;
    ravelin::test::ScopedWallClock clock{[this] { return now; }};
    ravelin::sim::Host host;
};

}  // namespace ravelin::test
