// The one reader and the one writer of the exchange files, and the file operations under them.
//
// Reading: the whole file is read, shared, as text; one JSON value is parsed from its start
// (whitespace before it skipped, text after it not examined). A file that does not open reads as
// "nothing". An empty or malformed file fails with the library's parse_error.
//
// Writing: the document is serialised first (4-space pretty form, keys in byte order, non-ASCII
// text as is, invalid UTF-8 bytes replaced by U+FFFD), then the file is opened shared, truncated or
// created, and the text written in one write. A file that does not open is left alone without a
// report; a write that fails part-way is reported as an ExchangeFileError.
#pragma once

#include <nlohmann/json.hpp>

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

// The file operations of the exchange files. Tests replace them where the platform cannot be
// made to fail on demand.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The file's whole content as text, or nullopt when it does not open.
    virtual std::optional<std::string> ReadText(const std::string& path) = 0;
    // Truncates or creates the file and writes the text in one write. False when the file does not
    // open; throws ExchangeFileError when the write or the close fails.
    virtual bool WriteText(const std::string& path, const std::string& text) = 0;
    // Deletes the file; false when it could not be deleted (already gone included).
    virtual bool Remove(const std::string& path) = 0;
    // Why the directory cannot hold exchange files, or nullopt when it can (exchange_directory.h).
    virtual std::optional<std::string> DirectoryProblem(const std::string& directory);
};

// The file operations in use: the platform's, unless a ScopedFileSystem stands in.
FileSystem& Files();
FileSystem& PlatformFiles();

class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& files);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* m_previous;
};

// The exchange-file text of a document.
std::string SerializeExchangeDocument(const nlohmann::json& document);

// A text as a read of an exchange file gives back what the writer made of it: each byte that is
// not valid UTF-8 (the host's texts come in the Windows code page) replaced by U+FFFD, the rest as
// it is. A record is found again in a file by its callsign in this form.
std::string AsReadBack(const std::string& text);

// Appends the text of an element of a document that is an array, as SerializeExchangeDocument
// writes it inside the array: its indentation and the element, without the separator or the line
// break around it.
void AppendExchangeElementText(std::string& text, const nlohmann::json& element);

// Parses the first JSON value of a file's text; a parse failure names the file.
nlohmann::json ParseExchangeText(const std::string& text, const std::string& path);

// Reads an exchange file: nullopt when it does not open.
std::optional<nlohmann::json> ReadExchangeFile(const std::string& path);

// Writes an exchange file: false when it does not open.
bool WriteExchangeFile(const std::string& path, const nlohmann::json& document);

// Writes text already in the exchange form (SerializeExchangeDocument's) the way WriteExchangeFile
// writes a document: false when the file does not open.
bool WriteExchangeText(const std::string& path, const std::string& text);

// Deletes an exchange file; a file that is already gone is no error.
bool RemoveExchangeFile(const std::string& path);

// How many writes of the file have not gone through in this process (it did not open, or the
// write failed part-way). A writer that finds the number moved knows that the file may be missing,
// stale or cut short, and that whatever was changed since was changed on top of that.
unsigned long long FailedWrites(const std::string& path);

}  // namespace ravelin
