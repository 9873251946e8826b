#include "strip_side/files.h"

#include "exchange/system_message.h"

#include <windows.h>

namespace rvsim {

FileRead ReadBoundedFile(const std::string& path, std::size_t most) {
    FileRead read;
    // Shared for deleting too, as a strip application should open the files: the plug-in deletes
    // them when it unloads, and Windows refuses that while a file is open without this sharing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            read.outcome = FileRead::Outcome::Refused;
            read.problem = ravelin::SystemMessage(error);
        }
        return read;
    }
    read.outcome = FileRead::Outcome::Refused;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        read.problem = "not a regular file";
    } else if (!GetFileSizeEx(file, &size)) {
        read.problem = ravelin::SystemMessage(GetLastError());
    } else if (static_cast<unsigned long long>(size.QuadPart) > most) {
        read.problem = "larger than " + std::to_string(most) + " bytes";
    } else {
        std::string text;
        char buffer[64 * 1024];
        DWORD got = 0;
        for (;;) {
            if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
                read.problem = ravelin::SystemMessage(GetLastError());
                break;
            }
            if (got == 0) break;
            text.append(buffer, got);
            // Never past the bound: a file that grew meanwhile is refused as well.
            if (text.size() > most) {
                read.problem = "larger than " + std::to_string(most) + " bytes";
                break;
            }
        }
        if (read.problem.empty()) {
            read.outcome = FileRead::Outcome::Read;
            read.text = std::move(text);
        }
    }
    CloseHandle(file);
    return read;
}

std::optional<std::string> CreateNewFile(const std::string& path, const std::string& text) {
    // CREATE_NEW: fails on anything already there, a link included, which is never followed.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ravelin::SystemMessage(GetLastError());
    DWORD written = 0;
    const bool ok = text.empty() || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()),
                                               &written, nullptr) &&
                                     written == text.size());
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (ok) return std::nullopt;
    DeleteFileA(path.c_str());
    return ravelin::SystemMessage(error);
}

}  // namespace rvsim
