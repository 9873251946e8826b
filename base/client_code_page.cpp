// The client's code page: the system's ANSI code page on Windows, which Windows converts;
// Windows-1252 elsewhere, the ANSI code page of the western European systems that it runs on.

#include "base/client_text.h"

#ifdef _WIN32
#include <windows.h>

#include <climits>

namespace ravelin {

std::string ClientCodePageToUtf8(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX / 4) return Windows1252ToUtf8(text);
    const int size = static_cast<int>(text.size());
    std::wstring wide(text.size(), L'\0');
    const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], size);
    if (wideLength <= 0) return Windows1252ToUtf8(text);
    std::string out(static_cast<std::size_t>(wideLength) * 3, '\0');
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &out[0],
                                           static_cast<int>(out.size()), nullptr, nullptr);
    if (length <= 0) return Windows1252ToUtf8(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
}

unsigned ClientCodePage() {
    return GetACP();
}

}  // namespace ravelin

#else

namespace ravelin {

std::string ClientCodePageToUtf8(std::string_view text) {
    return Windows1252ToUtf8(text);
}

unsigned ClientCodePage() {
    return 1252;
}

}  // namespace ravelin

#endif
