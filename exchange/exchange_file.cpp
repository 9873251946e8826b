#include "exchange_file.h"

#include "system_message.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ravelin {

ExchangeFileError::ExchangeFileError(const std::string& path, const std::string& problem)
    : std::runtime_error(path + ": " + problem), m_path(path) {}

namespace {

// Reads a file to its end through `read` (which puts up to `size` bytes at `into` and gives how
// many, none at the end) and compares it with `expected`, a piece at a time: nothing of the file's
// size is allocated or filled beforehand. True when the file is `expected`; false when it is not,
// with its whole content in `found`.
template <class Read>
bool ReadsAs(Read&& read, const std::string& expected, std::string& found) {
    constexpr std::size_t kPiece = 64 * 1024;
    const std::unique_ptr<char[]> piece(new char[kPiece]);
    std::size_t same = 0;
    for (;;) {
        const std::size_t got = read(piece.get(), kPiece);
        if (got == 0 && same == expected.size()) return true;
        if (got == 0 || got > expected.size() - same ||
            std::memcmp(piece.get(), expected.data() + same, got) != 0) {
            found.assign(expected, 0, same);
            found.append(piece.get(), got);
            if (got == 0) return false;
            for (std::size_t more = 0; (more = read(piece.get(), kPiece)) != 0;)
                found.append(piece.get(), more);
            return false;
        }
        same += got;
    }
}

// Where a replacement of `expected` is written from: 0 (the file emptied first) unless it is
// at least as long and keeps a start of it.
std::size_t WrittenFrom(const FileSystem::ReplacementText& replacement,
                        const std::string& expected) {
    const std::size_t from = replacement.unchanged;
    return from <= expected.size() && replacement.text->size() >= expected.size() ? from : 0;
}

#if defined(_WIN32)

// Writes the bytes at the handle's position in one write, then closes it; throws when either
// fails (the handle is closed all the same).
void WriteAndClose(HANDLE file, const std::string& path, const char* bytes, std::size_t size) {
    DWORD put = 0;
    bool written = size == 0 ||
                   (WriteFile(file, bytes, static_cast<DWORD>(size), &put, nullptr) && put == size);
    DWORD error = written ? 0 : GetLastError();
    if (!CloseHandle(file) && written) {
        written = false;
        error = GetLastError();
    }
    if (!written)
        throw ExchangeFileError(
            path, "write failed: " + (error != 0 ? SystemMessage(error) : "disk full"));
}

// The files are opened, read and written with the system's own calls, in binary and shared for
// reading and writing with other processes: the runtime's text mode split a write into small
// ones and cost several times a read, and its binary mode adds only copies.
class PlatformFileSystem final : public FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path) override {
        std::string text;
        if (!ReadInto(path, text)) return std::nullopt;
        return text;
    }

    bool ReadInto(const std::string& path, std::string& text) override {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        // Sized from the file's length, one byte more so that the read meets the end of the
        // file; the length is a hint only, another process may be changing the file meanwhile.
        // Storage kept from an earlier read is taken as it is: asking for the length is a round
        // trip to the system that costs a good part of a small read.
        if (text.capacity() < 64 * 1024) {
            const LONGLONG largest = 16LL * 1024 * 1024;
            LARGE_INTEGER length{};
            const size_t hint = GetFileSizeEx(file, &length) && length.QuadPart >= 0
                                    ? static_cast<size_t>(std::min(length.QuadPart, largest)) + 1
                                    : 64 * 1024;
            // Room beyond the file's length: an update puts its text together in this storage,
            // and a fresh record a few bytes longer than the old one would otherwise move it all.
            text.reserve(hint + hint / 8);
        }
        text.resize(text.capacity());
        size_t used = 0;
        DWORD error = 0;
        for (;;) {
            const DWORD wanted = static_cast<DWORD>(
                std::min<size_t>(text.size() - used, static_cast<size_t>(1) << 30));
            DWORD got = 0;
            if (!ReadFile(file, &text[used], wanted, &got, nullptr)) {
                error = GetLastError();
                break;
            }
            used += got;
            if (got < wanted) break;  // the end of the file
            if (used == text.size()) text.resize(text.size() * 2);
        }
        CloseHandle(file);
        if (error != 0) throw ExchangeFileError(path, "read failed: " + SystemMessage(error));
        text.resize(used);
        return true;
    }

    bool WriteText(const std::string& path, const std::string& text) override {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement,
                                   std::string& found) override {
        // Each opening and closing of a file is a round trip to the system (under Wine, to its
        // server): read and written through one handle, an update costs what the write costs.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return Replacement::kNotTried;
        bool same = false;
        try {
            same = ReadsAs(
                [&](char* into, std::size_t size) {
                    DWORD got = 0;
                    if (!ReadFile(file, into, static_cast<DWORD>(size), &got, nullptr))
                        throw ExchangeFileError(path,
                                                "read failed: " + SystemMessage(GetLastError()));
                    return static_cast<std::size_t>(got);
                },
                expected, found);
        } catch (...) {
            CloseHandle(file);
            throw;
        }
        if (!same) {
            CloseHandle(file);
            return Replacement::kChanged;
        }
        ReplacementText made;
        try {
            made = replacement();
        } catch (...) {
            CloseHandle(file);
            throw;
        }
        // Emptied first, as the write of a new file would leave it: a reader meanwhile finds the
        // file empty or cut short, never the new text's start followed by the old text's end.
        // A text that only adds to the old one is written from where they part.
        const std::size_t from = WrittenFrom(made, expected);
        LARGE_INTEGER start{};
        start.QuadPart = static_cast<LONGLONG>(from);
        if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN) ||
            (from == 0 && !SetEndOfFile(file))) {
            const DWORD error = GetLastError();
            CloseHandle(file);
            throw ExchangeFileError(path, "write failed: " + SystemMessage(error));
        }
        WriteAndClose(file, path, made.text->data() + from, made.text->size() - from);
        return Replacement::kWritten;
    }

    bool Remove(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

#else

// Binary, shared for reading and writing with other processes.
std::FILE* OpenShared(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

// One byte more than the file's length, so that a read of the whole file meets its end without
// growing the text. Held to a sane size: what is not a regular file has no such length (Linux
// opens a directory for reading, and ftell then gives LONG_MAX), and a text of that size would be
// allocated and filled before the read fails.
size_t LengthHint(std::FILE* file) {
    const size_t fallback = 64 * 1024;
    const long largest = 16L * 1024 * 1024;
    if (std::fseek(file, 0, SEEK_END) != 0) return fallback;
    const long length = std::ftell(file);
    std::rewind(file);
    if (length < 0) return fallback;
    return static_cast<size_t>(std::min(length, largest)) + 1;
}

// Writes the bytes at the stream's position in one write, then closes it; throws when either
// fails (the stream is closed all the same).
void WriteAndClose(std::FILE* file, const std::string& path, const char* bytes, std::size_t size) {
    size_t put = size == 0 ? 0 : std::fwrite(bytes, 1, size, file);
    int error = errno;
    bool closed = std::fclose(file) == 0;
    if (put != size || !closed) {
        if (closed) error = errno;
        throw ExchangeFileError(path, std::string("write failed: ") + std::strerror(error));
    }
}

class PlatformFileSystem final : public FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path) override {
        std::string text;
        if (!ReadInto(path, text)) return std::nullopt;
        return text;
    }

    bool ReadInto(const std::string& path, std::string& text) override {
        std::FILE* file = OpenShared(path, "rb");
        if (file == nullptr) return false;
        // Read straight into the text, sized from the file's length: the flight plans file is read
        // at every flight plan event, and growing the text piece by piece copied it several times
        // over. The length is only a hint: another process may be changing the file meanwhile.
        const size_t hint = LengthHint(file);
        // Room beyond the file's length: an update puts its text together in this storage, and
        // a fresh record a few bytes longer than the old one would otherwise move it all.
        text.reserve(hint + hint / 8);
        text.resize(hint);
        size_t used = 0;
        for (;;) {
            used += std::fread(&text[used], 1, text.size() - used, file);
            if (used < text.size()) break;  // the end of the file, or a failure
            text.resize(text.size() * 2);
        }
        text.resize(used);
        bool failed = std::ferror(file) != 0;
        int error = errno;
        std::fclose(file);
        if (failed)
            throw ExchangeFileError(path, std::string("read failed: ") + std::strerror(error));
        return true;
    }

    bool WriteText(const std::string& path, const std::string& text) override {
        std::FILE* file = OpenShared(path, "wb");
        if (file == nullptr) return false;
        WriteAndClose(file, path, text.data(), text.size());
        return true;
    }

    Replacement ReplaceIfUnchanged(const std::string& path, const std::string& expected,
                                   const std::function<ReplacementText()>& replacement,
                                   std::string& found) override {
        std::FILE* file = OpenShared(path, "r+b");
        if (file == nullptr) return Replacement::kNotTried;
        bool same = false;
        try {
            same = ReadsAs(
                [&](char* into, std::size_t size) {
                    const std::size_t got = std::fread(into, 1, size, file);
                    if (got == 0 && std::ferror(file) != 0)
                        throw ExchangeFileError(
                            path, std::string("read failed: ") + std::strerror(errno));
                    return got;
                },
                expected, found);
        } catch (...) {
            std::fclose(file);
            throw;
        }
        if (!same) {
            std::fclose(file);
            return Replacement::kChanged;
        }
        ReplacementText made;
        try {
            made = replacement();
        } catch (...) {
            std::fclose(file);
            throw;
        }
        // Emptied first, as "wb" empties it: a reader meanwhile finds the file empty or cut
        // short, never the new text's start followed by the old text's end. A text that only adds
        // to the old one is written from where they part.
        const std::size_t from = WrittenFrom(made, expected);
        if (std::fseek(file, static_cast<long>(from), SEEK_SET) != 0 ||
            (from == 0 && ftruncate(fileno(file), 0) != 0)) {
            const int error = errno;
            std::fclose(file);
            throw ExchangeFileError(path, std::string("write failed: ") + std::strerror(error));
        }
        WriteAndClose(file, path, made.text->data() + from, made.text->size() - from);
        return Replacement::kWritten;
    }

    bool Remove(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

#endif

FileSystem* g_files = nullptr;

}  // namespace

bool FileSystem::ReadInto(const std::string& path, std::string& text) {
    std::optional<std::string> read = ReadText(path);
    if (!read) return false;
    text = std::move(*read);
    return true;
}

FileSystem::Replacement FileSystem::ReplaceIfUnchanged(const std::string&, const std::string&,
                                                       const std::function<ReplacementText()>&,
                                                       std::string&) {
    return Replacement::kNotTried;
}

FileSystem& PlatformFiles() {
    static PlatformFileSystem files;
    return files;
}

FileSystem& Files() {
    return g_files != nullptr ? *g_files : PlatformFiles();
}

ScopedFileSystem::ScopedFileSystem(FileSystem& files) : m_previous(g_files) {
    g_files = &files;
}

ScopedFileSystem::~ScopedFileSystem() {
    g_files = m_previous;
}

namespace {
constexpr unsigned kIndent = 4;
constexpr char kIndentCharacter = ' ';
constexpr bool kEscapeNonAscii = false;
constexpr auto kInvalidUtf8 = nlohmann::json::error_handler_t::replace;
}  // namespace

std::string SerializeExchangeDocument(const nlohmann::json& document) {
    return document.dump(static_cast<int>(kIndent), kIndentCharacter, kEscapeNonAscii,
                         kInvalidUtf8);
}

std::string WithPlatformLineBreaks(std::string text) {
#if defined(_WIN32)
    const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (breaks == 0) return text;
    std::string bytes;
    bytes.reserve(text.size() + breaks);
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
#else
    return text;
#endif
}

std::string AsTextModeRead(std::string bytes) {
#if defined(_WIN32)
    const std::size_t end = bytes.find('\x1A');
    if (end != std::string::npos) bytes.resize(end);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            bytes[kept++] = bytes[i];
    bytes.resize(kept);
#endif
    return bytes;
}

std::string AsReadBack(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return text;
    return nlohmann::json::parse(SerializeExchangeDocument(nlohmann::json(text)))
        .get<std::string>();
}

namespace {

// A text that the library writes as it is between its quotes: printable ASCII but the quote and
// the backslash.
bool WrittenAsIs(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

void AppendString(std::string& text, const std::string& value) {
    if (WrittenAsIs(value)) {
        text += '"';
        text += value;
        text += '"';
        return;
    }
    // Escapes, non-ASCII text and bytes that are not UTF-8: as the library writes them.
    text += nlohmann::json(value).dump(-1, kIndentCharacter, kEscapeNonAscii, kInvalidUtf8);
}

// A value that the form writes on its line as a text, a whole number, a boolean or null; false
// for any other (a double, an array, an object).
bool AppendSimpleValue(std::string& text, const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            AppendString(text, value.get_ref<const std::string&>());
            return true;
        case nlohmann::json::value_t::number_integer:
            text += std::to_string(value.get<nlohmann::json::number_integer_t>());
            return true;
        case nlohmann::json::value_t::number_unsigned:
            text += std::to_string(value.get<nlohmann::json::number_unsigned_t>());
            return true;
        case nlohmann::json::value_t::boolean:
            text += value.get<bool>() ? "true" : "false";
            return true;
        case nlohmann::json::value_t::null:
            text += "null";
            return true;
        default:
            return false;
    }
}

// A non-empty object of such values, one level in: "{", each member on a line of its own two
// levels in (the key, a colon, a blank and the value, in the object's order), "}" one level in.
// False, with the text as it was, for any other element.
bool AppendFlatObject(std::string& text, const nlohmann::json& element) {
    if (!element.is_object() || element.empty()) return false;
    const std::size_t start = text.size();
    text += '{';
    for (auto member = element.begin(); member != element.end(); ++member) {
        if (member != element.begin()) text += ',';
        text += kLineBreak;
        text.append(2 * kIndent, kIndentCharacter);
        AppendString(text, member.key());
        text += ": ";
        if (!AppendSimpleValue(text, member.value())) {
            text.resize(start);
            return false;
        }
    }
    text += kLineBreak;
    text.append(kIndent, kIndentCharacter);
    text += '}';
    return true;
}

}  // namespace

void AppendExchangeElementText(std::string& text, const nlohmann::json& element) {
    // A record of the flight plans file is written this way at every flight plan event: a flat
    // object (every record) is laid out here, straight onto the text, in the form that dump gives
    // it; the texts in it go through the library. Any other element is dumped inside an array of
    // its own and taken out of it.
    text.append(kIndent, kIndentCharacter);
    if (AppendFlatObject(text, element)) return;
    nlohmann::json array = nlohmann::json::array();
    array.push_back(element);
    // "[" + line break + element + line break + "]"
    const std::string one = WithPlatformLineBreaks(SerializeExchangeDocument(array));
    const std::size_t lineBreak = sizeof kLineBreak - 1;
    const std::size_t before = 1 + lineBreak + kIndent;
    const std::size_t after = lineBreak + 1;
    text.append(one, before, one.size() - before - after);
}

ElementTextWriter::ElementTextWriter(std::string& text) : m_text(text) {
    m_text.append(kIndent, kIndentCharacter);
    m_text += '{';
}

void ElementTextWriter::Key(const char* key) {
    if (!m_first) m_text += ',';
    m_first = false;
    m_text += kLineBreak;
    m_text.append(2 * kIndent, kIndentCharacter);
    AppendString(m_text, key);
    m_text += ": ";
}

void ElementTextWriter::Text(const char* key, const std::string& value) {
    Key(key);
    AppendString(m_text, value);
}

void ElementTextWriter::Number(const char* key, long long value) {
    Key(key);
    m_text += std::to_string(value);
}

void ElementTextWriter::Boolean(const char* key, bool value) {
    Key(key);
    m_text += value ? "true" : "false";
}

void ElementTextWriter::Close() {
    if (m_first) {
        m_text += '}';
        return;
    }
    m_text += kLineBreak;
    m_text.append(kIndent, kIndentCharacter);
    m_text += '}';
}

nlohmann::json ParseExchangeText(const std::string& text, const std::string& path) {
    nlohmann::json value;
#if defined(_WIN32)
    std::istringstream in(AsTextModeRead(text));
#else
    std::istringstream in(text);
#endif
    try {
        in >> value;
    } catch (const nlohmann::json::exception& e) {
        throw ExchangeFileError(path, e.what());
    }
    return value;
}

std::optional<nlohmann::json> ReadExchangeFile(const std::string& path) {
    std::optional<std::string> text = Files().ReadText(path);
    if (!text) return std::nullopt;
    return ParseExchangeText(*text, path);
}

bool WriteExchangeFile(const std::string& path, const nlohmann::json& document) {
    // Serialised before the file is opened: a failure here leaves the file as it was.
    return WriteExchangeText(path, WithPlatformLineBreaks(SerializeExchangeDocument(document)));
}

namespace {
std::map<std::string, unsigned long long>& FailedWriteCounts() {
    static std::map<std::string, unsigned long long> counts;
    return counts;
}
}  // namespace

bool WriteExchangeText(const std::string& path, const std::string& text) {
    bool written = false;
    try {
        written = Files().WriteText(path, text);
    } catch (...) {
        ++FailedWriteCounts()[path];
        throw;
    }
    if (!written) ++FailedWriteCounts()[path];
    return written;
}

FileSystem::Replacement ReplaceExchangeTextIfUnchanged(
    const std::string& path, const std::string& expected,
    const std::function<FileSystem::ReplacementText()>& replacement, std::string& found) {
    try {
        return Files().ReplaceIfUnchanged(path, expected, replacement, found);
    } catch (const ExchangeFileError&) {
        ++FailedWriteCounts()[path];
        throw;
    }
}

unsigned long long FailedWrites(const std::string& path) {
    const auto& counts = FailedWriteCounts();
    const auto found = counts.find(path);
    return found != counts.end() ? found->second : 0;
}

bool RemoveExchangeFile(const std::string& path) {
    return Files().Remove(path);
}

}  // namespace ravelin
