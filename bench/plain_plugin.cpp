/*
 * Mirrors the flight plans that concern one airport into a JSON file, driven by EuroScope's
 * callbacks. Construction fixes the airport code and the file's path and writes a full list; after
 * that a data update replaces one aircraft's record and a disconnect drops it. No list is kept in
 * memory between callbacks, so the file itself carries the state and the callsign is the key to
 * it.
 */
#include "plain_plugin.h"

#include "base/client_text.h"
#include "exchange/exchange_file.h"
#include "exchange/exchange_paths.h"
#include "filter/airport_filter.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <regex>

using EuroScopePlugIn::CFlightPlan;
using EuroScopePlugIn::CFlightPlanControllerAssignedData;
using EuroScopePlugIn::CFlightPlanData;

namespace ravelin::bench {

namespace {
// Owned here: PlainPlugInInit creates it and PlainPlugInExit deletes it, while the host only
// receives a copy of the pointer.
PlainPlugIn* g_instance = nullptr;

// When the reader gives nothing, callers start from an empty list, so the next write creates the
// file's content anew.
nlohmann::json ReadOrEmpty(const std::string& path) {
    std::optional<nlohmann::json> read = ravelin::ReadExchangeFile(path);
    return read ? std::move(*read) : nlohmann::json::array();
}
}  // namespace

PlainPlugIn::PlainPlugIn()
    : CPlugIn(EuroScopePlugIn::COMPATIBILITY_CODE, "Plain", "1.0", "bench", "bench") {
    EuroScopePlugIn::CController me = ControllerMyself();
    // The code is taken once, from the callsign at construction; without a valid controller it
    // stays empty, and MatchIcao then compares with that.
    if (me.IsValid()) icao = ravelin::ExtractAirportCode(ravelin::ClientTextCopy(me.GetCallsign()));
    flightPlansFilePath = ravelin::ExchangePath(ravelin::ExchangeDirectoryFromEnvironment(),
                                                ravelin::kFlightPlansFileName);
    // Must come last: the scan filters by icao and writes to flightPlansFilePath, both set above.
    SaveAllMatchingFlightPlans();
}

bool PlainPlugIn::MatchIcao(CFlightPlanData data) const {
    const std::string origin = ravelin::ClientTextCopy(data.GetOrigin());
    const std::string destination = ravelin::ClientTextCopy(data.GetDestination());
    return ravelin::MatchesAirport(icao, origin, destination);
}

nlohmann::json PlainPlugIn::CreateJsonFromES(const CFlightPlan& flightPlan) {
    CFlightPlan plan = flightPlan;
    CFlightPlanData data = plan.GetFlightPlanData();
    CFlightPlanControllerAssignedData assigned = plan.GetControllerAssignedData();
    const std::string scratchPad = ravelin::ClientTextCopy(assigned.GetScratchPadString());

    // The search finds the group anywhere in the scratch pad and in either case, and the capture
    // ends at the first character that is not a letter or digit: "x grp/s/B24/y" gives "B24".
    // Without a match the stand stays empty.
    const std::regex pattern("GRP/S/([A-Z0-9]+)", std::regex::ECMAScript | std::regex::icase);
    std::string stand;
    const std::string message = "ScratchPad: " + scratchPad;
    DisplayUserMessage("DEBUG", "", message.c_str(), true, true, false, false, false);
    std::smatch found;
    if (std::regex_search(scratchPad, found, pattern)) stand = found[1].str();

    nlohmann::json record;
    record["callsign"] = ravelin::ClientTextCopy(plan.GetCallsign());
    record["aircraftType"] = ravelin::ClientTextCopy(data.GetAircraftFPType());
    // The type is a single character; building a string of length one stores it as text, where the
    // bare char would be stored as a number.
    record["turbType"] = std::string(1, data.GetAircraftType());
    record["speed"] = data.GetTrueAirspeed();
    record["departure"] = ravelin::ClientTextCopy(data.GetOrigin());
    // Stored as a number, so leading zeros go: "0930" becomes 930, and a text without digits
    // becomes 0.
    record["eobt"] = std::atoi(ravelin::ClientTextCopy(data.GetEstimatedDepartureTime()).c_str());
    record["arrival"] = ravelin::ClientTextCopy(data.GetDestination());
    record["cruiseLevel"] = std::to_string(plan.GetFinalAltitude());
    record["flightRules"] = ravelin::ClientTextCopy(data.GetPlanType());
    record["flightRoute"] = ravelin::ClientTextCopy(data.GetRoute());
    record["sid"] = ravelin::ClientTextCopy(data.GetSidName());
    record["stand"] = stand;
    record["sqk"] = ravelin::ClientTextCopy(assigned.GetSquawk());
    record["horaPm"] = 0;
    record["horaRodaje"] = 0;
    record["horaDespegue"] = 0;
    record["ctot"] = 0;
    record["pistaSalida"] = ravelin::ClientTextCopy(data.GetDepartureRwy());
    record["assumed"] = plan.GetTrackingControllerIsMe();
    const char* groundState = plan.GetGroundState();
    // A null pointer cannot be turned into a JSON string, so it is replaced by an empty text.
    record["groundState"] = groundState != nullptr ? groundState : "";
    record["clearedFlag"] = plan.GetClearenceFlag();
    return record;
}

// Overwrites whatever the file held; with no matching plan it writes an empty list.
void PlainPlugIn::SaveAllMatchingFlightPlans() {
    nlohmann::json plans = nlohmann::json::array();
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan)) {
        if (MatchIcao(plan.GetFlightPlanData())) plans.push_back(CreateJsonFromES(plan));
    }
    ravelin::WriteExchangeFile(flightPlansFilePath, plans);
}

