// The one wall clock of the plug-in: the system's settable calendar clock, as a signed count of
// 100-nanosecond ticks. Tests stand in another clock with ScopedWallClock.
#pragma once

#include <cstdint>
#include <functional>

namespace ravelin {

using TimePoint = std::int64_t;

inline constexpr TimePoint kTicksPerSecond = 10'000'000;
inline constexpr TimePoint kTicksPerMillisecond = 10'000;

TimePoint WallClockNow();

class ScopedWallClock {
public:
    explicit ScopedWallClock(std::function<TimePoint()> clock);
    ~ScopedWallClock();
    ScopedWallClock(const ScopedWallClock&) = delete;
    ScopedWallClock& operator=(const ScopedWallClock&) = delete;

private:
    std::function<TimePoint()> m_previous;
};

}  // namespace ravelin
