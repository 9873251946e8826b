// The one wall clock of the plug-in: the system's settable calendar clock, as a signed count of
// 100-nanosecond ticks.
//
// WallClockNow is the clock in use, and the only one the plug-in's code reads. It is defined apart
// from the rest of the plug-in (plugin/system_seams.cpp): the DLL links the system's clock, and the
// programs that link the plug-in in (the tests, the fuzzers, the benchmarks) link a clock of their
// own in its place, so that the plug-in holds no clock that can be set.
#pragma once

#include <cstdint>

namespace ravelin {

using TimePoint = std::int64_t;

inline constexpr TimePoint kTicksPerSecond = 10'000'000;
inline constexpr TimePoint kTicksPerMillisecond = 10'000;

// The clock in use.
TimePoint WallClockNow();

// The system's calendar clock, which the DLL's WallClockNow reads.
TimePoint SystemClockNow();

}  // namespace ravelin
