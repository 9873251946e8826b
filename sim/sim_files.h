// The simulator's own file and environment helpers (the strip application's side of the files,
// and the exchange directory it hands to the plug-in).
#pragma once

#include <optional>
#include <string>

namespace rvsim {

// The whole content of a file, or nullopt when it does not open.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces a file's content; false when it does not open or the write fails.
bool WriteWholeFile(const std::string& path, const std::string& text);

// Points the plug-in's exchange directory (TEMP) at the directory.
void SetExchangeDirectory(const std::string& dir);

}  // namespace rvsim
