/*
 * Turns JSON documents into the bytes of the exchange files and back. Whole documents go through
 * the library's dump and then the platform's line breaks; single array elements are laid out by
 * hand, either from a JSON value or piece by piece through ElementTextWriter. The hand-made text
 * has to match what dump would give, so strings that need escaping are still handed to the library
 * with the same settings. Reading undoes the line breaks and checks the nesting before it parses.
 */
#include "exchange_text.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <utility>

namespace ravelin {

namespace {
constexpr bool kEscapeNonAscii = false;
// Bytes that are not UTF-8 become U+FFFD; with the library's default setting, dump would throw on
// them.
constexpr auto kInvalidUtf8 = nlohmann::json::error_handler_t::replace;
}  // namespace

std::string SerializeExchangeDocument(const nlohmann::json& document) {
    return document.dump(static_cast<int>(kIndent), kIndentCharacter, kEscapeNonAscii,
                         kInvalidUtf8);
}

std::string WithPlatformLineBreaks(std::string text) {
    if constexpr (!kCrLfFiles) return text;
    // Counted first so that the reserve is exact: each break adds one byte.
    const std::size_t breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (breaks == 0) return text;
    std::string bytes;
    bytes.reserve(text.size() + breaks);
    for (const char c : text) {
        if (c == '\n') bytes += '\r';
        bytes += c;
    }
    return bytes;
}

// Follows Windows text mode: the text ends at the first 0x1A, and a '\r' is dropped only when '\n'
// comes next, so "a\r\r\nb" becomes "a\r\nb".
std::string AsTextModeRead(std::string bytes) {
    if constexpr (!kCrLfFiles) return bytes;
    const std::size_t end = bytes.find('\x1A');
    if (end != std::string::npos) bytes.resize(end);
    // Compacts in place: `kept` never passes `i`, so no byte is overwritten before it is read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            bytes[kept++] = bytes[i];
    bytes.resize(kept);
    return bytes;
}

std::string AsReadBack(const std::string& text) {
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // ASCII text survives the round trip unchanged, since parsing undoes every escape. Other text
    // takes the trip because invalid UTF-8 comes back replaced.
    if (ascii) return text;
    return nlohmann::json::parse(SerializeExchangeDocument(nlohmann::json(text)))
        .get<std::string>();
}

namespace detail {

// True when the library writes the text unescaped between its quotes: no byte below 0x20 or above
// 0x7E, no quote and no backslash. Eight bytes at a time; a text's last bytes are taken in a word
// that overlaps the ones before, or, in a text shorter than a word, in one made of its bytes.
bool WrittenAsIs(std::string_view text) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    // Non-zero exactly when some byte of the word is zero. A borrow can also flag a byte above a
    // real zero, so the result tells whether there is one, not where.
    const auto anyZero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHighs; };
    const auto escaped = [&](std::uint64_t w) {
        // Flags bytes below 0x20: 0x1F - 0x20 wraps to 0xFF, whose high bit is kept, while 0x20
        // gives 0. `~w` leaves out bytes from 0x80 up, which the next line catches.
        const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHighs;
        // Adds 1 to each byte: 0x7E becomes 0x7F and passes, 0x7F becomes 0x80 and is flagged. `|
        // w` catches bytes from 0x80 up; a carry out of 0xFF does no harm, as that byte has
        // already failed the word.
        const std::uint64_t above = ((w + kOnes * (0x7F - 0x7E)) | w) & kHighs;
        return below | above | anyZero(w ^ (kOnes * '"')) | anyZero(w ^ (kOnes * '\\'));
    };
    const auto word = [](const char* bytes) {
        std::uint64_t w;
        std::memcpy(&w, bytes, 8);
        return w;
    };
    const auto half = [](const char* bytes) {
        std::uint32_t w;
        std::memcpy(&w, bytes, 4);
        return static_cast<std::uint64_t>(w);
    };
    const char* bytes = text.data();
    const std::size_t size = text.size();
    if (size >= 8) {
        std::uint64_t found = 0;
        for (std::size_t at = 0; at + 8 <= size; at += 8) found |= escaped(word(bytes + at));
        // The last word ends at the text's end: for 11 bytes the loop takes bytes 0 to 7 and this
        // takes 3 to 10.
        return (found | escaped(word(bytes + size - 8))) == 0;
    }
    // Two overlapping halves fill the word: for 6 bytes they are bytes 0 to 3 and 2 to 5.
    if (size >= 4) return escaped(half(bytes) | half(bytes + size - 4) << 32) == 0;
    if (size == 0) return true;
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at]));
    };
    // The five unused bytes are filled with 'a', because zeros would be flagged as below 0x20. The
    // three indexes cover each short size: 0, 0, 0 for one byte, 0, 1, 1 for two and 0, 1, 2 for
    // three.
    const std::uint64_t letters = kOnes * 'a' & ~std::uint64_t{0xFFFFFF};
    return escaped(letters | byte(0) | byte(size / 2) << 8 | byte(size - 1) << 16) == 0;
}

}  // namespace detail

