/*
 * Moves whole files byte for byte through binary streams and sets TEMP in this process's
 * environment.
 */
#include "sim_files.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rvsim {

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    // An empty file sets failbit on text here, yet the result is an empty string, not nullopt.
    text << in.rdbuf();
    return text.str();
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

void SetExchangeDirectory(const std::string& dir) {
#if defined(_WIN32)
    _putenv_s("TEMP", dir.c_str());
#else
    setenv("TEMP", dir.c_str(), 1);
#endif
}

}  // namespace rvsim
