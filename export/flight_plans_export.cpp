// The flight plans file: the full rewrite, the removal, the append and the flight plan callbacks.

#include "exchange/exchange_file.h"
#include "export/flight_plan_record.h"
#include "export/flight_plans_document.h"
#include "plugin/FilterIcaoPlugin.h"
#include "plugin/host_text.h"

#include <optional>
#include <utility>

using EuroScopePlugIn::CFlightPlan;
using EuroScopePlugIn::CFlightPlanControllerAssignedData;
using EuroScopePlugIn::CFlightPlanData;

namespace {

// A document that is not what the file should hold fails with the library's type error; the
// failure names the file, so that the user knows which one to look at.
template <class Body>
auto NamingFile(const std::string& path, Body&& body) -> decltype(body()) {
    try {
        return body();
    } catch (const nlohmann::json::exception& e) {
        throw ravelin::ExchangeFileError(path, e.what());
    }
}

// The document of the file's text as read (nullopt: the file did not open).
std::optional<nlohmann::json> ParseFlightPlans(const std::optional<std::string>& text,
                                               const std::string& path) {
    if (!text) return std::nullopt;
    return ravelin::ParseExchangeText(*text, path);
}

}  // namespace

nlohmann::json FilterIcaoPlugin::CreateJsonFromES(const CFlightPlan& flightPlan) {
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
    return ravelin::MakeFlightPlanRecord(fields);
}

void FilterIcaoPlugin::SaveAllMatchingFlightPlans() {
    WriteAllMatchingFlightPlans(nullptr);
}

void FilterIcaoPlugin::WriteAllMatchingFlightPlans(const std::string* leaving) {
    // The old content is never read: a full rewrite also repairs a file that no longer parses.
    const unsigned long long failedBefore = ravelin::FailedWrites(flightPlansFilePath);
    ravelin::FlightPlansText plans;
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan)) {
        if (!MatchIcao(plan.GetFlightPlanData())) continue;
        if (leaving && ravelin::AsReadBack(ravelin::HostText(plan.GetCallsign())) == *leaving)
            continue;
        plans.Append(CreateJsonFromES(plan));
    }
    WriteFlightPlans(std::move(plans));
    // Written whole: whatever failed before is made good.
    if (ravelin::FailedWrites(flightPlansFilePath) == failedBefore)
        flightPlansWritesMadeGood = failedBefore;
}

bool FilterIcaoPlugin::RestoredFlightPlans(const std::string* leaving) {
    // After a write that did not go through, the file holds what it held before, a part of the
    // new text, or nothing, and a change made on that would publish it: the file is written
    // whole instead, from the host's flights (less the one that is leaving), until a whole write
    // goes through.
    if (ravelin::FailedWrites(flightPlansFilePath) == flightPlansWritesMadeGood) return false;
    WriteAllMatchingFlightPlans(leaving);
    return true;
}

void FilterIcaoPlugin::RemoveFlightPlanByCallsign(const std::string& hostCallsign) {
    // The file holds the callsign as the writer wrote it, which is what finds its records.
    const std::string callsign = ravelin::AsReadBack(hostCallsign);
    if (RestoredFlightPlans(&callsign)) return;
    std::optional<std::string> text = ravelin::Files().ReadText(flightPlansFilePath);
    if (HoldsWrittenFlightPlans(text)) {
        // Written even when nothing went, as below.
        WriteFlightPlans(writtenFlightPlans->Replacing(std::move(*text), callsign, nullptr));
        return;
    }
    const nlohmann::json document =
        ravelin::FlightPlansOrEmpty(ParseFlightPlans(text, flightPlansFilePath));
    ravelin::FlightPlansRemoval removal = NamingFile(
        flightPlansFilePath, [&] { return ravelin::RemoveFlightPlans(document, callsign); });
    // Written even when nothing went: a missing file so comes back as the empty set.
    WriteFlightPlans(removal.kept);
}

void FilterIcaoPlugin::AppendFlightPlanToJson(const CFlightPlan& flightPlan) {
    // The update appends in the same write as its removal; this stays for a lone append.
    const std::optional<std::string> text = ravelin::Files().ReadText(flightPlansFilePath);
    nlohmann::json document =
        ravelin::FlightPlansOrEmpty(ParseFlightPlans(text, flightPlansFilePath));
    nlohmann::json record = CreateJsonFromES(flightPlan);
    NamingFile(flightPlansFilePath,
               [&] { ravelin::AppendFlightPlan(document, std::move(record)); });
    WriteFlightPlans(document);
}

void FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(CFlightPlan FlightPlan) {
    Contained([&] {
        if (RestoredFlightPlans(nullptr)) return;
        const bool matches = MatchIcao(FlightPlan.GetFlightPlanData());
        // The callsign as the file holds it, which is what finds the flight's record.
        const std::string callsign =
            ravelin::AsReadBack(ravelin::HostText(FlightPlan.GetCallsign()));
        // One read and one write: a reader never finds the flight missing between its removal and
        // the append of its fresh record.
        std::optional<std::string> text = ravelin::Files().ReadText(flightPlansFilePath);
        if (HoldsWrittenFlightPlans(text)) {
            if (!matches && !writtenFlightPlans->Holds(callsign)) return;
            std::optional<nlohmann::json> record;
            if (matches) record = CreateJsonFromES(FlightPlan);
            WriteFlightPlans(writtenFlightPlans->Replacing(std::move(*text), callsign,
                                                           record ? &*record : nullptr));
            return;
        }
        const std::optional<nlohmann::json> read = ParseFlightPlans(text, flightPlansFilePath);
        std::optional<nlohmann::json> updated = NamingFile(flightPlansFilePath, [&] {
            return ravelin::UpdateFlightPlans(read, callsign, matches,
                                              [&] { return CreateJsonFromES(FlightPlan); });
        });
        if (updated) WriteFlightPlans(*updated);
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

bool FilterIcaoPlugin::HoldsWrittenFlightPlans(const std::optional<std::string>& text) const {
    // The text as ReadText gives it back: on Windows the file has CR LF where the text written had
    // LF, and a text-mode read turns them back. The written text holds no other byte that a
    // text-mode read changes (control characters, Ctrl-Z among them, are escaped), so the
    // comparison holds there too.
    return text && writtenFlightPlans && *text == writtenFlightPlans->Text();
}

void FilterIcaoPlugin::WriteFlightPlans(const nlohmann::json& document) {
    std::optional<ravelin::FlightPlansText> plans = ravelin::FlightPlansText::Of(document);
    if (plans) {
        WriteFlightPlans(std::move(*plans));
        return;
    }
    // Not a set of records that a later event could change without parsing: nothing is kept.
    writtenFlightPlans.reset();
    ravelin::WriteExchangeFile(flightPlansFilePath, document);
}

void FilterIcaoPlugin::WriteFlightPlans(ravelin::FlightPlansText plans) {
    // Kept only once written. After a write that did not open or failed part-way the file holds
    // the text before it or a part of the new one; the next event compares it with the text of
    // the last write that went through, and parses it unless it is that.
    if (ravelin::WriteExchangeText(flightPlansFilePath, plans.Text()))
        writtenFlightPlans = std::move(plans);
}
