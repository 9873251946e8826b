#include "publisher_lock.h"

#include "exchange_directory.h"
#include "exchange_paths.h"
#include "system_message.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>

#include <cctype>
#include <cstdio>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace ravelin {

PublisherLock::PublisherLock(PublisherLock&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_problem(std::move(other.m_problem)),
      m_handle(std::exchange(other.m_handle, kNone)) {}

PublisherLock& PublisherLock::operator=(PublisherLock&& other) noexcept {
    if (this != &other) {
        Release();
        m_path = std::move(other.m_path);
        m_problem = std::move(other.m_problem);
        m_handle = std::exchange(other.m_handle, kNone);
    }
    return *this;
}

namespace {

std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

#if defined(_WIN32)

namespace {

// The semaphore's name: the lock file's full path, its case and separators made one, hashed
// (FNV-1a), so that every spelling of the directory names the same semaphore.
std::string SemaphoreName(const std::string& path) {
    char full[MAX_PATH * 4];
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    std::string normal = (length > 0 && length < sizeof full) ? std::string(full, length) : path;
    std::string collapsed;
    for (char c : normal) {
        const char d =
            c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (d == '\\' && !collapsed.empty() && collapsed.back() == '\\') continue;
        collapsed += d;
    }
    unsigned long long hash = 14695981039346656037ull;
    for (char c : collapsed) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", hash);
    return std::string("Local\\Ravelin-publisher-") + hex;
}

}  // namespace

// A semaphore of one, not a mutex: a mutex is its owning thread's again and again, and the client
// calls every instance on one thread, so a second instance in this process would take it too. A
// semaphore is not owned: taken once, it is taken for every instance and every thread until it is
// given back. Only the holder keeps a handle open; another instance opens one for its try and
// closes it at once, so that when the holder's process ends, however it ends, the semaphore goes
// with its last handle and the next try makes it afresh, free.
PublisherLock::State PublisherLock::TryTake() noexcept {
    if (Held()) return State::kHeld;
    try {
        m_problem.clear();
        HANDLE h = CreateSemaphoreA(nullptr, 1, 1, SemaphoreName(m_path).c_str());
        if (h == nullptr) {
            m_problem =
                FileName(m_path) + ": the lock cannot be made: " + SystemMessage(GetLastError());
            return State::kFailed;
        }
        const DWORD waited = WaitForSingleObject(h, 0);
        if (waited != WAIT_OBJECT_0) {
            const DWORD error = GetLastError();
            CloseHandle(h);
            if (waited == WAIT_TIMEOUT) return State::kTaken;
            m_problem = FileName(m_path) + ": the lock cannot be taken: " + SystemMessage(error);
            return State::kFailed;
        }
        m_handle = h;
        return State::kHeld;
    } catch (...) {
        return State::kFailed;
    }
}

void PublisherLock::Release() noexcept {
    if (!Held()) return;
    ReleaseSemaphore(static_cast<HANDLE>(m_handle), 1, nullptr);
    CloseHandle(static_cast<HANDLE>(m_handle));
    m_handle = kNone;
}

#else

PublisherLock::State PublisherLock::TryTake() noexcept {
    if (Held()) return State::kHeld;
    try {
        m_problem.clear();
        // O_NONBLOCK: a FIFO in its place does not hold the open up.
        const int fd =
            open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
        if (fd < 0) {
            const int error = errno;
            m_problem = FileName(m_path) + ": cannot be opened: " +
                        (error == ELOOP ? std::string("a link") : std::strerror(error));
            return State::kFailed;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            close(fd);
            m_problem = FileName(m_path) + ": not a regular file";
            return State::kFailed;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) return State::kTaken;
            m_problem = FileName(m_path) + ": cannot be locked: " + std::strerror(error);
            return State::kFailed;
        }
        m_handle = fd;
        return State::kHeld;
    } catch (...) {
        return State::kFailed;
    }
}

void PublisherLock::Release() noexcept {
    if (!Held()) return;
    // Closing the descriptor lets the lock go.
    close(m_handle);
    m_handle = kNone;
}

#endif

PublisherRole::PublisherRole(std::string directory)
    : m_directory(std::move(directory)), m_lock(ExchangePath(m_directory, kLockFileName)) {}

std::optional<PublisherRole::Change> PublisherRole::Look(bool connected, bool replay) {
    if (!connected || replay) {
        const bool wasPublishing = m_lock.Held();
        m_lock.Release();
        const Quiet quiet = replay ? Quiet::kReplay : Quiet::kNotConnected;
        const bool newlyReplay = replay && m_quiet != Quiet::kReplay;
        if (!wasPublishing && quiet == m_quiet) return std::nullopt;
        m_quiet = quiet;
        Change change;
        if (newlyReplay)
            change.notice = m_directory +
                            ": the client plays a replay: Ravelin publishes nothing in this "
                            "exchange directory and answers no petition while it does";
        return change;
    }
    switch (m_lock.TryTake()) {
        case PublisherLock::State::kHeld: {
            if (m_quiet == Quiet::kNo) return std::nullopt;
            Change change;
            change.publishes = true;
            if (m_quiet == Quiet::kAnotherPublishes || m_problemShown)
                change.notice = m_directory + ": Ravelin publishes in this exchange directory now";
            m_quiet = Quiet::kNo;
            m_problem.clear();
            m_problemShown = false;
            return change;
        }
        case PublisherLock::State::kTaken:
            if (m_quiet == Quiet::kAnotherPublishes) return std::nullopt;
            m_quiet = Quiet::kAnotherPublishes;
            return Change{false, false,
                          m_directory +
                              ": another Ravelin publishes in this exchange directory; this one "
                              "stays quiet: it publishes nothing and answers no petition"};
        case PublisherLock::State::kFailed:
            break;
    }
    const std::string problem = m_lock.Problem();
    if (m_quiet == Quiet::kLockFailed && problem == m_problem) return std::nullopt;
    m_quiet = Quiet::kLockFailed;
    m_problem = problem;
    Change change;
    // A directory that cannot be used is reported as such by its own watch.
    if (!ExchangeDirectoryProblem(m_directory)) {
        change.problem = true;
        m_problemShown = true;
        change.notice =
            m_directory + ": " + problem + "; this Ravelin stays quiet until it can lock it";
    }
    return change;
}

std::string PublisherRole::Describe() const {
    switch (m_quiet) {
        case Quiet::kNo:
            return "publishes in this exchange directory";
        case Quiet::kNotConnected:
            return "stays quiet: the client is not connected";
        case Quiet::kReplay:
            return "stays quiet: the client plays a replay";
        case Quiet::kAnotherPublishes:
            return "stays quiet: another Ravelin publishes in this exchange directory";
        case Quiet::kLockFailed:
            return "stays quiet: " + m_problem;
    }
    return "";
}

}  // namespace ravelin
