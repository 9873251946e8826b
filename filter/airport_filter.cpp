/*
 * Builds the code in one pass over the callsign: " LE MD_TWR" gives "LEMD", and "_TWR" an empty
 * text.
 */
#include "airport_filter.h"

namespace ravelin {

namespace {
bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
}  // namespace

std::string ExtractAirportCode(std::string_view callsign) {
    std::string code;
    for (char c : callsign) {
        if (IsCSpace(c)) continue;
        if (c == '_') break;
        code += c;
    }
    return code;
}

}  // namespace ravelin
