// The clock and the file operations in use for the programs that link the plug-in in (the tests,
// the fuzzers, the benchmarks), in place of the system's that the DLL links: the system's, unless
// a scoped stand-in is set. The plug-in under test is made by its entry point, as the client makes
// it, so these are set from outside it, for as long as the stand-in lives.
#pragma once

#include "base/wall_clock.h"
#include "exchange/file_system.h"

#include <functional>

namespace ravelin::test {

class ScopedWallClock {
public:
    explicit ScopedWallClock(std::function<TimePoint()> clock);
    ~ScopedWallClock();
    ScopedWallClock(const ScopedWallClock&) = delete;
    ScopedWallClock& operator=(const ScopedWallClock&) = delete;

private:
    std::function<TimePoint()> m_previous;
};

class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& files);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* m_previous;
};

}  // namespace ravelin::test