// Drops every record with this callsign, duplicates included, and writes the file back even when
// none matched.
void PlainPlugIn::RemoveFlightPlanByCallsign(const std::string& callsign) {
    const nlohmann::json document = ReadOrEmpty(flightPlansFilePath);
    nlohmann::json kept = nlohmann::json::array();
    for (const nlohmann::json& record : document) {
        if (record.value("callsign", std::string()) != callsign) kept.push_back(record);
    }
    ravelin::WriteExchangeFile(flightPlansFilePath, kept);
}

// Does not look for an earlier record of the same callsign; the caller has to remove it first.
void PlainPlugIn::AppendFlightPlanToJson(const CFlightPlan& flightPlan) {
    nlohmann::json document = ReadOrEmpty(flightPlansFilePath);
    document.push_back(CreateJsonFromES(flightPlan));
    ravelin::WriteExchangeFile(flightPlansFilePath, document);
}

void PlainPlugIn::OnFlightPlanFlightPlanDataUpdate(CFlightPlan FlightPlan) {
    if (!MatchIcao(FlightPlan.GetFlightPlanData())) return;
    // Removing before appending keeps one record per callsign and moves it to the end: A, B, C
    // becomes B, C, A after an update of A.
    RemoveFlightPlanByCallsign(ravelin::ClientTextCopy(FlightPlan.GetCallsign()));
    AppendFlightPlanToJson(FlightPlan);
}

// The squawk and the stand come from the assigned data, so the whole record is rebuilt whichever
// item changed.
void PlainPlugIn::OnFlightPlanControllerAssignedDataUpdate(CFlightPlan FlightPlan, int) {
    OnFlightPlanFlightPlanDataUpdate(FlightPlan);
}

void PlainPlugIn::OnFlightPlanDisconnect(CFlightPlan FlightPlan) {
    RemoveFlightPlanByCallsign(ravelin::ClientTextCopy(FlightPlan.GetCallsign()));
}

void PlainPlugInInit(EuroScopePlugIn::CPlugIn** instance) {
    g_instance = new PlainPlugIn();
    *instance = g_instance;
}

void PlainPlugInExit() {
    delete g_instance;
    // Cleared so that a repeated exit deletes a null pointer, which does nothing.
    g_instance = nullptr;
}

}  // namespace ravelin::bench
