// Texts handed out by the host belong to it and may be gone by its next call: they are copied at
// once. A getter that gives no text at all counts as the empty text, so that no null pointer ever
// reaches a std::string.
#pragma once

#include <string>

namespace ravelin {

inline std::string HostText(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The same into a text whose storage is used again.
inline void AssignHostText(std::string& into, const char* text) {
    if (text != nullptr)
        into.assign(text);
    else
        into.clear();
}

}  // namespace ravelin
