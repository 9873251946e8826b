// The bounded reader and the entries' checks through the system's own calls:
// FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the attributes then show.

#include "file_entry.h"

#include "system_message.h"

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ravelin {

namespace {

// The path that the system gives for an open file or directory, without its "\\?\" prefix;
// empty when it gives none.
std::wstring FinalPath(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (int round = 0; round < 2; ++round) {
        const DWORD length =
            GetFinalPathNameByHandleW(file, &path[0], static_cast<DWORD>(path.size()), 0);
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            if (path.compare(0, 4, L"\\\\?\\") == 0) path.erase(0, 4);
            return path;
        }
        path.resize(length + 1);
    }
    return std::wstring();
}

bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::wstring Wide(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

// Whether the open file is the entry at `path` itself and not what a link names. Windows opens a
// link itself (FILE_FLAG_OPEN_REPARSE_POINT); Wine opens what a Unix link names, and then gives
// that file's path. The entry's directory may itself be reached through a link: its own final
// path is asked only when the plain one differs.
bool IsTheEntry(HANDLE file, const std::string& path) {
    const std::wstring opened = FinalPath(file);
    std::wstring full(MAX_PATH, L'\0');
    const DWORD length =
        GetFullPathNameW(Wide(path).c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    // What cannot be told is taken for a link: a deletion through it could take another file.
    if (opened.empty() || length == 0 || length >= full.size()) return false;
    full.resize(length);
    if (SameText(opened, full)) return true;
    const std::wstring::size_type cut = full.find_last_of(L"\\/");
    if (cut == std::wstring::npos) return false;
    HANDLE directory = CreateFileW(full.substr(0, cut).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (directory == INVALID_HANDLE_VALUE) return false;
    const std::wstring where = FinalPath(directory);
    CloseHandle(directory);
    return !where.empty() && SameText(opened, where + L"\\" + full.substr(cut + 1));
}

// Why an open handle is no regular file with one name, or nullopt when it is one.
std::optional<std::string> ForeignHandle(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info,
                                         const std::string& path) {
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::string(kLinkRefused);
    if (GetFileType(file) != FILE_TYPE_DISK) return std::string(kNotARegularFile);
    if (!IsTheEntry(file, path)) return std::string(kLinkRefused);
    if (info.nNumberOfLinks > 1) return std::string(kHardLinkRefused);
    return std::nullopt;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

BoundedRead ReadBoundedFile(const std::string& path, std::string& text, std::size_t largest,
                            DeleteSharing sharing) {
    BoundedRead read;
    text.clear();
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE |
                        (sharing == DeleteSharing::kAllowed ? FILE_SHARE_DELETE : 0);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A file held by a writer that shares nothing is to be had a moment later.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
            error == ERROR_SHARING_VIOLATION)
            return read;
        if (error == ERROR_ACCESS_DENIED && IsDirectory(path)) {
            read.outcome = BoundedRead::Outcome::kDirectory;
            return read;
        }
        read.outcome = BoundedRead::Outcome::kFailed;
        read.problem = SystemMessage(error);
        return read;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK) {
        read.outcome = BoundedRead::Outcome::kRefused;
        read.problem = kNotARegularFile;
    } else if (!GetFileInformationByHandle(file, &info)) {
        read.outcome = BoundedRead::Outcome::kFailed;
        read.problem = "read failed: " + SystemMessage(GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        read.outcome = BoundedRead::Outcome::kDirectory;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
               !IsTheEntry(file, path)) {
        read.outcome = BoundedRead::Outcome::kRefused;
        read.problem = kLinkRefused;
    } else {
        const unsigned long long length =
            (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (length > largest) {
            read.outcome = BoundedRead::Outcome::kRefused;
            read.problem = platform::LargerThan(largest);
        } else {
            read = platform::ReadToEnd(
                text, static_cast<std::size_t>(length), largest,
                [file](char* into, std::size_t size,
                       std::string& problem) -> std::optional<std::size_t> {
                    DWORD got = 0;
                    if (ReadFile(file, into, static_cast<DWORD>(size), &got, nullptr)) return got;
                    problem = "read failed: " + SystemMessage(GetLastError());
                    return std::nullopt;
                },
                true);
        }
    }
    CloseHandle(file);
    return read;
}

std::optional<std::string> ForeignEntry(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    std::optional<std::string> foreign;
    if (GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        foreign = ForeignHandle(file, info, path);
    CloseHandle(file);
    return foreign;
}

bool RemoveEntry(const std::string& path) {
    // Opened as the entry itself, a link included, and deleted through that handle: never what a
    // link names.
    HANDLE file = CreateFileA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    // A handle on what a Unix link names (Wine) would delete that file: such a link stays.
    const bool removed =
        GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || IsTheEntry(file, path)) &&
        SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) !=
            0;
    CloseHandle(file);
    return removed;
}

std::optional<std::string> ForeignOpenFile(void* handle, const std::string& path) {
    if (GetFileType(handle) != FILE_TYPE_DISK) return std::string(kNotARegularFile);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return std::string(kNotARegularFile);
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    return ForeignHandle(handle, info, path);
}

bool PathFits(const std::string& path) {
    return path.size() < MAX_PATH;
}

std::string PathTooLong() {
    return SystemMessage(ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace ravelin
