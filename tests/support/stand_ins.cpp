#include "support/stand_ins.h"

#include <utility>

namespace ravelin {

namespace {

std::function<TimePoint()>& StoodInClock() {
    static std::function<TimePoint()> clock;
    return clock;
}

FileSystem*& StoodInFiles() {
    static FileSystem* files = nullptr;
    return files;
}

}  // namespace

TimePoint WallClockNow() {
    const auto& clock = StoodInClock();
    return clock ? clock() : SystemClockNow();
}

FileSystem& Files() {
    FileSystem* files = StoodInFiles();
    return files != nullptr ? *files : PlatformFiles();
}

namespace test {

ScopedWallClock::ScopedWallClock(std::function<TimePoint()> clock)
    : m_previous(std::exchange(StoodInClock(), std::move(clock))) {}

ScopedWallClock::~ScopedWallClock() {
    StoodInClock() = std::move(m_previous);
}

// Only the address is kept: `files` must outlive this object.
ScopedFileSystem::ScopedFileSystem(FileSystem& files)
    : m_previous(std::exchange(StoodInFiles(), &files)) {}

ScopedFileSystem::~ScopedFileSystem() {
    StoodInFiles() = m_previous;
}

}  // namespace test

}  // namespace ravelin
