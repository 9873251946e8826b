#include "base/wall_clock.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace ravelin {

namespace {

TimePoint SystemNow() {
#if defined(_WIN32)
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER ticks;
    ticks.LowPart = ft.dwLowDateTime;
    ticks.HighPart = ft.dwHighDateTime;
    return static_cast<TimePoint>(ticks.QuadPart);
#else
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<TimePoint>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
#endif
}

std::function<TimePoint()>& Replacement() {
    static std::function<TimePoint()> clock;
    return clock;
}

}  // namespace

TimePoint WallClockNow() {
    const auto& clock = Replacement();
    return clock ? clock() : SystemNow();
}

ScopedWallClock::ScopedWallClock(std::function<TimePoint()> clock)
    : m_previous(std::exchange(Replacement(), std::move(clock))) {}

ScopedWallClock::~ScopedWallClock() {
    Replacement() = std::move(m_previous);
}

}  // namespace ravelin
