#include "exchange_text.h"

#include <algorithm>
#include <sstream>

namespace ravelin {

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
    if constexpr (!kCrLfFiles) return text;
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

std::string AsTextModeRead(std::string bytes) {
    if constexpr (!kCrLfFiles) return bytes;
    const std::size_t end = bytes.find('\x1A');
    if (end != std::string::npos) bytes.resize(end);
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
    if (ascii) return text;
    return nlohmann::json::parse(SerializeExchangeDocument(nlohmann::json(text)))
        .get<std::string>();
}

namespace {

// True when the library writes the text unescaped between its quotes.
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
        default:
            return false;
    }
}

// Appends a non-empty object of such values as dump lays it out one level in; false, with the text
// as it was, for any other element.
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
    // A flat object (every flight plan record) is laid out here, faster than dump; any other
    // element is dumped inside an array of its own and taken out of it.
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

bool NestedDeeperThan(const std::string& text, std::size_t deepest) {
    // The first value starts after a byte-order mark and blanks; one that is not an array or an
    // object nests nothing.
    std::size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    start = text.find_first_not_of(" \t\n\r", start);
    if (start == std::string::npos || (text[start] != '[' && text[start] != '{')) return false;
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > deepest) return true;
                break;
            case ']':
            case '}':
                // The first value ends here: what follows it is not examined.
                if (depth > 0 && --depth == 0) return false;
                break;
            default:
                break;
        }
    }
    return false;
}

nlohmann::json ParseExchangeText(const std::string& text, const std::string& path) {
    if (NestedDeeperThan(text, kDeepestExchangeDocument))
        throw ExchangeFileRefused(
            path, "nested deeper than " + std::to_string(kDeepestExchangeDocument) + " levels");
    nlohmann::json value;
    std::istringstream in(AsTextModeRead(text));
    try {
        in >> value;
    } catch (const nlohmann::json::exception& e) {
        throw ExchangeFileError(path, e.what());
    }
    return value;
}

}  // namespace ravelin
