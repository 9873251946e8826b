/*
 * Thin whole-file helpers: reading goes through the bounded reader, writing truncates and
 * replaces.
 */
#include "strip_side/files.h"

#include <fstream>

namespace rvsim {

std::optional<std::string> ReadWholeFile(const std::string& path) {
    FileRead read = ReadBoundedFile(path, std::size_t{64} * 1024 * 1024);
    // Missing and refused files both give nullopt; the reason is dropped.
    if (read.outcome != FileRead::Outcome::Read) return std::nullopt;
    return std::move(read.text);
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace rvsim
