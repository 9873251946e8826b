// The actions that a petition asks for, performed through the client.

#include "base/client_text.h"
#include "plugin/FilterIcaoPlugin.h"
#include "plugin/InvisibleRadarScreen.h"
#include "plugin/message_window.h"
#include "requests/ground_state.h"
#include "requests/petition.h"

#include <cstring>
#include <exception>
#include <string>

using EuroScopePlugIn::CFlightPlan;
using nlohmann::json;

namespace {

// The client's own tag item and function that toggle a flight's cleared flag.
const int kClearedFlagItemCode = 58;
const int kToggleClearedFlagFunction = 27;

}  // namespace

bool FilterIcaoPlugin::SelectFlight(const std::string& callsign, CFlightPlan& flightPlan) {
    flightPlan = FlightPlanSelect(callsign.c_str());
    if (!flightPlan.IsValid()) return false;
    actedOn = flightPlan;
    return true;
}

bool FilterIcaoPlugin::StartClearedFlagFunction(const std::string& callsign, bool& clearedAfter) {
    clearedAfter = false;
    if (display->open == nullptr) return false;
    CFlightPlan flightPlan;
    if (!SelectFlight(callsign, flightPlan)) return false;
    SetASELAircraft(flightPlan);
    EuroScopePlugIn::CRadarScreen& screen = *display->open;
    screen.StartTagFunction(callsign.c_str(), nullptr, kClearedFlagItemCode, "", nullptr,
                            kToggleClearedFlagFunction, POINT{5, 5}, RECT{0, 0, 10, 10});
    clearedAfter = flightPlan.GetClearenceFlag();
    return true;
}

json FilterIcaoPlugin::ExecuteAction(const std::string& action, const json& parameters) {
    // Each action reads all its parameters before its first client call, so that a parameter that
    // fails leaves the client untouched.
    struct Action {
        const char* name;
        json (*perform)(FilterIcaoPlugin& plugIn, const json& parameters);
    };
    static const Action kActions[] = {
        {"assume",
         [](FilterIcaoPlugin& plugIn, const json& p) {
             const std::string callsign = ravelin::TextParameter(p, "callsign");
             return ravelin::ActionResult(callsign, plugIn.AssumeAircraft(callsign));
         }},
        {"release",
         [](FilterIcaoPlugin& plugIn, const json& p) {
             const std::string callsign =
                 ravelin::TrimBlanks(ravelin::TextParameter(p, "callsign"));
             return ravelin::ActionResult(callsign, plugIn.ReleaseAircraft(callsign));
         }},
        {"accept",
         [](FilterIcaoPlugin& plugIn, const json& p) {
             const std::string callsign = ravelin::TextParameter(p, "callsign");
             return ravelin::ActionResult(callsign, plugIn.AcceptHandoffForAircraft(callsign));
         }},
        {"handoff",
         [](FilterIcaoPlugin& plugIn, const json& p) {
             const std::string callsign = ravelin::TextParameter(p, "callsign");
             const std::string controller = ravelin::TextParameter(p, "controller");
             return ravelin::ActionResult(callsign, controller,
                                          plugIn.InitiateHandoffForAircraft(callsign, controller));
         }},
        {"set_cleared_flag",
         [](FilterIcaoPlugin& plugIn, const json& p) {
             const std::string callsign = ravelin::TextParameter(p, "callsign");
             // Success is that the toggle was started, not the flag it left: a flag toggled
             // off is a performed action too.
             bool clearedAfter = false;
             return ravelin::ActionResult(plugIn.StartClearedFlagFunction(callsign, clearedAfter));
         }},
        {"set_ground_status",
         [](FilterIcaoPlugin& plugIn, const json& p) {
             const std::string callsign = ravelin::TextParameter(p, "callsign");
             const std::string status = ravelin::TextParameter(p, "status");
             return ravelin::ActionResult(plugIn.SetGroundStatus(callsign, status.c_str()));
         }},
    };

    try {
        for (const Action& known : kActions)
            if (action == known.name) return known.perform(*this, parameters);
        return ravelin::UnrecognisedActionResult(action);
    } catch (const std::exception& e) {
        // Client calls already made stay made; the strip application learns what failed.
        return ravelin::FailedActionResult(action, e.what());
    }
}

bool FilterIcaoPlugin::AssumeAircraft(const std::string& callsign) {
    CFlightPlan flightPlan;
    if (!SelectFlight(callsign, flightPlan)) return false;
    return flightPlan.StartTracking();
}

bool FilterIcaoPlugin::ReleaseAircraft(const std::string& callsign) {
    CFlightPlan flightPlan;
    if (!SelectFlight(callsign, flightPlan)) return false;
    return flightPlan.EndTracking();
}

bool FilterIcaoPlugin::AcceptHandoffForAircraft(const std::string& callsign) {
    CFlightPlan flightPlan;
    if (!SelectFlight(callsign, flightPlan)) return false;
    // The client gives no answer: a found flight counts as accepted.
    flightPlan.AcceptHandoff();
    return true;
}

bool FilterIcaoPlugin::InitiateHandoffForAircraft(const std::string& callsign,
                                                  const std::string& controller) {
    CFlightPlan flightPlan;
    if (!SelectFlight(callsign, flightPlan)) return false;
    return flightPlan.InitiateHandoff(controller.c_str());
}

bool FilterIcaoPlugin::SetClearedFlag(const std::string& callsign) {
    bool clearedAfter = false;
    StartClearedFlagFunction(callsign, clearedAfter);
    return clearedAfter;
}

bool FilterIcaoPlugin::SetGroundStatus(const std::string& callsign, const char* status) {
    if (status == nullptr || *status == '\0') return false;
    CFlightPlan flightPlan;
    if (!SelectFlight(callsign, flightPlan)) return false;
    // The client takes a ground-state word written to the scratch pad up as the ground state, and
    // its answer says nothing about that: the ground state is read back instead.
    EuroScopePlugIn::CFlightPlanControllerAssignedData assigned =
        flightPlan.GetControllerAssignedData();
    const std::string scratchPadBefore = ravelin::ClientTextCopy(assigned.GetScratchPadString());
    assigned.SetScratchPadString(status);
    const std::string groundState = ravelin::ClientTextCopy(flightPlan.GetGroundState());
    // The scratch pad gets its text back (the stand is read from it), taken up or not; a text
    // that is itself a ground-state word would set that state again, and is left.
    if (!ravelin::SetsGroundState(scratchPadBefore))
        assigned.SetScratchPadString(scratchPadBefore.c_str());
    if (ravelin::SameGroundState(groundState, status)) return true;
    const std::string message = ravelin::GroundStateMismatchMessage(status, groundState.c_str());
    ravelin::ShowMessage(*this, "Ravelin", "Debug", message, ravelin::kShowHandler);
    return false;
}
