/*
 * Creates a file on POSIX systems and fills it through raw descriptor calls, reporting a failure
 * as the system's text.
 */
#include "strip_side/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ravelin::sim {

std::optional<std::string> CreateNewFile(const std::string& path, const std::string& text) {
    // O_EXCL: fails on anything already there, a link included, which is never followed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return std::string(std::strerror(errno));
    std::size_t sent = 0;
    int error = 0;
    while (sent < text.size()) {
        const ssize_t n = write(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        // A write that returns zero sets no errno, so it counts as EIO instead of looping for
        // ever.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    // Closing can report a delayed write failure; an error from the loop keeps precedence.
    if (close(fd) != 0 && error == 0) error = errno;
    if (error == 0) return std::nullopt;
    unlink(path.c_str());
    return std::string(std::strerror(error));
}

}  // namespace ravelin::sim
