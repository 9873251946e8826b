// Whole files read and written as a strip application opens them.
#pragma once

#include <optional>
#include <string>

namespace rvsim {

// The whole content of a file, or nullopt when it does not open.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces a file's content; false when it does not open or the write fails.
bool WriteWholeFile(const std::string& path, const std::string& text);

}  // namespace rvsim
