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

std::string LargerThan(std::size_t largest) {
    return "larger than " + std::to_string(largest) + " bytes";
}

// Why an open handle is no regular file with one name, or nullopt when it is one.
std::optional<std::string> ForeignHandle(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info) {
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return std::string(kLinkRefused);
    if (GetFileType(file) != FILE_TYPE_DISK) return std::string(kNotARegularFile);
    if (info.nNumberOfLinks > 1) return std::string(kHardLinkRefused);
    return std::nullopt;
}

// Reads the open file to its end into `text`, never past `largest` + 1 bytes. A read of a file on
// disk gives fewer bytes than asked only at its end.
BoundedRead ReadToEnd(HANDLE file, std::string& text, std::size_t length, std::size_t largest) {
    BoundedRead read;
    text.reserve(length + 1 + (length + 1) / 8);
    text.resize(std::min(length + 1, largest + 1));
    std::size_t used = 0;
    for (;;) {
        if (used == text.size()) {
            if (used > largest) break;
            text.resize(std::min(text.size() * 2, largest + 1));
        }
        const std::size_t wanted =
            std::min<std::size_t>(text.size() - used, static_cast<std::size_t>(1) << 30);
        DWORD got = 0;
        if (!ReadFile(file, &text[used], static_cast<DWORD>(wanted), &got, nullptr)) {
            read.outcome = BoundedRead::Outcome::kFailed;
            read.problem = "read failed: " + SystemMessage(GetLastError());
            text.clear();
            return read;
        }
        used += got;
        if (got < wanted) break;
    }
    if (used > largest) {
        read.outcome = BoundedRead::Outcome::kRefused;
        read.problem = LargerThan(largest);
        text.clear();
        return read;
    }
    text.resize(used);
    read.outcome = BoundedRead::Outcome::kRead;
    return read;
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
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        read.outcome = BoundedRead::Outcome::kRefused;
        read.problem = kLinkRefused;
    } else {
        const unsigned long long length =
            (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        if (length > largest) {
            read.outcome = BoundedRead::Outcome::kRefused;
            read.problem = LargerThan(largest);
        } else {
            read = ReadToEnd(file, text, static_cast<std::size_t>(length), largest);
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
        foreign = ForeignHandle(file, info);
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
    const bool removed = GetFileInformationByHandle(file, &info) &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                         SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                                    sizeof disposition) != 0;
    CloseHandle(file);
    return removed;
}

bool PathFits(const std::string& path) {
    return path.size() < MAX_PATH;
}

std::string PathTooLong() {
    return SystemMessage(ERROR_FILENAME_EXCED_RANGE);
}

}  // namespace ravelin
