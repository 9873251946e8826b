// The ground-state words: those the client reports, those the scratch pad takes to set a state,
// and which of them mean the same state.
#pragma once

#include <string_view>

namespace ravelin {

// The states that the client reports, in the order of a departure's and an arrival's life; it
// reports "" for a flight with none.
inline constexpr std::string_view kGroundStates[] = {"STUP", "PUSH",   "TAXI", "DEPA",
                                                     "ARR",  "TAXIIN", "PARK"};

// The words that, written to the scratch pad, set a state; older clients report "ST-UP" too.
inline constexpr std::string_view kScratchPadGroundStates[] = {"ST-UP", "PUSH", "TAXI", "DEPA"};

// The word that, written to the scratch pad, clears the state.
inline constexpr std::string_view kClearGroundState = "NSTS";

// True when the text, written to the scratch pad, sets or clears the state.
bool SetsGroundState(std::string_view text);

// The state that the word stands for, as the client reports it now: "ST-UP" is "STUP" (the only
// alias), "NSTS" is "" (none), any other word is itself.
std::string_view GroundStateMeaning(std::string_view word);

// True when both words stand for the same state; words are compared byte for byte, case mattering.
bool SameGroundState(std::string_view a, std::string_view b);

}  // namespace ravelin
