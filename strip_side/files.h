// Files read and written as a strip application opens them: only regular files are read, never
// through a link, past a bound or waiting on one that is not a file; a new file is created only
// where no file or link is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ravelin::sim {

struct FileRead {
    enum class Outcome { kMissing, kRefused, kRead };
    Outcome outcome = Outcome::kMissing;
    std::string text;     // for kRead
    std::string problem;  // for kRefused: why the file that is there was not read
};

// The file's content when it is a regular file of at most `most` bytes, through the plug-in's
// bounded reader (exchange/file_entry.h), shared for deleting: opening does not wait (a FIFO is
// refused, not waited on), and a link is refused, not followed.
FileRead ReadBoundedFile(const std::string& path, std::size_t most);

// The whole content of a regular file within the published files' bound, or nullopt.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Replaces a file's content, never through a link or into a file with other names (those are
// removed as entries first); false when it does not open or the write fails.
bool WriteWholeFile(const std::string& path, const std::string& text);

// Creates the file with the text where nothing (no file, no link) is yet; the system's reason
// when it cannot, and nothing left behind.
std::optional<std::string> CreateNewFile(const std::string& path, const std::string& text);

}  // namespace ravelin::sim
