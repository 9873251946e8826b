/*
 * Copies what the client's handles report into plain fields and strings that outlive the client's
 * buffers. ReadFlightPlanFields refills a record that the caller reuses, while
 * ReadControllerFields and the small readers return new values. Texts end up in UTF-8; the scratch
 * pad passes through the callback first, still in the client's code page.
 */
#include "plugin/client_values.h"

#include "base/client_text.h"

namespace ravelin {

using EuroScopePlugIn::CController;
using EuroScopePlugIn::CFlightPlan;
using EuroScopePlugIn::CFlightPlanControllerAssignedData;
using EuroScopePlugIn::CFlightPlanData;

// The record may still hold the previous flight, so a field skipped here would carry that flight's
// value over.
void ReadFlightPlanFields(const CFlightPlan& flightPlan, FlightPlanFields& fields,
                          const ScratchPadRead& scratchPadRead) {
    CFlightPlan plan = flightPlan;
    CFlightPlanData data = plan.GetFlightPlanData();
    CFlightPlanControllerAssignedData assigned = plan.GetControllerAssignedData();

    // The files take the texts in UTF-8; the message window takes the scratch pad as it came.
    AssignClientTextCopy(fields.scratchPad, assigned.GetScratchPadString());
    // Calling an empty std::function throws, hence the test. The callback must run before the next
    // line, which converts the same string in place.
    if (scratchPadRead) scratchPadRead(fields.scratchPad);
    ConvertClientTextToUtf8(fields.scratchPad);
    AssignClientTextUtf8(fields.callsign, plan.GetCallsign());
    AssignClientTextUtf8(fields.aircraftFPType, data.GetAircraftFPType());
    fields.aircraftType = data.GetAircraftType();
    fields.trueAirspeed = data.GetTrueAirspeed();
    AssignClientTextUtf8(fields.origin, data.GetOrigin());
    AssignClientTextUtf8(fields.estimatedDepartureTime, data.GetEstimatedDepartureTime());
    AssignClientTextUtf8(fields.destination, data.GetDestination());
    fields.finalAltitude = plan.GetFinalAltitude();
    AssignClientTextUtf8(fields.planType, data.GetPlanType());
    AssignClientTextUtf8(fields.route, data.GetRoute());
    AssignClientTextUtf8(fields.sidName, data.GetSidName());
    AssignClientTextUtf8(fields.squawk, assigned.GetSquawk());
    AssignClientTextUtf8(fields.departureRwy, data.GetDepartureRwy());
    fields.trackingControllerIsMe = plan.GetTrackingControllerIsMe();
    // A null ground state becomes an empty optional, distinct from an empty text. The optional is
    // filled only when it has no string yet, so that an existing string keeps its storage.
    if (const char* groundState = plan.GetGroundState()) {
        if (!fields.groundState) fields.groundState.emplace();
        AssignClientTextUtf8(*fields.groundState, groundState);
    } else {
        fields.groundState.reset();
    }
    fields.clearenceFlag = plan.GetClearenceFlag();
}

// The handles are small, and read through copies: the client's getters are its to declare.
ControllerFields ReadControllerFields(const CController& handle) {
    CController controller = handle;
    ControllerFields fields;
    fields.callsign = CallsignOf(controller);
    fields.positionId = PositionIdOf(controller);
    fields.rating = controller.GetRating();
    fields.facility = controller.GetFacility();
    fields.primaryFrequency = controller.GetPrimaryFrequency();
    return fields;
}

std::string CallsignOf(const CFlightPlan& flightPlan) {
    return ClientTextUtf8(CFlightPlan(flightPlan).GetCallsign());
}

std::string CallsignOf(const CController& controller) {
    return ClientTextUtf8(CController(controller).GetCallsign());
}

std::string OriginOf(const CFlightPlanData& data) {
    return ClientTextUtf8(CFlightPlanData(data).GetOrigin());
}

std::string DestinationOf(const CFlightPlanData& data) {
    return ClientTextUtf8(CFlightPlanData(data).GetDestination());
}

std::string PositionIdOf(const CController& controller) {
    return ClientTextUtf8(CController(controller).GetPositionId());
}

std::optional<std::string> OwnCallsignOf(const CController& me) {
    // Validity comes first, because CallsignOf expects a valid handle. An empty callsign is turned
    // into nullopt so that callers have one test for an unknown position.
    if (!me.IsValid()) return std::nullopt;
    std::string callsign = CallsignOf(me);
    if (callsign.empty()) return std::nullopt;
    return callsign;
}

}  // namespace ravelin
