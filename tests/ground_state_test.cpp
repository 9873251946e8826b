// The ground-state words and which of them mean the same state.

#include "requests/ground_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks which pairs of ground-state words compare as the same state, and that each word for the
// scratch pad leads to a state in the list of reported ones.
TEST(GroundState, WordsAreTheSameStateOnlyByTheOneAliasAndTheClearingWord) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // The alias stands in both orders because the comparison must not depend on which side holds
    // it. The unequal rows differ by case, a trailing blank, a longer word or another separator,
    // so the match has to be exact.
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
        bool reported = false;
        for (const std::string_view state : ravelin::kGroundStates)
            reported = reported || ravelin::GroundStateMeaning(word) == state;
        EXPECT_TRUE(reported);
    }
    // A reported state must mean itself, so that taking the meaning twice gives the same as once.
    for (const std::string_view state : ravelin::kGroundStates)
        EXPECT_EQ(ravelin::GroundStateMeaning(state), state);
}

}  // namespace
