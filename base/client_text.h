// Texts from the client. Those it hands out belong to it and may be gone by its next call: they
// are copied at once. A getter that gives no text at all counts as the empty text, so that no null
// pointer ever reaches a std::string. The client hands texts out in its ANSI code page: the Utf8
// functions convert them to UTF-8 for the files, the Copy functions keep the client's bytes as
// they are, for texts that go back to the client.
#pragma once

#include "base/utf8.h"

#include <string>
#include <string_view>

namespace ravelin {

// The client's text, its bytes as they are.
inline std::string ClientTextCopy(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The same into a text whose storage is used again.
inline void AssignClientTextCopy(std::string& into, const char* text) {
    if (text != nullptr)
        into.assign(text);
    else
        into.clear();
}

// The client's text in UTF-8: a text that is valid UTF-8 already (ASCII included) stays as it is,
// any other is read in the client's code page; a null pointer gives the empty text.
std::string ClientTextUtf8(const char* text);
// The same into a text whose storage is used again.
void AssignClientTextUtf8(std::string& into, const char* text);
// The same for a text copied already, in place.
void ConvertClientTextToUtf8(std::string& text);

// Windows-1252 in UTF-8; the five bytes that it leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// stand for the control characters of their own value, as Windows reads them.
std::string Windows1252ToUtf8(std::string_view text);

// The text in the code page of the client on this platform, in UTF-8: the system's ANSI code page
// on Windows, Windows-1252 elsewhere.
std::string ClientCodePageToUtf8(std::string_view text);

// The number of that code page (1252 off Windows).
unsigned ClientCodePage();

}  // namespace ravelin
