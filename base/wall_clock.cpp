/*
 * Reads the system's clock as ticks since 1601 on Windows, since 1970 elsewhere.
 */
#include "base/wall_clock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#endif

namespace ravelin {

TimePoint SystemClockNow() {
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
    // Widened before multiplying; 1.5 s gives 10,000,000 + 5,000,000 ticks, and a remainder below
    // 100 ns is dropped.
    return static_cast<TimePoint>(ts.tv_sec) * kTicksPerSecond + ts.tv_nsec / 100;
#endif
}

}  // namespace ravelin
