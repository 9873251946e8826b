// The one bounded reader of the exchange files, and what both sides of the exchange need to keep
// another program's entries from being followed: every open takes the directory entry itself,
// never what a link names, and never waits (a FIFO is refused, not waited on). Shared by the
// plug-in's file operations and the strip side's commands, without exceptions.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ravelin {

// The bound of every reader of the published files: the flight plans file of 20,000 flights with
// long routes (about 1.2 KB each) fits with room, so that no reader refuses what the plug-in
// writes at a busy airport.
inline constexpr std::size_t kLargestPublishedFile = 32 * 1024 * 1024;

// What one bounded read found.
struct BoundedRead {
    enum class Outcome {
        kMissing,    // nothing there (or a path through something that is no directory)
        kDirectory,  // a directory: no file, and nothing that a read or a write could replace
        kRefused,    // something other than a regular file, or larger than the bound: unread
        kFailed,     // a regular file that did not open or whose read failed
        kRead,       // the text holds the file's bytes
    };
    Outcome outcome = Outcome::kMissing;
    std::string problem;  // for kRefused and kFailed: why, as the system or the check puts it
};

// Whether other programs may delete or rename the file while the read holds it open (Windows;
// elsewhere nothing holds a file in place). A strip application allows it, so that the plug-in
// can delete its files at any time.
enum class DeleteSharing { kRefused, kAllowed };

// Reads the file at `path` into `text` (its storage used again) when it is a regular file of at
// most `largest` bytes. A link is refused, not followed; a FIFO, a socket or a device is refused
// without waiting for it; a file that grows past the bound while it is read is refused as well.
BoundedRead ReadBoundedFile(const std::string& path, std::string& text, std::size_t largest,
                            DeleteSharing sharing = DeleteSharing::kRefused);

// The refusal of a link in a file's place.
inline constexpr const char* kLinkRefused = "a link, which is not followed";
// The refusal of a file with more than one name, which a write would change under the others.
inline constexpr const char* kHardLinkRefused = "a file with other names (a hard link)";
inline constexpr const char* kNotARegularFile = "not a regular file";

// What is in the entry's place when it is no file of one's own to write: a link, a file with
// other names, a FIFO, a socket or a device; nullopt for nothing, a directory or a regular file
// with one name. Looks at the entry itself, without opening it.
std::optional<std::string> ForeignEntry(const std::string& path);

#if defined(_WIN32)
// Why the file open at `handle` (a HANDLE) is not the regular file with one name at `path`: a link
// (a reparse point, or a handle that names another file: Wine opens what a Unix link names), a
// device or a pipe, a file with other names; nullopt when it is that file, or a directory.
std::optional<std::string> ForeignOpenFile(void* handle, const std::string& path);
#endif

// Removes the directory entry itself, never what it names, and never a directory: false when
// nothing was removed (already gone included, and under Wine a Unix link, which only the deletion
// of what it names would take away).
bool RemoveEntry(const std::string& path);

// Whether the path is within the platform's length of a path (Windows: fewer than 260
// characters, as its ANSI calls take them).
bool PathFits(const std::string& path);

// The reason given for a path beyond that length.
std::string PathTooLong();

// For the platforms' readers (file_entry_posix.cpp, file_entry_windows.cpp).
namespace platform {

// Puts up to `size` bytes of the open file at `into` and gives how many; nullopt, with `problem`
// set, when the read failed.
using ReadAttempt =
    std::function<std::optional<std::size_t>(char* into, std::size_t size, std::string& problem)>;

// The refusal of a file larger than the bound.
std::string LargerThan(std::size_t largest);

// Reads an open regular file of about `length` bytes to its end into `text`, sized from its
// length and doubled as it fills, never past `largest` + 1 bytes: refused beyond `largest`. The
// file ends at a read of 0 bytes, or of fewer than asked when `shortReadEnds` (a file on disk on
// Windows).
BoundedRead ReadToEnd(std::string& text, std::size_t length, std::size_t largest,
                      const ReadAttempt& read, bool shortReadEnds);

}  // namespace platform

}  // namespace ravelin
