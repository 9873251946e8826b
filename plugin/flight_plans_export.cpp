// The flight plans file's records from the client, and the flight plan callbacks.

#include "base/client_text.h"
#include "export/flight_plan_record.h"
#include "plugin/FilterIcaoPlugin.h"
#include "plugin/message_window.h"

#include <string>
#include <vector>

using EuroScopePlugIn::CFlightPlan;
using EuroScopePlugIn::CFlightPlanControllerAssignedData;
using EuroScopePlugIn::CFlightPlanData;

nlohmann::json FilterIcaoPlugin::CreateJsonFromES(const CFlightPlan& flightPlan) {
    ravelin::FlightPlanFields fields;
    std::string message;
    ReadFlightPlanFields(flightPlan, fields, message);
    return ravelin::MakeFlightPlanRecord(fields);
}

std::string FilterIcaoPlugin::CreateRecordTextFromES(const CFlightPlan& flightPlan) {
    // Straight into the text the file will hold: in a burst every record is written only once,
    // and building its object first cost more than the rest of the event.
    ravelin::FlightPlanFields fields;
    std::string message;
    ReadFlightPlanFields(flightPlan, fields, message);
    std::string text;
    text.reserve(1024);
    ravelin::AppendFlightPlanRecordText(text, fields);
    return text;
}

void FilterIcaoPlugin::ReadFlightPlanFields(const CFlightPlan& flightPlan,
                                            ravelin::FlightPlanFields& fields,
                                            std::string& message) {
    CFlightPlan plan = flightPlan;
    CFlightPlanData data = plan.GetFlightPlanData();
    CFlightPlanControllerAssignedData assigned = plan.GetControllerAssignedData();

    // Each text is copied as soon as the client returns it: its buffer is the client's and may be
    // reused by the next call. The files take the texts in UTF-8, the message window as they came.
    using ravelin::AssignClientTextUtf8;
    ravelin::AssignClientTextCopy(fields.scratchPad, assigned.GetScratchPadString());
    if (debugMessages) {
        ravelin::ScratchPadMessage(fields.scratchPad, message);
        ravelin::ShowMessage(*this, "DEBUG", "", message, ravelin::kNotice);
    }
    ravelin::ConvertClientTextToUtf8(fields.scratchPad);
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
    if (const char* groundState = plan.GetGroundState()) {
        if (!fields.groundState) fields.groundState.emplace();
        AssignClientTextUtf8(*fields.groundState, groundState);
    } else {
        fields.groundState.reset();
    }
    fields.clearenceFlag = plan.GetClearenceFlag();
}

void FilterIcaoPlugin::AppendMatchingFlightPlans(ravelin::FlightPlansText& plans) {
    // One set of fields and one message for all the records: their texts' storage is used again.
    ravelin::FlightPlanFields fields;
    std::string message;
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan)) {
        if (!MatchIcao(plan.GetFlightPlanData())) continue;
        ReadFlightPlanFields(plan, fields, message);
        // Straight into the text: building each record's object first cost more than the write.
        plans.AppendRecord(fields);
    }
}

void FilterIcaoPlugin::SaveAllMatchingFlightPlans() {
    if (!Publishes()) return;
    flightPlans.Rewrite(WholeSet());
}

void FilterIcaoPlugin::RemoveFlightPlanByCallsign(const std::string& callsign) {
    if (!Publishes()) return;
    flightPlans.Remove(callsign, WholeSet());
}

void FilterIcaoPlugin::UpdateFlightPlan(CFlightPlan& flightPlan) {
    // A quiet instance builds no record: the publisher's takeover writes the whole set.
    if (!Publishes()) return;
    const bool matches = MatchIcao(flightPlan.GetFlightPlanData());
    const std::string callsign = ravelin::ClientTextUtf8(flightPlan.GetCallsign());
    flightPlans.Update(
        callsign, matches, [&] { return CreateRecordTextFromES(flightPlan); }, WholeSet());
}

void FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(CFlightPlan FlightPlan) {
    RunContained([&] { UpdateFlightPlan(FlightPlan); });
}

void FilterIcaoPlugin::OnFlightPlanControllerAssignedDataUpdate(CFlightPlan FlightPlan, int) {
    // Whatever kind of assigned data changed, the record shows it all: it is rebuilt whole.
    FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(FlightPlan);
}

void FilterIcaoPlugin::OnFlightPlanDisconnect(CFlightPlan FlightPlan) {
    RunContained([&] {
        // The flight is already gone: only its callsign is read, and only from a valid handle (a
        // null one gives a text of the client's, never the flight's); the next timer call then
        // finds the record that the client no longer has a flight for. No airport test: a flight
        // of another airport has no record, and the removal is harmless.
        if (FlightPlan.IsValid())
            RemoveFlightPlanByCallsign(ravelin::ClientTextUtf8(FlightPlan.GetCallsign()));
        else
            flightPlans.RemoveUnnamed();
    });
}

std::vector<std::string> FilterIcaoPlugin::ClientCallsigns() const {
    std::vector<std::string> callsigns;
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan))
        callsigns.push_back(ravelin::ClientTextUtf8(plan.GetCallsign()));
    return callsigns;
}
