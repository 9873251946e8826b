// The bounded reader and the entries' checks through the system's descriptors: O_NOFOLLOW takes
// the entry itself, O_NONBLOCK keeps a FIFO from waiting for a writer.

#include "file_entry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {}  // namespace

// Type and size are checked on the open descriptor, not on the path, so a rename or replacement
// after the open cannot swap in another file between check and read.
BoundedRead ReadBoundedFile(const std::string& path, std::string& text, std::size_t largest,
                            DeleteSharing) {
    BoundedRead read;
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        // The result still has its default outcome, kMissing, and the text is already empty.
        if (error == ENOENT || error == ENOTDIR) return read;
        // O_NOFOLLOW concerns the last name of the path only; links among the directories before
        // it are followed.
        if (error == ELOOP) {
            read.outcome = BoundedRead::Outcome::kRefused;
            read.problem = kLinkRefused;
        } else if (error == ENXIO) {  // a socket
            read.outcome = BoundedRead::Outcome::kRefused;
            read.problem = kNotARegularFile;
        } else {
            read.outcome = BoundedRead::Outcome::kFailed;
            read.problem = std::strerror(error);
        }
        return read;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        read.outcome = BoundedRead::Outcome::kFailed;
        read.problem = std::string("read failed: ") + std::strerror(errno);
    } else if (S_ISDIR(status.st_mode)) {
        read.outcome = BoundedRead::Outcome::kDirectory;
    } else if (!S_ISREG(status.st_mode)) {
        read.outcome = BoundedRead::Outcome::kRefused;
        read.problem = kNotARegularFile;
    } else if (static_cast<unsigned long long>(status.st_size) > largest) {
        // A file of exactly `largest` bytes passes this check, and growth after it is caught in
        // ReadToEnd.
        read.outcome = BoundedRead::Outcome::kRefused;
        read.problem = platform::LargerThan(largest);
    } else {
        // With a length of 100 the text starts at 101 bytes: one read gives 100, the next asks for
        // 1 and gets 0, which ends the file.
        read = platform::ReadToEnd(
            text, static_cast<std::size_t>(status.st_size), largest,
            [fd](char* into, std::size_t size, std::string& problem) -> std::optional<std::size_t> {
                for (;;) {
                    const ssize_t got = ::read(fd, into, size);
                    if (got >= 0) return static_cast<std::size_t>(got);
                    // A signal came before any byte was read, so the same read can be repeated.
                    if (errno == EINTR) continue;
                    problem = std::string("read failed: ") + std::strerror(errno);
                    return std::nullopt;
                }
            },
            false);
    }
    ::close(fd);
    return read;
}

std::optional<std::string> ForeignEntry(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return std::nullopt;
    // Tested before S_ISREG, which a link fails too, so that a link gets its own reason.
    if (S_ISLNK(status.st_mode)) return std::string(kLinkRefused);
    if (!S_ISREG(status.st_mode)) return std::string(kNotARegularFile);
    if (status.st_nlink > 1) return std::string(kHardLinkRefused);
    return std::nullopt;
}

bool RemoveEntry(const std::string& path) {
    // unlink takes the name itself, a link's included, and never a directory.
    return ::unlink(path.c_str()) == 0;
}

bool PathFits(const std::string& path) {
    // PATH_MAX counts the terminating null and NAME_MAX does not, hence >= here and <= below.
    if (path.size() >= PATH_MAX) return false;
    const std::string::size_type slash = path.rfind('/');
    // For "/tmp/a.json" this is 11 - 4 - 1 = 6; only the last name is measured.
    const std::size_t name = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    return name <= NAME_MAX;
}

std::string PathTooLong() {
    // The text comes from the error code alone, so no call has to fail first.
    return std::make_error_code(std::errc::filename_too_long).message();
}

}  // namespace ravelin
