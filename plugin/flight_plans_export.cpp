// The flight plans file's records from the client, and the flight plan callbacks.

#include "export/flight_plan_record.h"
#include "plugin/FilterIcaoPlugin.h"
#include "plugin/client_values.h"
#include "plugin/message_window.h"

#include <string>
#include <vector>

using EuroScopePlugIn::CFlightPlan;

nlohmann::json FilterIcaoPlugin::CreateJsonFromES(const CFlightPlan& flightPlan) {
    ravelin::FlightPlanFields fields;
    std::string message;
    ravelin::ReadFlightPlanFields(flightPlan, fields, RecordMessage(message));
    return ravelin::MakeFlightPlanRecord(fields);
}

std::string FilterIcaoPlugin::CreateRecordTextFromES(const CFlightPlan& flightPlan) {
    // Straight into the text the file will hold: in a burst every record is written only once,
    // and building its object first cost more than the rest of the event.
    ravelin::FlightPlanFields fields;
    std::string message;
    ravelin::ReadFlightPlanFields(flightPlan, fields, RecordMessage(message));
    std::string text;
    text.reserve(1024);
    ravelin::AppendFlightPlanRecordText(text, fields);
    return text;
}

ravelin::ScratchPadRead FilterIcaoPlugin::RecordMessage(std::string& message) {
    // Made in `message`, whose storage serves every record of a burst.
    if (!debugMessages) return {};
    return [this, &message](const std::string& scratchPad) {
        ravelin::ScratchPadMessage(scratchPad, message);
        ravelin::ShowMessage(*this, "DEBUG", "", message, ravelin::kNotice);
    };
}

void FilterIcaoPlugin::AppendMatchingFlightPlans(ravelin::FlightPlansText& plans) {
    // One set of fields and one message for all the records: their texts' storage is used again.
    ravelin::FlightPlanFields fields;
    std::string message;
    const ravelin::ScratchPadRead recordMessage = RecordMessage(message);
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan)) {
        if (!MatchIcao(plan.GetFlightPlanData())) continue;
        ravelin::ReadFlightPlanFields(plan, fields, recordMessage);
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
    const std::string callsign = ravelin::CallsignOf(flightPlan);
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
            RemoveFlightPlanByCallsign(ravelin::CallsignOf(FlightPlan));
        else
            flightPlans.RemoveUnnamed();
    });
}

std::vector<std::string> FilterIcaoPlugin::ClientCallsigns() const {
    std::vector<std::string> callsigns;
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan))
        callsigns.push_back(ravelin::CallsignOf(plan));
    return callsigns;
}
