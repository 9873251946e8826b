/*
 * Turns a controller callsign into an airport code and tests a flight plan's origin and
 * destination against the plug-in's own code, `icao`.
 */
#include "airport_filter.h"

#include "plugin/FilterIcaoPlugin.h"
#include "plugin/client_text.h"

namespace ravelin {

namespace {
// In ASCII, '\t' to '\r' spans exactly \t \n \v \f \r, so no locale is consulted.
bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
}  // namespace

// "LEMD_TWR" gives "LEMD"; "_TWR" or an empty callsign gives "".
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

std::string FilterIcaoPlugin::ExtractIcao(const std::string& callsign) {
    return ravelin::ExtractAirportCode(callsign);
}

bool FilterIcaoPlugin::MatchIcao(const EuroScopePlugIn::CFlightPlanData& flightPlanData) const {
    EuroScopePlugIn::CFlightPlanData data = flightPlanData;
    // The destination is asked of the host only when the origin does not match.
    return ravelin::MatchesAirportWith(icao, ravelin::ClientText(data.GetOrigin()),
                                       [&] { return ravelin::ClientText(data.GetDestination()); });
}
