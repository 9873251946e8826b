#include "test_world.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace rvtest {

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ravelin-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Restore write permission that a test may have taken away, then remove everything.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(m_path, ec);
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

ScopedEnv::ScopedEnv(const char* name, std::optional<std::string> value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    if (value)
        setenv(name, value->c_str(), 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

PluginTest::PluginTest() = default;

PluginTest::~PluginTest() {
    Unload();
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

}  // namespace rvtest
