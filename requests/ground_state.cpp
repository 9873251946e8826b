/*
 * Matches ground-state words exactly, reducing both sides to one spelling before comparing them.
 */
#include "ground_state.h"

namespace ravelin {

bool SetsGroundState(std::string_view text) {
    if (text == kClearGroundState) return true;
    for (const std::string_view word : kScratchPadGroundStates)
        if (text == word) return true;
    // The reported form "STUP" ends here: the list holds only "ST-UP".
    return false;
}

std::string_view GroundStateMeaning(std::string_view word) {
    if (word == "ST-UP") return "STUP";
    if (word == kClearGroundState) return std::string_view();
    return word;
}

bool SameGroundState(std::string_view a, std::string_view b) {
    return GroundStateMeaning(a) == GroundStateMeaning(b);
}

}  // namespace ravelin
