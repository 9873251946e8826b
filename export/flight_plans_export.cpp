// The flight plans file's records from the host, and the flight plan callbacks.

#include "export/flight_plan_record.h"
#include "plugin/FilterIcaoPlugin.h"
#include "plugin/host_text.h"

#include <string>

using EuroScopePlugIn::CFlightPlan;
using EuroScopePlugIn::CFlightPlanControllerAssignedData;
using EuroScopePlugIn::CFlightPlanData;

nlohmann::json FilterIcaoPlugin::CreateJsonFromES(const CFlightPlan& flightPlan) {
    return ravelin::MakeFlightPlanRecord(FlightPlanFieldsOf(flightPlan));
}

std::string FilterIcaoPlugin::CreateRecordTextFromES(const CFlightPlan& flightPlan) {
    // Straight into the text the file will hold: in a burst every record is written only once,
    // and building its object first cost more than the rest of the event.
    std::string text;
    text.reserve(1024);
    ravelin::AppendFlightPlanRecordText(text, FlightPlanFieldsOf(flightPlan));
    return text;
}

ravelin::FlightPlanFields FilterIcaoPlugin::FlightPlanFieldsOf(const CFlightPlan& flightPlan) {
    CFlightPlan plan = flightPlan;
    CFlightPlanData data = plan.GetFlightPlanData();
    CFlightPlanControllerAssignedData assigned = plan.GetControllerAssignedData();

    // Each text is copied as soon as the host returns it: its buffer is the host's and may be
    // reused by the next call.
    ravelin::FlightPlanFields fields;
    fields.scratchPad = ravelin::HostText(assigned.GetScratchPadString());
    const std::string message = ravelin::ScratchPadMessage(fields.scratchPad);
    DisplayUserMessage("DEBUG", "", message.c_str(), true, true, false, false, false);
    fields.callsign = ravelin::HostText(plan.GetCallsign());
    fields.aircraftFPType = ravelin::HostText(data.GetAircraftFPType());
    fields.aircraftType = data.GetAircraftType();
    fields.trueAirspeed = data.GetTrueAirspeed();
    fields.origin = ravelin::HostText(data.GetOrigin());
    fields.estimatedDepartureTime = ravelin::HostText(data.GetEstimatedDepartureTime());
    fields.destination = ravelin::HostText(data.GetDestination());
    fields.finalAltitude = plan.GetFinalAltitude();
    fields.planType = ravelin::HostText(data.GetPlanType());
    fields.route = ravelin::HostText(data.GetRoute());
    fields.sidName = ravelin::HostText(data.GetSidName());
    fields.squawk = ravelin::HostText(assigned.GetSquawk());
    fields.departureRwy = ravelin::HostText(data.GetDepartureRwy());
    fields.trackingControllerIsMe = plan.GetTrackingControllerIsMe();
    if (const char* groundState = plan.GetGroundState()) fields.groundState = groundState;
    fields.clearenceFlag = plan.GetClearenceFlag();
    return fields;
}

ravelin::FlightPlansText FilterIcaoPlugin::MatchingFlightPlans() {
    ravelin::FlightPlansText plans;
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan)) {
        if (!MatchIcao(plan.GetFlightPlanData())) continue;
        plans.Append(CreateJsonFromES(plan));
    }
    return plans;
}

void FilterIcaoPlugin::SaveAllMatchingFlightPlans() {
    flightPlans.Rewrite(WholeSet());
}

void FilterIcaoPlugin::RemoveFlightPlanByCallsign(const std::string& callsign) {
    flightPlans.Remove(callsign);
}

void FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(CFlightPlan FlightPlan) {
    Contained([&] {
        const bool matches = MatchIcao(FlightPlan.GetFlightPlanData());
        const std::string callsign = ravelin::HostText(FlightPlan.GetCallsign());
        flightPlans.Update(callsign, matches,
                           {[&] { return CreateJsonFromES(FlightPlan); },
                            [&] { return CreateRecordTextFromES(FlightPlan); }});
    });
}

void FilterIcaoPlugin::OnFlightPlanControllerAssignedDataUpdate(CFlightPlan FlightPlan, int) {
    // Whatever kind of assigned data changed, the record shows it all: it is rebuilt whole.
    FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(FlightPlan);
}

void FilterIcaoPlugin::OnFlightPlanDisconnect(CFlightPlan FlightPlan) {
    Contained([&] {
        // No airport test: a flight of another airport has no record, and the removal is harmless.
        RemoveFlightPlanByCallsign(ravelin::HostText(FlightPlan.GetCallsign()));
    });
}
