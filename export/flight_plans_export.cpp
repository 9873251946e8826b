// The flight plans file: the full rewrite, the removal, the append and the flight plan callbacks.

#include "exchange/exchange_file.h"
#include "exchange/exchange_text.h"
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

void FilterIcaoPlugin::SaveAllMatchingFlightPlans() {
    // The old content is never read: a full rewrite also repairs a file that no longer parses.
    // It stands for every change made before it, so none of those is written after it.
    flightPlansChanges.Clear();
    ravelin::FlightPlansText plans;
    for (CFlightPlan plan = FlightPlanSelectFirst(); plan.IsValid();
         plan = FlightPlanSelectNext(plan)) {
        if (!MatchIcao(plan.GetFlightPlanData())) continue;
        plans.Append(CreateJsonFromES(plan));
    }
    WriteFlightPlans(std::move(plans));
}

void FilterIcaoPlugin::RemoveFlightPlanByCallsign(const std::string& hostCallsign) {
    // The file holds the callsign as the writer wrote it, which is what finds its records.
    const std::string callsign = ravelin::AsReadBack(hostCallsign);
    if (KeptFlightPlanChange(Change::kRemoval, callsign, nullptr)) return;
    std::optional<std::string> text;
    if (writtenFlightPlans && !FlightPlansWrittenRecently(callsign)) {
        // Written even when nothing went, as below.
        if (ReplaceWrittenFlightPlans(
                [&] {
                    return writtenFlightPlans->Replacing(std::move(flightPlansReadStorage),
                                                         callsign, nullptr);
                },
                text))
            return;
    } else {
        if (ReadsAsWritten(text)) {
            // The first change of a burst: kept for the timer call.
            flightPlansChanges.Add(Change::kRemoval, callsign);
            return;
        }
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
    const std::optional<std::string> text = ReadFlightPlansFile();
    nlohmann::json document =
        ravelin::FlightPlansOrEmpty(ParseFlightPlans(text, flightPlansFilePath));
    nlohmann::json record = CreateJsonFromES(flightPlan);
    NamingFile(flightPlansFilePath,
               [&] { ravelin::AppendFlightPlan(document, std::move(record)); });
    WriteFlightPlans(document);
}

void FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(CFlightPlan FlightPlan) {
    Contained([&] {
        const bool matches = MatchIcao(FlightPlan.GetFlightPlanData());
        // The callsign as the file holds it, which is what finds the flight's record.
        const std::string callsign =
            ravelin::AsReadBack(ravelin::HostText(FlightPlan.GetCallsign()));
        const Change change = matches ? Change::kUpdate : Change::kLeaving;
        if (flightPlansOwed || !flightPlansChanges.Empty()) {
            KeptFlightPlanChange(change, callsign, matches ? &FlightPlan : nullptr);
            return;
        }
        // A flight without a record that is not of the airport changes nothing while the file
        // holds the text written.
        const bool changes = writtenFlightPlans && (matches || writtenFlightPlans->Holds(callsign));
        std::optional<std::string> text;
        if (changes && !FlightPlansWrittenRecently(callsign)) {
            // One read and one write: a reader never finds the flight missing between its
            // removal and the append of its fresh record.
            if (ReplaceWrittenFlightPlans(
                    [&] {
                        std::optional<nlohmann::json> record;
                        if (matches) record = CreateJsonFromES(FlightPlan);
                        return writtenFlightPlans->Replacing(std::move(flightPlansReadStorage),
                                                             callsign, record ? &*record : nullptr);
                    },
                    text))
                return;
        } else {
            if (ReadsAsWritten(text)) {
                // The first change of a burst: kept for the timer call.
                if (changes)
                    flightPlansChanges.Add(change, callsign,
                                           matches ? CreateRecordTextFromES(FlightPlan) : "");
                return;
            }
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

bool FilterIcaoPlugin::KeptFlightPlanChange(Change change, const std::string& callsign,
                                            const CFlightPlan* flightPlan) {
    // While changes wait for the next write, or a write is owed, the file is not read: the change
    // is made on the text that the file is to hold.
    if (!flightPlansOwed && flightPlansChanges.Empty()) return false;
    // Owed with no text to write: the full rewrite that is owed holds the change already.
    if (!writtenFlightPlans) return true;
    if (change == Change::kLeaving && !flightPlansChanges.Holds(*writtenFlightPlans, callsign))
        return true;
    if (change == Change::kUpdate && flightPlan == nullptr) return true;
    flightPlansChanges.Add(change, callsign,
                           change == Change::kUpdate ? CreateRecordTextFromES(*flightPlan) : "");
    // Events that come slower than the window are each written at once.
    if (!flightPlansOwed && !FlightPlansWrittenRecently(callsign)) WritePendingFlightPlans();
    return true;
}

bool FilterIcaoPlugin::FlightPlansWrittenRecently(const std::string& callsign) const {
    if (!lastFlightPlansWrite) return false;
    const ravelin::TimePoint now = ravelin::WallClockNow();
    if (callsign == actionCallsign && now < actionEffectsUntil) return false;
    const ravelin::TimePoint elapsed = now - *lastFlightPlansWrite;
    // A clock set back counts as long ago.
    return elapsed >= 0 && elapsed < kFlightPlansWriteWindow;
}

void FilterIcaoPlugin::WritePendingFlightPlans() {
    if (flightPlansOwed) {
        // After a write that did not go through, the file may hold anything: it is written whole,
        // from the text that it is to hold, or from the host's flights where there is none.
        if (!writtenFlightPlans) {
            SaveAllMatchingFlightPlans();
            return;
        }
        ravelin::FlightPlansText plans = writtenFlightPlans->With(flightPlansChanges);
        flightPlansChanges.Clear();
        WriteFlightPlans(std::move(plans));
        return;
    }
    if (flightPlansChanges.Empty()) return;
    ravelin::FlightPlansChanges changes = std::move(flightPlansChanges);
    flightPlansChanges.Clear();
    // As every write does, the kept text is compared with the file before it is used.
    std::optional<std::string> text;
    if (writtenFlightPlans) {
        ravelin::FlightPlansText plans = writtenFlightPlans->With(changes);
        if (plans.Text() != writtenFlightPlans->Text()) {
            if (ReplaceWrittenFlightPlans([&] { return std::move(plans); }, text)) return;
        } else {
            // The same bytes (a flight without a record left): the file holds them already,
            // unless another program changed it.
            if (ReadsAsWritten(text)) return;
        }
    } else {
        ReadsAsWritten(text);
    }
    // Changed by another program meanwhile: the changes are made on what it holds, as the events
    // would have found it.
    const std::optional<nlohmann::json> read = ParseFlightPlans(text, flightPlansFilePath);
    std::optional<ravelin::FlightPlansText> plans =
        NamingFile(flightPlansFilePath, [&] { return changes.Over(read); });
    if (plans) WriteFlightPlans(std::move(*plans));
}

void FilterIcaoPlugin::WriteEffectsAtOnce(const std::string& callsign) {
    actionCallsign = ravelin::AsReadBack(callsign);
    actionEffectsUntil = ravelin::WallClockNow() + kFlightPlansWriteWindow;
}

void FilterIcaoPlugin::WithdrawFlightPlans() {
    // Nothing that waits is written after this, and nothing failed is made good.
    ravelin::RemoveExchangeFile(flightPlansFilePath);
    flightPlansChanges.Clear();
    writtenFlightPlans.reset();
    flightPlansOwed = false;
    lastFlightPlansWrite.reset();
}

std::optional<std::string> FilterIcaoPlugin::ReadFlightPlansFile() {
    std::string text = std::move(flightPlansReadStorage);
    if (!ravelin::Files().ReadInto(flightPlansFilePath, text)) return std::nullopt;
    return text;
}

void FilterIcaoPlugin::KeepFlightPlans(ravelin::FlightPlansText plans) {
    // The storage of the text replaced takes the next read: an update then allocates nothing of
    // the file's size.
    if (writtenFlightPlans) flightPlansReadStorage = writtenFlightPlans->TakeStorage();
    // Not much more than the file needs: what is kept stays within a few times the file.
    const std::size_t needed = plans.Text().size() + plans.Text().size() / 4;
    if (flightPlansReadStorage.capacity() > needed) std::string().swap(flightPlansReadStorage);
    writtenFlightPlans = std::move(plans);
}

bool FilterIcaoPlugin::ReadsAsWritten(std::optional<std::string>& found) {
    found = ReadFlightPlansFile();
    // The bytes on disk against the bytes written (line breaks included): the text is kept as the
    // file holds it.
    if (!found || !writtenFlightPlans || *found != writtenFlightPlans->Text()) return false;
    // Nothing to parse: the read's storage takes the next one.
    flightPlansReadStorage = std::move(*found);
    found.reset();
    return true;
}

bool FilterIcaoPlugin::ReplaceWrittenFlightPlans(
    const std::function<ravelin::FlightPlansText()>& make, std::optional<std::string>& found) {
    std::optional<ravelin::FlightPlansText> plans;
    std::string other;
    ravelin::FileSystem::Replacement replacement{};
    try {
        replacement = ravelin::ReplaceExchangeTextIfUnchanged(
            flightPlansFilePath, writtenFlightPlans->Text(),
            [&] {
                plans = make();
                return ravelin::FileSystem::ReplacementText{&plans->Text(), plans->Unchanged()};
            },
            other);
    } catch (const ravelin::ExchangeFileError&) {
        // Made, then not written whole: owed, as after any failed write.
        if (plans) {
            KeepFlightPlans(std::move(*plans));
            flightPlansOwed = true;
        }
        throw;
    }
    switch (replacement) {
        case ravelin::FileSystem::Replacement::kWritten:
            KeepFlightPlans(std::move(*plans));
            flightPlansOwed = false;
            lastFlightPlansWrite = ravelin::WallClockNow();
            return true;
        case ravelin::FileSystem::Replacement::kChanged:
            found = std::move(other);
            return false;
        case ravelin::FileSystem::Replacement::kNotTried:
            break;
    }
    // Read, compared and written as two steps: the file does not open for both at once (it is
    // missing, read-only, or held by a program that lets others only read it).
    if (!ReadsAsWritten(found)) return false;
    WriteFlightPlans(make());
    return true;
}

void FilterIcaoPlugin::WriteFlightPlans(const nlohmann::json& document) {
    std::optional<ravelin::FlightPlansText> plans = ravelin::FlightPlansText::Of(document);
    if (plans) {
        WriteFlightPlans(std::move(*plans));
        return;
    }
    // Not a set of records that a later event could change without parsing: nothing is kept.
    writtenFlightPlans.reset();
    bool written = false;
    try {
        written = ravelin::WriteExchangeFile(flightPlansFilePath, document);
    } catch (const ravelin::ExchangeFileError&) {
        flightPlansOwed = true;
        throw;
    }
    flightPlansOwed = !written;
    if (written) lastFlightPlansWrite = ravelin::WallClockNow();
}

void FilterIcaoPlugin::WriteFlightPlans(ravelin::FlightPlansText plans) {
    // After a write that did not open or failed part-way the file holds the text before it, a
    // part of the new one, or nothing: the text is kept as the one to write whole, at the next
    // timer call (not at every event while the file keeps refusing).
    bool written = false;
    try {
        written = ravelin::WriteExchangeText(flightPlansFilePath, plans.Text());
    } catch (const ravelin::ExchangeFileError&) {
        KeepFlightPlans(std::move(plans));
        flightPlansOwed = true;
        throw;
    }
    KeepFlightPlans(std::move(plans));
    flightPlansOwed = !written;
    if (written) lastFlightPlansWrite = ravelin::WallClockNow();
}
