// The file operations under the exchange files, and what every layer above them shares: the
// failure type and the line break on disk.
#pragma once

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

// The largest exchange file that ReadExchangeFile takes.
inline constexpr std::size_t kLargestExchangeFile = 16 * 1024 * 1024;

// The line break of the files on disk: CR LF on Windows, LF elsewhere.
#if defined(_WIN32)
inline constexpr const char kLineBreak[] = "\r\n";
#else
inline constexpr const char kLineBreak[] = "\n";
#endif

// Whether the files on disk differ from their text in memory (CR LF for LF, a Ctrl-Z ending it).
inline constexpr bool kCrLfFiles = sizeof kLineBreak == 3;

// The operations on the exchange files: binary, shared with other processes, whole-file, never
// blocking. Reads take only a regular file within their bound, and throw ExchangeFileRefused for
// anything else. Tests replace them where the platform cannot be made to fail on demand.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The file's bytes, or nullopt when it does not open; refused beyond `largest` bytes.
    virtual std::optional<std::string> ReadText(const std::string& path, std::size_t largest) = 0;

    // Truncates or creates the file and writes the bytes in one write. False when the file does
    // not open; throws ExchangeFileError when the write or the close fails.
    virtual bool WriteText(const std::string& path, const std::string& text) = 0;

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

    // Deletes the file; false when it could not be deleted (already gone included).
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

// Reserves room in `text` for a read expected to fill `hint` bytes (one more than the file's
// length lets the read meet its end), and for an update's text, put together in this storage, to
// grow a little.
void ReserveForRead(std::string& text, std::size_t hint);

// Reads an open file to its end into `text`, starting with `room` bytes (at most `largest` + 1)
// and doubling them as they fill; refused beyond `largest` bytes. The file ends at a read of 0
// bytes, or of fewer than asked when `shortReadEnds` (a file on disk on Windows).
void ReadToEnd(const std::string& path, std::string& text, std::size_t largest, std::size_t room,
               const ReadPiece& read, bool shortReadEnds);

// What the platforms' file operations share: a read goes through one bounded read into given
// storage, and a removal is the runtime's.
class FileOperations : public FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) final;
    bool Remove(const std::string& path) final;

private:
    // Reads a regular file of at most `largest` bytes into `text`; false when it does not open.
    virtual bool ReadBounded(const std::string& path, std::string& text, std::size_t largest) = 0;
};

// Throws ExchangeFileRefused when `size` bytes are more than `largest`.
void RefuseLargerThan(const std::string& path, unsigned long long size, std::size_t largest);

// The refusal of what is not a regular file.
ExchangeFileRefused NotARegularFile(const std::string& path);

}  // namespace platform

// The platform's file operations (file_system_windows.cpp or file_system_posix.cpp).
FileSystem& PlatformFiles();

// The file operations in use: the platform's, unless a ScopedFileSystem stands in.
FileSystem& Files();

class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& files);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* m_previous;
};

}  // namespace ravelin