namespace {

using detail::WrittenAsIs;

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

// Appends a text, a whole number, a boolean or null as dump writes it; false for any other value.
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
        // Floating-point numbers and nested arrays or objects end up here, and the caller falls
        // back to dump.
        default:
            return false;
    }
}

// Appends a non-empty object of such values as dump lays it out one level in; false, with the text
// as it was, for any other element.
bool AppendFlatObject(std::string& text, const nlohmann::json& element) {
    if (!element.is_object() || element.empty()) return false;
    // Remembered so that a member that cannot be laid out here takes the whole partial object back
    // out.
    const std::size_t start = text.size();
    text += '{';
    for (auto member = element.begin(); member != element.end(); ++member) {
        if (member != element.begin()) text += ',';
        text += kLineBreak;
        // Two levels: the element sits one level inside the array, and its members one further.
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
    // A flat object (every flight plan record) is laid out here, faster than dump; any other
    // element is dumped inside an array of its own and taken out of it.
    text.append(kIndent, kIndentCharacter);
    // On false only the indentation added above remains, which is why the cut below drops the
    // dumped element's own.
    if (AppendFlatObject(text, element)) return;
    nlohmann::json array = nlohmann::json::array();
    array.push_back(element);
    // "[" + line break + element + line break + "]"
    const std::string one = WithPlatformLineBreaks(SerializeExchangeDocument(array));
    const std::size_t lineBreak = sizeof kLineBreak - 1;
    // With an indentation of 4 and a one-byte line break, 6 bytes go from the front and 2 from the
    // back.
    const std::size_t before = 1 + lineBreak + kIndent;
    const std::size_t after = lineBreak + 1;
    text.append(one, before, one.size() - before - after);
}

ElementTextWriter::ElementTextWriter(std::string& text) : m_text(text) {
    std::memset(m_buffer, kIndentCharacter, kIndent);
    m_buffer[kIndent] = '{';
    // The buffer starts with the element's indentation and opening brace; they reach the text at
    // the first Flush.
    m_used = kIndent + 1;
}

void ElementTextWriter::PutLong(const char* bytes, std::size_t size) {
    // Earlier bytes go out first to keep the order, and the whole buffer is then free, so anything
    // up to its size fits.
    Flush();
    if (size > sizeof m_buffer) {
        m_text.append(bytes, size);
        return;
    }
    std::memcpy(m_buffer + m_used, bytes, size);
    m_used += size;
}

void ElementTextWriter::Flush() {
    m_text.append(m_buffer, m_used);
    m_used = 0;
}

void ElementTextWriter::PutEscaped(std::string_view value) {
    const std::string escaped = nlohmann::json(std::string(value))
                                    .dump(-1, kIndentCharacter, kEscapeNonAscii, kInvalidUtf8);
    // dump has already put the quotes around the value, so none are added here.
    Put(escaped.data(), escaped.size());
}

void ElementTextWriter::PutQuoted(std::string_view value) {
    Flush();
    // The 2 is for the quotes, which must fit in the buffer with the value.
    if (value.size() + 2 > sizeof m_buffer) {
        m_text += '"';
        m_text += value;
        m_text += '"';
        return;
    }
    m_buffer[m_used] = '"';
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!value.empty()) std::memcpy(m_buffer + m_used + 1, value.data(), value.size());
    m_buffer[m_used + 1 + value.size()] = '"';
    m_used += value.size() + 2;
}

void ElementTextWriter::PutBoolean(const Key& key, bool value) {
    Open(key);
    if (value)
        Put("true", 4);
    else
        Put("false", 5);
}

void ElementTextWriter::Close() {
    // With m_first still set the brace follows the opening one directly, giving "{}" as dump does
    // for an empty object.
    if (m_first) {
        Put("}", 1);
    } else {
        Put(kLineBreak, sizeof kLineBreak - 1);
        static_assert(kIndent == 4, "the closing line's indentation is one level");
        static constexpr char kIndentation[kIndent] = {kIndentCharacter, kIndentCharacter,
                                                       kIndentCharacter, kIndentCharacter};
        Put(kIndentation, kIndent);
        Put("}", 1);
    }
    // Without this the end of the element would stay in the buffer and be missing from the text.
    Flush();
}

nlohmann::json ParseExchangeText(const std::string& text, const std::string& path) {
    // Checked on the raw text, before the parser builds any value from it.
    if (NestedDeeperThan(text, kDeepestExchangeDocument))
        throw ExchangeFileRefused(
            path, "nested deeper than " + std::to_string(kDeepestExchangeDocument) + " levels");
    nlohmann::json value;
    // The stream operator reads one value and does not ask for the end of the text, so what
    // follows the value is not examined. An empty text throws.
    std::istringstream in(AsTextModeRead(text));
    try {
        in >> value;
    } catch (const nlohmann::json::exception& e) {
        throw ExchangeFileError(path, e.what());
    }
    return value;
}

}  // namespace ravelin
