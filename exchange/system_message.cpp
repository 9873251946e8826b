/*
 * Asks Windows for the text of an error code and trims it to fit inside a longer message; without
 * a system text, code 70000 gives "error 70000".
 */
#include "system_message.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace ravelin {

#if defined(_WIN32)
std::string SystemMessage(unsigned long code) {
    char* text = nullptr;
    const DWORD size = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message =
        size > 0 && text != nullptr ? std::string(text, size) : "error " + std::to_string(code);
    // FormatMessageA allocated this buffer, so it is released here, once message holds its own
    // copy.
    if (text != nullptr) LocalFree(text);
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == '.' || message.back() == ' '))
        message.pop_back();
    return message;
}
#endif

}  // namespace ravelin
