#include "base/client_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ravelin {

namespace {

// Whether no byte is at or above 0x80. Every text of every record passes here, and nearly all are
// ASCII: eight bytes at a time, the last ones in a word that overlaps those before, without a
// loop over single bytes.
bool IsAscii(std::string_view text) {
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const char* bytes = text.data();
    const std::size_t size = text.size();
    const auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, 8);
        return w;
    };
    const auto half = [](const char* at) {
        std::uint32_t w;
        std::memcpy(&w, at, 4);
        return w;
    };
    if (size >= 8) {
        std::uint64_t found = word(bytes + size - 8);
        for (std::size_t at = 0; at + 8 <= size; at += 8) found |= word(bytes + at);
        return (found & kHighs) == 0;
    }
    if (size >= 4) return ((half(bytes) | half(bytes + size - 4)) & 0x80808080u) == 0;
    unsigned found = 0;
    for (std::size_t at = 0; at < size; ++at) found |= static_cast<unsigned char>(bytes[at]);
    return found < 0x80;
}

// The first byte at or above 0x80, or the text's size.
std::size_t FirstNonAscii(std::string_view text) {
    std::size_t i = 0;
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) break;
    return i;
}

void AppendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252's 0x80 to 0x9F; the rest of the code page is Latin-1, byte for value.
const std::uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

// A text with a byte past ASCII in UTF-8: kept when it is UTF-8 from that byte on, else read in
// the client's code page.
void ConvertNonAsciiText(std::string& text) {
    if (IsUtf8(std::string_view(text).substr(FirstNonAscii(text)))) return;
    text = ClientCodePageToUtf8(text);
}

}  // namespace

std::string ClientTextUtf8(const char* text) {
    std::string copy;
    AssignClientTextUtf8(copy, text);
    return copy;
}

void AssignClientTextUtf8(std::string& into, const char* text) {
    if (text == nullptr) {
        into.clear();
        return;
    }
    // Looked at where the client keeps it, before the copy: read back at once, the bytes just
    // copied cost more than the copy.
    const std::string_view bytes(text);
    // Cleared and appended: into storage that holds the text already, this is a plain copy, where
    // assign takes the general path of a replacement.
    into.clear();
    into.append(bytes.data(), bytes.size());
    if (!IsAscii(bytes)) ConvertNonAsciiText(into);
}

void ConvertClientTextToUtf8(std::string& text) {
    if (!IsAscii(text)) ConvertNonAsciiText(text);
}

std::string Windows1252ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char ch : text) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            out += ch;
        else if (b < 0xA0)
            AppendUtf8(out, kWindows1252High[b - 0x80]);
        else
            AppendUtf8(out, b);
    }
    return out;
}

}  // namespace ravelin
