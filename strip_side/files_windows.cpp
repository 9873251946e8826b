/*
 * Creates a file on Windows with a single write and turns a failure's error code into text.
 */
#include "strip_side/files.h"

#include "exchange/system_message.h"

#include <windows.h>

namespace ravelin::sim {

std::optional<std::string> CreateNewFile(const std::string& path, const std::string& text) {
    // CREATE_NEW: fails on anything already there, a link included, which is never followed.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ravelin::SystemMessage(GetLastError());
    DWORD written = 0;
    // Empty text skips the write and leaves an empty file; a partial write counts as failure.
    const bool ok = text.empty() || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()),
                                               &written, nullptr) &&
                                     written == text.size());
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (ok) return std::nullopt;
    // The handle was opened with no sharing, so the deletion has to come after it is closed.
    DeleteFileA(path.c_str());
    return ravelin::SystemMessage(error);
}

}  // namespace ravelin::sim
