// The exchange files through the system's own calls: the runtime's text mode splits a write into
// small ones and costs several times a read, and its binary mode adds only copies.

#include "file_system.h"
#include "system_message.h"

#include <algorithm>
#include <cstdio>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ravelin {

namespace {

// Writes the bytes at the handle's position in one write, then closes the handle; throws when
// either fails.
void WriteAndClose(HANDLE file, const std::string& path, const char* bytes, std::size_t size) {
    DWORD put = 0;
    bool written = size == 0 ||
                   (WriteFile(file, bytes, static_cast<DWORD>(size), &put, nullptr) && put == size);
    DWORD error = written ? 0 : GetLastError();
    if (!CloseHandle(file) && written) {
        written = false;
        error = GetLastError();
    }
    if (!written)
        throw ExchangeFileError(
            path, "write failed: " + (error != 0 ? SystemMessage(error) : "disk full"));
}

// Shared for reading and writing with other processes.
HANDLE OpenShared(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

class PlatformFileSystem final : public FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path) override {
        std::string text;
        if (!ReadInto(path, text)) return std::nullopt;
        return text;
    }

    bool ReadInto(const std::string& path, std::string& text) override {
        HANDLE file = OpenShared(path, GENERIC_READ, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE) return false;
        // Storage kept from an earlier read is taken as it is: asking for the length costs a
        // good part of a small read.
        if (text.capacity() < 64 * 1024) {
            // The length is a hint only (another process may be changing the file); one byte
            // more lets the read meet the end of the file.
            const LONGLONG largest = 16LL * 1024 * 1024;
            LARGE_INTEGER length{};
            const size_t hint = GetFileSizeEx(file, &length) && length.QuadPart >= 0
                                    ? static_cast<size_t>(std::min(length.QuadPart, largest)) + 1
                                    : 64 * 1024;
            // Room for an update's text, put together in this storage, to grow a little.
            text.reserve(hint + hint / 8);
        }
        text.resize(text.capacity());
        size_t used = 0;
        DWORD error = 0;
        for (;;) {
            const DWORD wanted = static_cast<DWORD>(
                std::min<size_t>(text.size() - used, static_cast<size_t>(1) << 30));
            DWORD got = 0;
            if (!ReadFile(file, &text[used], wanted, &got, nullptr)) {
                error = GetLastError();
                break;
            }
            used += got;
            if (got < wanted) break;  // the end of the file
            if (used == text.size()) text.resize(text.size() * 2);
        }
        CloseHandle(file);
        if (error != 0) throw ExchangeFileError(path, "read failed: " + SystemMessage(error));
        text.resize(used);
        return true;
    }

    bool WriteText(const std::string& path, const std::string& text) override {
        HANDLE file = OpenShared(path, GENERIC_WRITE, CREATE_ALWAYS);
        if (file == INVALID_HANDLE_VALUE) return false;
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement,
                                   std::string& found) override {
        HANDLE file = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
        if (file == INVALID_HANDLE_VALUE) return Replacement::kNotTried;
        bool same = false;
        try {
            same = ReadsAs(
                [&](char* into, std::size_t size) {
                    DWORD got = 0;
                    if (!ReadFile(file, into, static_cast<DWORD>(size), &got, nullptr))
                        throw ExchangeFileError(path,
                                                "read failed: " + SystemMessage(GetLastError()));
                    return static_cast<std::size_t>(got);
                },
                expected, found);
        } catch (...) {
            CloseHandle(file);
            throw;
        }
        if (!same) {
            CloseHandle(file);
            return Replacement::kChanged;
        }
        ReplacementText made;
        try {
            made = replacement();
        } catch (...) {
            CloseHandle(file);
            throw;
        }
        // Emptied first, as a new file starts: a reader meanwhile finds it empty or cut short.
        const std::size_t from = made.WrittenFrom(expected);
        LARGE_INTEGER start{};
        start.QuadPart = static_cast<LONGLONG>(from);
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
            (from == 0 && !SetEndOfFile(file))) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            throw ExchangeFileError(path, "write failed: " + SystemMessage(error));
        }
        WriteAndClose(file, path, made.text->data() + from, made.text->size() - from);
        return Replacement::kWritten;
    }

    bool Remove(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

}  // namespace

FileSystem& PlatformFiles() {
    static PlatformFileSystem files;
    return files;
}

}  // namespace ravelin
