#include "json_depth.h"

namespace ravelin {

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

}  // namespace ravelin
