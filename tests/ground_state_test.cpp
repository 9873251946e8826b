// The ground-state words and which of them mean the same state.

#include "requests/ground_state.h"
#include "requests/petition.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(GroundState, WordsAreTheSameStateOnlyByTheOneAliasAndTheClearingWord) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Apart from the pairs ST-UP/STUP and NSTS/empty, words match only when identical: a different
    // case, a trailing blank or an underscore makes another state. The alias is listed in both
    // orders because each row makes one call, with a first.
    const Case cases[] = {
        {"ST-UP", "STUP", true},
        {"STUP", "ST-UP", true},
        {"ST-UP", "ST-UP", true},
        {"PUSH", "PUSH", true},
        {"TAXIIN", "TAXIIN", true},
        {"NSTS", "", true},
        {"", "", true},
        {"PUSH", "TAXI", false},
        {"ST-UP", "PUSH", false},
        {"ST-UP", "", false},
        {"push", "PUSH", false},
        {"STUP ", "STUP", false},
        {"TAXI", "TAXIIN", false},
        {"ARR", "", false},
        {"ST_UP", "STUP", false},
        {"NSTS", "STUP", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(ravelin::SameGroundState(c.a, c.b), c.same);
    }
}

TEST(GroundState, EveryWordTheScratchPadTakesMeansAStateTheClientReports) {
    for (const std::string_view word : ravelin::kScratchPadGroundStates) {
        SCOPED_TRACE(std::string(word));
        // Stays true once one state matches, so a word passes if its meaning equals any entry of
        // kGroundStates.
        bool reported = false;
        for (const std::string_view state : ravelin::kGroundStates)
            reported = reported || ravelin::GroundStateMeaning(word) == state;
        EXPECT_TRUE(reported);
    }
    // A reported state must map to itself, so taking the meaning of a meaning changes nothing.
    for (const std::string_view state : ravelin::kGroundStates)
        EXPECT_EQ(ravelin::GroundStateMeaning(state), state);
}

// The status is the petition's text, another program's: the message shows an ordinary one as it
// is, and any other only as a short excerpt of printable ASCII.
TEST(GroundState, TheMismatchMessageShowsTheStatusOnlyAsAnExcerpt) {
    struct Case {
        const char* name;
        std::string status;
        std::string shown;
    };
    // Sixty characters pass whole; 5000 become the first 60 plus "...". Replacement is per byte:
    // the two bytes after TAX give two question marks, while the printable "[2J" after the escape
    // stays.
    const Case cases[] = {
        {"an ordinary status", "GRP/S/T4", "GRP/S/T4"},
        {"sixty characters", std::string(60, 'A'), std::string(60, 'A')},
        {"a long status", std::string(5000, 'A'), std::string(60, 'A') + "..."},
        {"control characters", "PU\nSH\x1B[2J\x7F", "PU?SH?[2J?"},
        {"bytes beyond ASCII", "TAX\xC3\x8D", "TAX??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = ravelin::GroundStateMismatchMessage(c.status.c_str(), "PUSH");
        EXPECT_EQ(message, "Scratchpad cambiado a " + c.shown + " pero GroundState actual es PUSH");
        // The longest message here has 117 characters: 54 of fixed text with PUSH, and 63 of
        // excerpt.
        EXPECT_LT(message.size(), 300u);
    }
}

}  // namespace
