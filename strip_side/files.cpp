#include "strip_side/files.h"

#include <fstream>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace rvsim {

std::optional<std::string> ReadWholeFile(const std::string& path) {
#if defined(_WIN32)
    // Shared for deleting too, as a strip application should open the files: the plug-in deletes
    // them when it unloads, and Windows refuses that while a file is open without this sharing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string text;
    char buffer[64 * 1024];
    DWORD got = 0;
    bool failed = false;
    for (;;) {
        if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
            failed = true;
            break;
        }
        if (got == 0) break;
        text.append(buffer, got);
    }
    CloseHandle(file);
    if (failed) return std::nullopt;
    return text;
#else
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
#endif
}

bool WriteWholeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

}  // namespace rvsim
