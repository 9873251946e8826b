/*
 * Works byte by byte, so the result holds at most `most` + 3 characters: 63 for a limit of 60.
 */
#include "base/excerpt.h"

namespace ravelin {

std::string Excerpt(const std::string& text, std::size_t most) {
    std::string excerpt;
    for (std::size_t i = 0; i < text.size() && i < most; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        excerpt += byte >= 0x20 && byte < 0x7F ? text[i] : '?';
    }
    if (text.size() > most) excerpt += "...";
    return excerpt;
}

}  // namespace ravelin
