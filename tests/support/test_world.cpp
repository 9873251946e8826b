/*
 * Loads and unloads the linked plug-in through the simulated host, and turns the messages that the
 * host recorded into text for the tests to compare.
 */
#include "test_world.h"

namespace ravelin::test {

PluginTest::PluginTest() = default;

PluginTest::~PluginTest() {
    // Unloaded while the directory, the environment and the clock still exist, and before the
    // check, so that failures during unloading count too.
    Unload();
    // The streamed text is evaluated only on failure, so front() is not reached on an empty list.
    EXPECT_TRUE(host.escapedFailures.empty())
        << "an exception reached the host: " << host.escapedFailures.front();
}

void PluginTest::Load() {
    host.LoadEntryPoints(&EuroScopePlugInInit, &EuroScopePlugInExit);
}

void PluginTest::Unload() {
    host.Unload();
}

FilterIcaoPlugin& PluginTest::Plugin() {
    if (host.PlugIn() == nullptr) throw std::logic_error("the plug-in is not loaded");
    return *static_cast<FilterIcaoPlugin*>(host.PlugIn());
}

std::vector<std::string> PluginTest::MessageLines() const {
    std::vector<std::string> lines;
    for (const auto& m : host.messages)
        lines.push_back("[" + m.handler + "] " + (m.sender.empty() ? "" : m.sender + ": ") +
                        m.text);
    return lines;
}

std::vector<std::string> PluginTest::Errors() const {
    std::vector<std::string> errors;
    for (const auto& m : host.messages)
        if (m.handler == "Ravelin" && m.sender == "Error") errors.push_back(m.text);
    return errors;
}

}  // namespace ravelin::test
