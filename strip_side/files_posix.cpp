/*
 * Reads a size-limited file whole, or writes a new file whole, through POSIX descriptors. Failures
 * come back as the system's error text: the reader's outcome and problem tell a missing file from
 * a refused one, and the writer returns nullopt on success or the reason. Neither keeps state
 * between calls.
 */
#include "strip_side/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace rvsim {

FileRead ReadBoundedFile(const std::string& path, std::size_t most) {
    FileRead read;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer, and is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            read.outcome = FileRead::Outcome::Refused;
            read.problem = std::strerror(errno);
        }
        return read;
    }
    // Refused covers every early end below; only a read that reaches the end of the file within
    // the bound changes it.
    read.outcome = FileRead::Outcome::Refused;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        read.problem = std::strerror(errno);
    } else if (!S_ISREG(status.st_mode)) {
        read.problem = "not a regular file";
    } else if (static_cast<unsigned long long>(status.st_size) > most) {
        read.problem = "larger than " + std::to_string(most) + " bytes";
    } else {
        // Read up to one byte past the bound: a file that grew meanwhile is refused as well.
        std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
        std::size_t got = 0;
        for (;;) {
            // A steady file of 10 bytes gets a buffer of 11, so a read with room to spare returns
            // 0 and ends the loop. A full buffer means that the file grew: 11 becomes 11 * 2 +
            // 4096 = 4118, capped at most + 1.
            if (got == text.size()) {
                if (text.size() > most) break;
                text.resize(std::min(most + 1, text.size() * 2 + 4096));
            }
            const ssize_t n = ::read(fd, &text[got], text.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                read.problem = std::strerror(errno);
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (read.problem.empty() && got > most) {
            read.problem = "larger than " + std::to_string(most) + " bytes";
        } else if (read.problem.empty()) {
            text.resize(got);
            read.outcome = FileRead::Outcome::Read;
            read.text = std::move(text);
        }
    }
    close(fd);
    return read;
}

std::optional<std::string> CreateNewFile(const std::string& path, const std::string& text) {
    // O_EXCL: fails on anything already there, a link included, which is never followed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    std::size_t sent = 0;
    int error = 0;
    while (sent < text.size()) {
        const ssize_t n = write(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so EIO is reported for it.
            error = n < 0 ? errno : EIO;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return std::nullopt;
    // O_EXCL made this file here, so removing the incomplete copy cannot delete one that was there
    // before.
    unlink(path.c_str());
    return std::string(std::strerror(error));
}

}  // namespace rvsim
