// The lock that makes one instance of the plug-in the publisher of an exchange directory, held
// for as long as the instance publishes. The operating system releases it when the process ends,
// however it ends, so a crash never leaves a stale lock behind.
//
// On POSIX it is a lock file in the directory, locked with flock; the file stays, unlocked, and
// the next instance locks it again. It is opened without following links and must be a regular
// file: a link or anything else in its place is not ours, and no instance publishes until it is
// gone. On Windows it is a named semaphore of one, derived from the lock file's full path (its case
// and separators made one): an open handle in the directory would keep the directory from being
// removed for as long as the client runs.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace ravelin {

inline constexpr const char* kLockFileName = "ravelin_rvln.lock";

class PublisherLock {
public:
    enum class State {
        kHeld,    // this instance holds it
        kTaken,   // another process (or another instance in this one) holds it
        kFailed,  // the lock file cannot be opened or locked: Problem() says why
    };

    PublisherLock() = default;
    explicit PublisherLock(std::string path) : m_path(std::move(path)) {}
    ~PublisherLock() { Release(); }
    PublisherLock(const PublisherLock&) = delete;
    PublisherLock& operator=(const PublisherLock&) = delete;
    PublisherLock(PublisherLock&& other) noexcept;
    PublisherLock& operator=(PublisherLock&& other) noexcept;

    // Takes the lock when it is free; kHeld at once while it is held already. Never throws.
    State TryTake() noexcept;
    // Lets the lock go (the file stays). Never throws.
    void Release() noexcept;
    bool Held() const { return m_handle != kNone; }
    const std::string& Path() const { return m_path; }
    // Why the last TryTake failed: the lock file's name and the problem.
    const std::string& Problem() const { return m_problem; }

private:
#if defined(_WIN32)
    using Handle = void*;
    static constexpr Handle kNone = nullptr;
#else
    using Handle = int;
    static constexpr Handle kNone = -1;
#endif
    std::string m_path;
    std::string m_problem;
    Handle m_handle = kNone;
};

}  // namespace ravelin

namespace ravelin {

// What this instance is in its exchange directory: the publisher, or quiet, and why. Only a
// connected client that plays no replay takes the lock; a replay is taken for not logged in, as
// its peers take it, and publishes nothing.
class PublisherRole {
public:
    enum class Quiet { kNo, kNotConnected, kReplay, kAnotherPublishes, kLockFailed };
    // What a look changed: whether this instance now publishes (then every file is to be written
    // whole) and a line for the message window ("" for none; `problem`: an error).
    struct Change {
        bool publishes = false;
        bool problem = false;
        std::string notice;
    };

    PublisherRole() = default;
    explicit PublisherRole(std::string directory);

    // Looks again, as at every timer call: takes the lock when it may and it is free, lets it go
    // when the client is no longer connected or plays a replay. nullopt when nothing changed.
    std::optional<Change> Look(bool connected, bool replay);
    bool Publishes() const { return m_lock.Held(); }
    Quiet Why() const { return m_quiet; }
    // One line for the status: whether this instance publishes, or why it stays quiet.
    std::string Describe() const;

private:
    std::string m_directory;
    PublisherLock m_lock;
    Quiet m_quiet = Quiet::kNotConnected;
    std::string m_problem;
    bool m_problemShown = false;  // the lock's problem was told in the message window
};

}  // namespace ravelin
