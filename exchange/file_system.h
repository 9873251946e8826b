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

// The line break of the files on disk: CR LF on Windows, LF elsewhere.
#if defined(_WIN32)
inline constexpr const char kLineBreak[] = "\r\n";
#else
inline constexpr const char kLineBreak[] = "\n";
#endif

// Whether the files on disk differ from their text in memory (CR LF for LF, a Ctrl-Z ending it).
inline constexpr bool kCrLfFiles = sizeof kLineBreak == 3;

// The operations on the exchange files: binary, shared with other processes, whole-file. Tests
// replace them where the platform cannot be made to fail on demand.
class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The file's bytes, or nullopt when it does not open.
    virtual std::optional<std::string> ReadText(const std::string& path) = 0;

    // ReadText into storage that is used again; false when the file does not open.
    virtual bool ReadInto(const std::string& path, std::string& text);

    // Truncates or creates the file and writes the bytes in one write. False when the file does
    // not open; throws ExchangeFileError when the write or the close fails.
    virtual bool WriteText(const std::string& path, const std::string& text) = 0;

    // What ReplaceIfUnchanged did.
    enum class Replacement {
        kWritten,   // the file held `expected`; it now holds the replacement
        kChanged,   // the file holds other bytes, given in `found`; it was not written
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

    // Reads the file, and only when it holds exactly `expected` writes the replacement that
    // `replacement` makes, through the same handle. Throws ExchangeFileError when a read or a
    // write fails; what `replacement` throws leaves the file untouched. The default tries nothing.
    virtual Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                           const std::function<ReplacementText()>& replacement,
                                           std::string& found);

    // Deletes the file; false when it could not be deleted (already gone included).
    virtual bool Remove(const std::string& path) = 0;

    // Why the directory cannot hold exchange files, or nullopt when it can (exchange_directory.h).
    virtual std::optional<std::string> DirectoryProblem(const std::string& directory);
};

// Reads a file to its end through `read` (up to `size` bytes at `into`; 0 at the end) and
// compares it with `expected` piece by piece. True when equal; else false, the whole file in
// `found`.
bool ReadsAs(const std::function<std::size_t(char* into, std::size_t size)>& read,
             const std::string& expected, std::string& found);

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
