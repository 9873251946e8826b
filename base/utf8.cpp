/*
 * Walks from lead byte to lead byte: each sets its character's length and the second byte's range,
 * and the first misfit ends the walk.
 */
#include "base/utf8.h"

#include <cstddef>

namespace ravelin {

bool IsUtf8(std::string_view text) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;   // no overlong form
            if (b == 0xED) high = 0x9F;  // no surrogate
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;   // no overlong form
            if (b == 0xF4) high = 0x8F;  // nothing above U+10FFFF
        } else {
            // 0x80 to 0xC1 and 0xF5 upward start no character; 0xC0 and 0xC1 could only begin
            // overlong forms.
            return false;
        }
        // A character cut off by the end fails here, before the reads below could pass the text's
        // end.
        if (n - i < length) return false;
        const unsigned char second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace ravelin
