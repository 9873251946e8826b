// The text form of the exchange files: how a document becomes the bytes on disk and back.
//
// A document is written in the 4-space pretty form, keys in byte order, non-ASCII text as it is,
// bytes that are not UTF-8 as U+FFFD, with the platform's line break. A read parses the first
// JSON value of the bytes (whitespace before it skipped, text after it not examined) as a
// text-mode read would give them.
#pragma once

#include "file_system.h"
#include "json_depth.h"

#include <nlohmann/json_fwd.hpp>

#include <charconv>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ravelin {

// The indentation of each level of a document.
inline constexpr std::size_t kIndent = 4;
inline constexpr char kIndentCharacter = ' ';

// The exchange-file text of a document, with LF line breaks.
std::string SerializeExchangeDocument(const nlohmann::json& document);

// The bytes on disk of a document's text: each LF as kLineBreak (a document's text holds no other
// LF).
std::string WithPlatformLineBreaks(std::string text);

// The text that a text-mode read of the bytes gives: with CR LF files each CR LF as LF and nothing
// from a Ctrl-Z on; elsewhere the bytes as they are.
std::string AsTextModeRead(std::string bytes);

// A text as a read of the file gives back what the writer made of it (bytes that are not UTF-8 as
// U+FFFD): the form in which a record is found again by its callsign.
std::string AsReadBack(const std::string& text);

// Appends an element of an array document as a write of the array puts it on disk: its
// indentation and the element, without the separator or the line break around it.
void AppendExchangeElementText(std::string& text, const nlohmann::json& element);

// Writes a flat object as an array element, byte for byte as AppendExchangeElementText would,
// without building the object. Members come in their keys' byte order.
class ElementTextWriter {
public:
    // A member's key, with its line up to the value made once, as a constant.
    class Key {
    public:
        // A name of printable ASCII without quotes or backslashes, written as it is, whose line
        // fits in kRoom: a longer one is no constant, and a constexpr Key of it does not compile.
        explicit constexpr Key(const char* name) {
            Append(",");
            Append(kLineBreak);
            for (std::size_t i = 0; i < 2 * kIndent; ++i) Append(kIndentCharacter);
            Append("\"");
            Append(name);
            Append("\": ");
        }

    private:
        friend class ElementTextWriter;
        // ",", the line break, the indentation, the quoted name and ": ", padded: a short line
        // is copied at a fixed size, kRoom - 1 bytes from the line or from its second byte.
        static constexpr std::size_t kRoom = 32;

        constexpr void Append(char c) {
            if (m_size + 1 >= kRoom) throw std::length_error("an exchange key's line is too long");
            m_line[m_size++] = c;
        }
        constexpr void Append(const char* text) {
            while (*text != '\0') Append(*text++);
        }

        char m_line[kRoom] = {};
        std::size_t m_size = 0;
    };

    // Appends to `text` once closed; nothing before.
    explicit ElementTextWriter(std::string& text);
    void PutText(const Key& key, std::string_view value);
    void PutNumber(const Key& key, long long value);
    void PutBoolean(const Key& key, bool value);
    // Closes the object; without a member it is "{}".
    void Close();

private:
    void Open(const Key& key);
    void Put(const char* bytes, std::size_t size);
    void PutLong(const char* bytes, std::size_t size);
    void PutEscaped(std::string_view value);
    void PutQuoted(std::string_view value);
    void Flush();
    std::string& m_text;
    // The element's bytes gather here and reach the text in few appends.
    char m_buffer[1024];
    std::size_t m_used = 0;
    bool m_first = true;
};

namespace detail {
// True when the library writes the text unescaped between its quotes.
bool WrittenAsIs(std::string_view text);
}  // namespace detail

// The writer's steps are inline: a record of 21 members makes each of them 21 times.
inline void ElementTextWriter::Put(const char* bytes, std::size_t size) {
    if (m_used + size > sizeof m_buffer) {
        PutLong(bytes, size);
        return;
    }
    std::memcpy(m_buffer + m_used, bytes, size);
    m_used += size;
}

inline void ElementTextWriter::Open(const Key& key) {
    // The first member has no separator before its line.
    const std::size_t skip = m_first ? 1 : 0;
    m_first = false;
    if (m_used + Key::kRoom > sizeof m_buffer) Flush();
    std::memcpy(m_buffer + m_used, key.m_line + skip, Key::kRoom - 1);
    m_used += key.m_size - skip;
}

inline void ElementTextWriter::PutText(const Key& key, std::string_view value) {
    Open(key);
    if (!detail::WrittenAsIs(value)) {
        PutEscaped(value);
        return;
    }
    if (m_used + value.size() + 2 > sizeof m_buffer) {
        PutQuoted(value);
        return;
    }
    m_buffer[m_used] = '"';
    // An empty view may hold no pointer at all, which memcpy must not be given.
    if (!value.empty()) std::memcpy(m_buffer + m_used + 1, value.data(), value.size());
    m_buffer[m_used + 1 + value.size()] = '"';
    m_used += value.size() + 2;
}

inline void ElementTextWriter::PutNumber(const Key& key, long long value) {
    Open(key);
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    Put(digits, static_cast<std::size_t>(end.ptr - digits));
}

// The first JSON value of a file's bytes; a parse failure is an ExchangeFileError naming the file,
// and a document nested deeper than kDeepestExchangeDocument is refused before it is parsed.
nlohmann::json ParseExchangeText(const std::string& text, const std::string& path);

}  // namespace ravelin
