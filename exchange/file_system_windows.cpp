// The exchange files through the system's own calls: the runtime's text mode splits a write into
// small ones and costs several times a read, and its binary mode adds only copies. Every open
// takes the entry itself (FILE_FLAG_OPEN_REPARSE_POINT), and a write goes only into a file on
// disk with one name.

#include "file_entry.h"
#include "file_system.h"
#include "system_message.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace ravelin {

namespace {

// An open handle, closed when dropped.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    Handle(Handle&& other) noexcept : m_handle(other.m_handle) {
        other.m_handle = INVALID_HANDLE_VALUE;
    }
    ~Handle() {
        if (IsOpen()) CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_handle; }

    // Closes it: false, with the last error set, when the close fails.
    bool Close() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != 0;
    }

private:
    HANDLE m_handle;
};

[[noreturn]] void Fail(const std::string& path, const char* what, DWORD error) {
    throw ExchangeFileError(path, std::string(what) + ": " + SystemMessage(error));
}

// Shared for reading and writing with other processes; a link is opened itself.
Handle OpenShared(const std::string& path, DWORD access, DWORD disposition) {
    return Handle(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr));
}

// Opens the file for writing as one of the plug-in's own, without changing its bytes: whatever
// else holds its place (a link, a file with other names, a device) is removed as an entry, and
// the file is created when `create` says so, only where nothing is (a dangling link included,
// which Wine would otherwise follow to create what it names). Not open, with the last error set,
// when it does not open.
Handle OpenOwn(const std::string& path, bool create) {
    // Another program may put its entry back at once; after a few rounds the write is skipped.
    for (int round = 0; round < 3; ++round) {
        Handle file = OpenShared(path, GENERIC_WRITE, OPEN_EXISTING);
        if (!file.IsOpen()) {
            if (!create || GetLastError() != ERROR_FILE_NOT_FOUND) return file;
            Handle made = OpenShared(path, GENERIC_WRITE, CREATE_NEW);
            if (made.IsOpen() || GetLastError() != ERROR_FILE_EXISTS) return made;
            continue;
        }
        if (!ForeignOpenFile(file.Get(), path)) return file;
        file.Close();
        if (!RemoveEntry(path)) return Handle(INVALID_HANDLE_VALUE);
    }
    SetLastError(ERROR_FILE_EXISTS);
    return Handle(INVALID_HANDLE_VALUE);
}

// Up to `size` bytes at `into`; 0 at the end of the file.
std::size_t ReadSome(Handle& file, const std::string& path, char* into, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(file.Get(), into, static_cast<DWORD>(size), &got, nullptr))
        Fail(path, "read failed", GetLastError());
    return got;
}

// Writes the bytes at the handle's position in one write, then closes it; throws when either
// fails.
void WriteAndClose(Handle& file, const std::string& path, const char* bytes, std::size_t size) {
    DWORD put = 0;
    bool written =
        size == 0 ||
        (WriteFile(file.Get(), bytes, static_cast<DWORD>(size), &put, nullptr) && put == size);
    DWORD error = written ? 0 : GetLastError();
    if (!file.Close() && written) {
        written = false;
        error = GetLastError();
    }
    if (!written)
        throw ExchangeFileError(
            path, "write failed: " + (error != 0 ? SystemMessage(error) : "disk full"));
}

class PlatformFileSystem final : public platform::FileOperations {
public:
    bool WriteText(const std::string& path, const std::string& text) override {
        Handle file = OpenOwn(path, true);
        if (!file.IsOpen()) return false;
        if (!SetEndOfFile(file.Get())) Fail(path, "write failed", GetLastError());
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    std::optional<std::string> WriteProblem(const std::string& path) override {
        if (!PathFits(path)) return PathTooLong();
        // Made ready as the write would: what is in the way goes, an empty file is made where
        // none is (never through a dangling link).
        const Handle file = OpenOwn(path, true);
        if (file.IsOpen()) return std::nullopt;
        return SystemMessage(GetLastError());
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement) override {
        Handle file = OpenShared(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
        if (!file.IsOpen()) return Replacement::kNotTried;
        if (const std::optional<std::string> foreign = ForeignOpenFile(file.Get(), path))
            throw ExchangeFileRefused(path, *foreign);
        // Another size is another text: nothing of it is read.
        LARGE_INTEGER length{};
        if (GetFileSizeEx(file.Get(), &length) &&
            static_cast<unsigned long long>(length.QuadPart) != expected.size())
            return Replacement::kChanged;
        return platform::ReplaceIfUnchanged(
            replacement, expected,
            [&](char* into, std::size_t size) { return ReadSome(file, path, into, size); },
            [&](const std::string& text, std::size_t from) {
                LARGE_INTEGER start{};
                start.QuadPart = static_cast<LONGLONG>(from);
                if (!SetFilePointerEx(file.Get(), start, nullptr, FILE_BEGIN) ||
                    (from == 0 && !SetEndOfFile(file.Get())))
                    Fail(path, "write failed", GetLastError());
                WriteAndClose(file, path, text.data() + from, text.size() - from);
            });
    }
};

}  // namespace

FileSystem& PlatformFiles() {
    static_assert(sizeof(PlatformFileSystem) == sizeof(void*), "no state but the virtual table");
    static PlatformFileSystem files;
    return files;
}

}  // namespace ravelin
