// The file operations under the exchange files, and what every layer above them shares: the
// failure type and the line break on disk.
#pragma once

#include "file_entry.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace ravelin {

// A failure on an exchange file; its message names the file and the problem.
class ExchangeFileError : public std::runtime_error {
public:
    ExchangeFileError(const std::string& path, const std::string& problem);
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// An exchange file refused before any value is made of it: not a regular file, larger than its
// bound, or nested deeper than any exchange file is.
class ExchangeFileRefused : public ExchangeFileError {
public:
    using ExchangeFileError::ExchangeFileError;
};

// The largest exchange file that ReadExchangeFile takes: the bound of every reader of the
// published files.
inline constexpr std::size_t kLargestExchangeFile = kLargestPublishedFile;

// The line break of the files on disk: CR LF on Windows, LF elsewhere.
#if defined(_WIN32)
inline constexpr const char kLineBreak[] = "\r\n";
#else
inline constexpr const char kLineBreak[] = "\n";
#endif

// Whether the files on disk differ from their text in memory (CR LF for LF, a Ctrl-Z ending it).
inline constexpr bool kCrLfFiles = sizeof kLineBreak == 3;

// The operations on the exchange files: binary, shared with other processes, whole-file, never
// blocking, never through a link. Reads take only a regular file within their bound, and throw
// ExchangeFileRefused for anything else (a link, a FIFO, a socket, a device, a file that does not
// open for reading). A write goes only into a regular file with one name: anything else in its
// place is removed as a directory entry first, and a file of the plug-in's own is made there.
// Tests stand other operations in (Files() below) where the platform cannot be made to fail on
// demand.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The file's bytes, or nullopt when nothing is there (a directory included); refused beyond
    // `largest` bytes.
    virtual std::optional<std::string> ReadText(const std::string& path, std::size_t largest) = 0;

    // Truncates or creates the file and writes the bytes in one write. False when the file does
    // not open; throws ExchangeFileError when the write or the close fails.
    virtual bool WriteText(const std::string& path, const std::string& text) = 0;

    // Why a write of the file could not be made, or nullopt when its path fits the platform's
    // length and its place holds a regular file that opens for writing, or nothing. Makes the
    // place ready as a write would (what is in the way removed as an entry, an empty file made
    // where none is) and changes no file's bytes. The default finds nothing in the way.
    virtual std::optional<std::string> WriteProblem(const std::string& path);

    // What ReplaceIfUnchanged did.
    enum class Replacement {
        kWritten,   // the file held `expected`; it now holds the replacement
        kChanged,   // the file holds other bytes; it was not written
        kNotTried,  // the file does not open for reading and writing: nothing was done
    };

    // The new text, and how many of its leading bytes equal the file's current text (0: write
    // whole).
    struct ReplacementText {
        const std::string* text = nullptr;
        std::size_t unchanged = 0;

        // Where the write over `replaced` starts: past the unchanged bytes only when the new text
        // is at least as long, so that a reader never finds the old text's end after the new one.
        std::size_t WrittenFrom(const std::string& replaced) const;
    };

    // Only when the file holds exactly `expected` (its size compared first, then its bytes, read
    // no further than the first difference, whatever its size) writes the replacement that
    // `replacement` makes, through the same handle. Throws ExchangeFileError when a read or a
    // write fails; what `replacement` throws leaves the file untouched. The default tries nothing.
    virtual Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                           const std::function<ReplacementText()>& replacement);

    // Deletes the file's directory entry, never what a link names; false when it could not be
    // deleted (already gone included).
    virtual bool Remove(const std::string& path) = 0;

    // Why the directory cannot hold exchange files, or nullopt when it can (exchange_directory.h).
    virtual std::optional<std::string> DirectoryProblem(const std::string& directory);
};

// For the platforms' implementations.
namespace platform {

// Puts up to `size` bytes of an open file at `into` and gives how many, 0 at its end.
using ReadPiece = std::function<std::size_t(char* into, std::size_t size)>;

// Writes a text from byte `from` on over an open file, emptied first when `from` is 0, and closes
// it.
using WriteFrom = std::function<void(const std::string& text, std::size_t from)>;

// ReplaceIfUnchanged on a file that the platform has opened for reading and writing, whose
// size it has found equal to the expected text's.
FileSystem::Replacement ReplaceIfUnchanged(
    const std::function<FileSystem::ReplacementText()>& replacement, const std::string& expected,
    const ReadPiece& read, const WriteFrom& write);

// What the platforms' file operations share: both reads go through the one bounded reader
// (file_entry.h) into given storage, and a removal takes the entry itself.
class FileOperations : public FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) final;
    bool Remove(const std::string& path) final;

private:
    // Reads a regular file of at most `largest` bytes into `text`; false when nothing is there.
    static bool ReadBounded(const std::string& path, std::string& text, std::size_t largest);
};

// The refusal of what is not a regular file.
ExchangeFileRefused NotARegularFile(const std::string& path);

}  // namespace platform

// The platform's file operations (file_system_windows.cpp or file_system_posix.cpp): one object
// that holds no state (nothing but its virtual table, as each platform's file asserts), so that it
// serves every caller.
FileSystem& PlatformFiles();

// The file operations in use, and the only ones the plug-in's code calls. Defined apart from the
// rest of the plug-in (plugin/system_seams.cpp): the DLL links the platform's, and the programs
// that link the plug-in in link their own in their place, so that the plug-in holds no pointer that
// can be set to other file operations.
FileSystem& Files();

}  // namespace ravelin
