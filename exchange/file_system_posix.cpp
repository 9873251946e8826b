// The exchange files through the system's descriptors, opened without blocking: a FIFO in a
// file's place neither waits for a writer nor is read.

#include "file_system.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// An open descriptor, closed when dropped.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    int Get() const { return m_fd; }

    // Closes it: false, with errno set, when the close fails.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

[[noreturn]] void Fail(const std::string& path, const char* what, int error) {
    throw ExchangeFileError(path, std::string(what) + ": " + std::strerror(error));
}

// Opens a file to be read; not open when it does not open or is a directory (as on Windows).
// Only a regular file of at most `largest` bytes is kept, its length in `length`; anything else
// is refused.
Descriptor OpenToRead(const std::string& path, int access, std::size_t largest,
                      std::size_t& length) {
    Descriptor file(::open(path.c_str(), access | O_NONBLOCK));
    if (!file.IsOpen()) return file;
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0) Fail(path, "read failed", errno);
    if (S_ISDIR(status.st_mode)) return Descriptor(-1);
    if (!S_ISREG(status.st_mode)) throw platform::NotARegularFile(path);
    platform::RefuseLargerThan(path, static_cast<unsigned long long>(status.st_size), largest);
    length = static_cast<std::size_t>(status.st_size);
    return file;
}

// Up to `size` bytes at `into`; 0 at the end of the file.
std::size_t ReadSome(Descriptor& file, const std::string& path, char* into, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(file.Get(), into, size);
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) Fail(path, "read failed", errno);
    }
}

// Writes the bytes at the descriptor's position, then closes it; throws when either fails.
void WriteAndClose(Descriptor& file, const std::string& path, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(file.Get(), bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) Fail(path, "write failed", put < 0 ? errno : ENOSPC);
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    if (!file.Close()) Fail(path, "write failed", errno);
}

class PlatformFileSystem final : public platform::FileOperations {
public:
    bool WriteText(const std::string& path, const std::string& text) override {
        Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0666));
        if (!file.IsOpen()) return false;
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement) override {
        std::size_t length = 0;
        Descriptor file = OpenToRead(path, O_RDWR, std::numeric_limits<std::size_t>::max(), length);
        if (!file.IsOpen()) return Replacement::kNotTried;
        // Another size is another text: nothing of it is read.
        if (length != expected.size()) return Replacement::kChanged;
        return platform::ReplaceIfUnchanged(
            replacement, expected,
            [&](char* into, std::size_t size) { return ReadSome(file, path, into, size); },
            [&](const std::string& text, std::size_t from) {
                if (::lseek(file.Get(), static_cast<off_t>(from), SEEK_SET) < 0 ||
                    (from == 0 && ::ftruncate(file.Get(), 0) != 0))
                    Fail(path, "write failed", errno);
                WriteAndClose(file, path, text.data() + from, text.size() - from);
            });
    }

private:
    // Reads a regular file of at most `largest` bytes straight into the text, sized from its
    // length.
    bool ReadBounded(const std::string& path, std::string& text, std::size_t largest) override {
        std::size_t length = 0;
        Descriptor file = OpenToRead(path, O_RDONLY, largest, length);
        if (!file.IsOpen()) return false;
        // The length is a hint only, since another process may be changing the file.
        platform::ReserveForRead(text, length + 1);
        platform::ReadToEnd(
            path, text, largest, length + 1,
            [&](char* into, std::size_t size) { return ReadSome(file, path, into, size); }, false);
        return true;
    }
};

}  // namespace

FileSystem& PlatformFiles() {
    static PlatformFileSystem files;
    return files;
}

}  // namespace ravelin
