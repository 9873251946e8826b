// The airport code of a callsign, and whether a flight belongs to it.

#include "filter/airport_filter.h"
#include "FilterIcaoPlugin.h"

#include <gtest/gtest.h>

namespace {

// Whitespace goes from anywhere in the callsign, not just its ends, so " LE MD_TWR " gives "LEMD";
// letter case and length are left alone.
TEST(ExtractIcao, TakesTheCallsignLessWhitespaceUpToTheFirstUnderscore) {
    struct Case {
        std::string callsign;
        std::string code;
    };
    // "_OBS" has nothing before its first underscore and so yields an empty code, as the empty
    // callsign does.
    const Case cases[] = {
        {"LEMD_TWR", "LEMD"},
        {"LEMD_W_APP", "LEMD"},
        {"EGLL", "EGLL"},
        {" LE MD_TWR ", "LEMD"},
        {"L\tE\nM\vD\f\r_TWR", "LEMD"},
        {"_OBS", ""},
        {"", ""},
        {"lemd_twr", "lemd"},
        {"LE\xC3\x91O_TWR", "LE\xC3\x91O"},  // bytes above 0x7F stay
        {"AB CD", "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callsign);
        EXPECT_EQ(FilterIcaoPlugin::ExtractIcao(c.callsign), c.code);
    }
}

TEST(MatchesAirport, OriginOrDestinationWholeTextCaseMattering) {
    struct Case {
        const char* icao;
        const char* origin;
        const char* destination;
        bool match;
    };
    // An empty code is no wildcard: it matches only an empty origin or destination. Nothing is
    // trimmed here, so "LEMD " differs from "LEMD".
    const Case cases[] = {
        {"LEMD", "LEMD", "LEBL", true},   {"LEMD", "LEBL", "LEMD", true},
        {"LEMD", "LEMDX", "LEBL", false}, {"LEMD", "lemd", "LEBL", false},
        {"lemd", "LEMD", "LEMD", false},  {"LEMD", "LEMD ", "LEBL", false},
        {"", "", "LEBL", true},           {"", "LEBL", "", true},
        {"", "LEBL", "LEMD", false},
    };
    for (const Case& c : cases) {
        // The first operand must be a std::string, because + cannot join two C strings.
        SCOPED_TRACE(std::string(c.icao) + " " + c.origin + " " + c.destination);
        EXPECT_EQ(ravelin::MatchesAirport(c.icao, c.origin, c.destination), c.match);
    }
}

}  // namespace
