// The one reader and the one writer of the exchange files, and the file operations under them.
//
// Files are read and written in binary, shared, whole: a read gives the bytes on disk, a write puts
// the bytes given, in one write. On Windows the files carry CR LF line breaks: the writer puts them
// into the text before it writes (WithPlatformLineBreaks), and the reader takes them out before it
// parses (AsTextModeRead), so that the document is the one that a text-mode read would give. The
// runtime's text mode costs several times the write: it splits the file into small writes.
//
// Reading: one JSON value is parsed from the start of the file (whitespace before it skipped, text
// after it not examined). A file that does not open reads as "nothing". An empty or malformed file
// fails with the library's parse_error.
//
// Writing: the document is serialised first (4-space pretty form, keys in byte order, non-ASCII
// text as is, invalid UTF-8 bytes replaced by U+FFFD), then the file is opened shared, truncated or
// created, and the text written in one write. A file that does not open is left alone without a
// report; a write that fails part-way is reported as an ExchangeFileError.
#pragma once

#include <nlohmann/json.hpp>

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

// The file operations of the exchange files. Tests replace them where the platform cannot be
// made to fail on demand.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // The file's whole content, byte for byte, or nullopt when it does not open.
    virtual std::optional<std::string> ReadText(const std::string& path) = 0;
    // The same into a text whose storage is used again (the flight plans file is read at every
    // event, and a fresh allocation of its size costs on Windows a good part of the read); false
    // when the file does not open.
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
    // The text that is to replace the file's, and how many of its first bytes are those of the
    // text replaced as well, where the rest only adds to it.
    struct ReplacementText {
        const std::string* text = nullptr;
        // 0: the file is emptied, then written whole. Else the text is at least as long as the
        // one replaced and is written only from here on, over its end: the caller vouches that a
        // reader who finds the file part-way from the one to the other finds no whole text.
        std::size_t unchanged = 0;
    };
    // Writes a replacement over the file when it holds exactly `expected`, through one handle:
    // the file is opened for reading and writing, read and compared with `expected`; only then is
    // the replacement made (by `replacement`, whose text must live until this returns) and the
    // file written in one write, as WriteText writes it. It is the read and the write of an
    // update in one opening of the file (an opening costs on Windows a good part of a read).
    // Throws ExchangeFileError when the read, the truncation, the write or the close fails; what
    // `replacement` throws goes through with the file untouched. This default tries nothing: for
    // file systems that stand in for the platform's read and write as two steps.
    virtual Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                           const std::function<ReplacementText()>& replacement,
                                           std::string& found);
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

// The line break of the files on disk: CR LF on Windows, LF elsewhere.
#if defined(_WIN32)
inline constexpr const char kLineBreak[] = "\r\n";
#else
inline constexpr const char kLineBreak[] = "\n";
#endif

// The exchange-file text of a document, with LF line breaks.
std::string SerializeExchangeDocument(const nlohmann::json& document);

// The bytes on disk of a text with LF line breaks: each LF as kLineBreak. The text of a document
// holds no other LF (one inside a string is escaped).
std::string WithPlatformLineBreaks(std::string text);

// The text that a text-mode read of the file's bytes gives: on Windows each CR LF as LF, and
// nothing from a Ctrl-Z on; elsewhere the bytes as they are.
std::string AsTextModeRead(std::string bytes);

// A text as a read of an exchange file gives back what the writer made of it: each byte that is
// not valid UTF-8 (the host's texts come in the Windows code page) replaced by U+FFFD, the rest as
// it is. A record is found again in a file by its callsign in this form.
std::string AsReadBack(const std::string& text);

// Appends the bytes of an element of a document that is an array, as a write of the array puts
// them on disk (WithPlatformLineBreaks of SerializeExchangeDocument): its indentation and the
// element, without the separator or the line break around it.
void AppendExchangeElementText(std::string& text, const nlohmann::json& element);

// Writes a flat object as an element of an array, in the bytes that AppendExchangeElementText
// gives the same object: members are given in the order of their keys' bytes, each a text, a whole
// number or a boolean. For records built at a rate where building the object first costs more
// than writing it.
class ElementTextWriter {
public:
    explicit ElementTextWriter(std::string& text);
    void Text(const char* key, const std::string& value);
    void Number(const char* key, long long value);
    void Boolean(const char* key, bool value);
    // Closes the object; without a member it is "{}".
    void Close();

private:
    void Key(const char* key);
    std::string& m_text;
    bool m_first = true;
};

// Parses the first JSON value of a file's bytes, as a text-mode read gives them (AsTextModeRead);
// a parse failure names the file.
nlohmann::json ParseExchangeText(const std::string& text, const std::string& path);

// Reads an exchange file: nullopt when it does not open.
std::optional<nlohmann::json> ReadExchangeFile(const std::string& path);

// Writes an exchange file: false when it does not open.
bool WriteExchangeFile(const std::string& path, const nlohmann::json& document);

// Writes bytes already in the form on disk (WithPlatformLineBreaks of SerializeExchangeDocument's
// text) the way WriteExchangeFile writes a document: false when the file does not open.
bool WriteExchangeText(const std::string& path, const std::string& text);

// ReplaceIfUnchanged of the file operations in use, an ExchangeFileError from it counted among
// the file's failed writes (FailedWrites), as a failure of WriteExchangeText is.
FileSystem::Replacement ReplaceExchangeTextIfUnchanged(
    const std::string& path, const std::string& expected,
    const std::function<FileSystem::ReplacementText()>& replacement, std::string& found);

// Deletes an exchange file; a file that is already gone is no error.
bool RemoveExchangeFile(const std::string& path);

// How many writes of the file have not gone through in this process (it did not open, or the
// write failed part-way). A writer that finds the number moved knows that the file may be missing,
// stale or cut short, and that whatever was changed since was changed on top of that.
unsigned long long FailedWrites(const std::string& path);

}  // namespace ravelin
