// The airport of the own controller, and the one test of whether a flight belongs to it.
#pragma once

#include <string>
#include <string_view>

namespace ravelin {

// The callsign less its whitespace (space, \t \n \v \f \r), up to its first underscore.
std::string ExtractAirportCode(std::string_view callsign);

// The one test of whether a flight belongs to the airport: true when the origin, or else the
// destination, equals the airport code (whole text, case mattering). The destination is taken
// (takeDestination(), a text) only when the origin does not match.
template <class TakeDestination>
bool MatchesAirportWith(std::string_view icao, std::string_view origin,
                        TakeDestination&& takeDestination) {
    return origin == icao || std::string_view(takeDestination()) == icao;
}

inline bool MatchesAirport(std::string_view icao, std::string_view origin,
                           std::string_view destination) {
    return MatchesAirportWith(icao, origin, [destination] { return destination; });
}

}  // namespace ravelin
