// The exchange files through the system's descriptors. Every open takes the entry itself
// (O_NOFOLLOW) and never blocks (O_NONBLOCK: a FIFO in a file's place neither waits for a writer
// nor is read); a write goes only into a regular file with one name.

#include "file_entry.h"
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

// Why the open file is no regular file with one name, or nullopt when it is one.
std::optional<std::string> Foreign(const struct stat& status) {
    if (!S_ISREG(status.st_mode)) return std::string(kNotARegularFile);
    if (status.st_nlink > 1) return std::string(kHardLinkRefused);
    return std::nullopt;
}

// Opens the file for writing as one of the plug-in's own, without changing its bytes: whatever
// else holds its place (a link, a file with other names, a FIFO, a socket, a device) is removed
// as an entry first, and the file is created when `create` says so. Not open, with errno set,
// when it does not open (a directory, no permission, nothing there and nothing to create).
Descriptor OpenOwn(const std::string& path, bool create) {
    const int flags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
    // Another program may put its entry back at once; after a few rounds the write is skipped.
    for (int round = 0; round < 3; ++round) {
        if (ForeignEntry(path) && !RemoveEntry(path) && errno != ENOENT) return Descriptor(-1);
        Descriptor file(::open(path.c_str(), flags, 0666));
        if (!file.IsOpen()) {
            // A link or a socket came in between the look and the open.
            if (errno == ELOOP || errno == ENXIO) continue;
            return file;
        }
        struct stat status {};
        if (::fstat(file.Get(), &status) != 0) return Descriptor(-1);
        if (!Foreign(status)) return file;
    }
    errno = EEXIST;
    return Descriptor(-1);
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
        Descriptor file = OpenOwn(path, true);
        if (!file.IsOpen()) return false;
        if (::ftruncate(file.Get(), 0) != 0) Fail(path, "write failed", errno);
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    std::optional<std::string> WriteProblem(const std::string& path) override {
        if (!PathFits(path)) return PathTooLong();
        // Made ready as the write would: what is in the way goes, an empty file is made where
        // none is.
        const Descriptor file = OpenOwn(path, true);
        if (file.IsOpen()) return std::nullopt;
        return std::string(std::strerror(errno));
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement) override {
        Descriptor file(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.IsOpen()) {
            if (errno == ELOOP) throw ExchangeFileRefused(path, kLinkRefused);
            if (errno == ENXIO) throw platform::NotARegularFile(path);
            return Replacement::kNotTried;
        }
        struct stat status {};
        if (::fstat(file.Get(), &status) != 0) Fail(path, "read failed", errno);
        if (S_ISDIR(status.st_mode)) return Replacement::kNotTried;
        if (const std::optional<std::string> foreign = Foreign(status))
            throw ExchangeFileRefused(path, *foreign);
        // Another size is another text: nothing of it is read.
        if (static_cast<unsigned long long>(status.st_size) != expected.size())
            return Replacement::kChanged;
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
};

}  // namespace

FileSystem& PlatformFiles() {
    static_assert(sizeof(PlatformFileSystem) == sizeof(void*), "no state but the virtual table");
    static PlatformFileSystem files;
    return files;
}

}  // namespace ravelin
