// The clock and the file operations in use, as the DLL links them: the system's own. The programs
// that link the plug-in in (tests, fuzzers, benchmarks) link stand-ins of their own in place of
// this file (tests/support/stand_ins.cpp), so nothing here can be set.
#include "base/wall_clock.h"
#include "exchange/file_system.h"

namespace ravelin {

TimePoint WallClockNow() {
    return SystemClockNow();
}

FileSystem& Files() {
    return PlatformFiles();
}

}  // namespace ravelin
