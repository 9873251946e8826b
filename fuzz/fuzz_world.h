// The world that the fuzz targets drive: the plug-in loaded once into a simulated host, with an
// exchange directory of its own and a wall clock that the target moves. A fault that the target
// finds ends the process with abort(), so that libFuzzer keeps the input that caused it.
#pragma once

#include "FilterIcaoPlugin.h"
#include "host.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ravelin::fuzz {

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    FilterIcaoPlugin& Plugin();
    std::string File(const char* name) const;
    void AdvanceSeconds(long long seconds);

    // The texts of the failures shown since the last call; the message window is emptied, so
    // that a long run does not grow it.
    std::vector<std::string> TakeErrors();
    // Aborts when an exception reached the client.
    void CheckNothingEscaped();

    ravelin::sim::Host host;

private:
    std::string m_dir;
};

// The one world of the process, made on first use and unloaded at exit.
World& TheWorld();

[[noreturn]] void Fail(const std::string& what);

std::optional<std::string> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
void RemoveFile(const std::string& path);

// The first JSON value of a text, as a reader of the exchange files takes it; nullopt when it does
// not parse.
std::optional<nlohmann::json> FirstValue(const std::string& text);

// How deep the first JSON value of a text nests arrays and objects, as far as the library's parser
// gets before the value ends or goes wrong; nothing is built.
std::size_t FirstValueDepth(const std::string& text);

// What the strip application finds when it parses a file whole; aborts when it does not parse.
nlohmann::json ParseWhole(const std::string& text, const std::string& what);

}  // namespace ravelin::fuzz
