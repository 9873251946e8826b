// The text form of the exchange files: how a document becomes the bytes on disk and back.
//
// A document is written in the 4-space pretty form, keys in byte order, non-ASCII text as it is,
// bytes that are not UTF-8 as U+FFFD, with the platform's line break. A read parses the first
// JSON value of the bytes (whitespace before it skipped, text after it not examined) as a
// text-mode read would give them.
#pragma once

#include "file_system.h"
#include "json_depth.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace ravelin {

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
    // A member's key, with its line up to the value made once.
    class Key {
    public:
        // A name of printable ASCII without quotes or backslashes, written as it is.
        explicit Key(const char* name);

    private:
        friend class ElementTextWriter;
        // ",", the line break, the indentation, the quoted name and ": ", padded: a short line
        // is copied at a fixed size.
        static constexpr std::size_t kRoom = 48;
        char m_line[kRoom] = {};
        std::size_t m_size = 0;
        std::string m_long;  // a line beyond kRoom
    };

    // Appends to `text` once closed; nothing before.
    explicit ElementTextWriter(std::string& text);
    void Text(const Key& key, const std::string& value);
    void Number(const Key& key, long long value);
    void Boolean(const Key& key, bool value);
    // Closes the object; without a member it is "{}".
    void Close();

private:
    void Open(const Key& key);
    void Put(const char* bytes, std::size_t size);
    void Flush();
    std::string& m_text;
    // The element's bytes gather here and reach the text in few appends.
    char m_buffer[1024];
    std::size_t m_used = 0;
    bool m_first = true;
};

// The first JSON value of a file's bytes; a parse failure is an ExchangeFileError naming the file,
// and a document nested deeper than kDeepestExchangeDocument is refused before it is parsed.
nlohmann::json ParseExchangeText(const std::string& text, const std::string& path);

}  // namespace ravelin
