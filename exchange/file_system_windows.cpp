// The exchange files through the system's own calls: the runtime's text mode splits a write into
// small ones and costs several times a read, and its binary mode adds only copies.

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

// Shared for reading and writing with other processes.
Handle OpenShared(const std::string& path, DWORD access, DWORD disposition) {
    return Handle(CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Opens a file to be read; not open when it does not open. Only a file on disk is kept; anything
// else (a device, a pipe) is refused.
Handle OpenToRead(const std::string& path, DWORD access) {
    Handle file = OpenShared(path, access, OPEN_EXISTING);
    if (file.IsOpen() && GetFileType(file.Get()) != FILE_TYPE_DISK)
        throw platform::NotARegularFile(path);
    return file;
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
        Handle file = OpenShared(path, GENERIC_WRITE, CREATE_ALWAYS);
        if (!file.IsOpen()) return false;
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement) override {
        Handle file = OpenToRead(path, GENERIC_READ | GENERIC_WRITE);
        if (!file.IsOpen()) return Replacement::kNotTried;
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

private:
    // Reads a file on disk of at most `largest` bytes straight into the text.
    bool ReadBounded(const std::string& path, std::string& text, std::size_t largest) override {
        Handle file = OpenToRead(path, GENERIC_READ);
        if (!file.IsOpen()) return false;
        // Storage kept from an earlier read is taken as it is: asking for the length costs a good
        // part of a small read.
        if (text.capacity() < 64 * 1024) {
            LARGE_INTEGER length{};
            const bool known = GetFileSizeEx(file.Get(), &length) && length.QuadPart >= 0;
            if (known)
                platform::RefuseLargerThan(path, static_cast<unsigned long long>(length.QuadPart),
                                           largest);
            // The length is a hint only (another process may be changing the file).
            platform::ReserveForRead(text,
                                     known ? static_cast<size_t>(length.QuadPart) + 1 : 64 * 1024);
        }
        // A read of a file on disk gives fewer bytes than asked only at its end.
        platform::ReadToEnd(
            path, text, largest, text.capacity(),
            [&](char* into, std::size_t size) { return ReadSome(file, path, into, size); }, true);
        return true;
    }
};

}  // namespace

FileSystem& PlatformFiles() {
    static PlatformFileSystem files;
    return files;
}

}  // namespace ravelin
