// FilterIcaoPlugin: the one object of the plug-in. It holds all state and is the thin place where
// the host's handles and the exchange files meet the plain rules of filter/, export/ and requests/.
//
// Every callback contains its failures at its edge (boundary.h); inside, a failure ends the
// operation that raised it.
#pragma once

#include "boundary.h"
#include "export/flight_plan_record.h"
#include "export/flight_plans_text.h"
#include "host_interface.h"
#include "wall_clock.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

class InvisibleRadarScreen;

class FilterIcaoPlugin : public EuroScopePlugIn::CPlugIn {
public:
    FilterIcaoPlugin();
    ~FilterIcaoPlugin() override;
    FilterIcaoPlugin(const FilterIcaoPlugin&) = delete;
    FilterIcaoPlugin& operator=(const FilterIcaoPlugin&) = delete;

    // --- Host callbacks ------------------------------------------------------------------------
    void OnControllerPositionUpdate(EuroScopePlugIn::CController Controller) override;
    void OnControllerDisconnect(EuroScopePlugIn::CController Controller) override;
    void OnFlightPlanDisconnect(EuroScopePlugIn::CFlightPlan FlightPlan) override;
    void OnFlightPlanFlightPlanDataUpdate(EuroScopePlugIn::CFlightPlan FlightPlan) override;
    void OnFlightPlanControllerAssignedDataUpdate(EuroScopePlugIn::CFlightPlan FlightPlan,
                                                  int DataType) override;
    EuroScopePlugIn::CRadarScreen* OnRadarScreenCreated(const char* sDisplayName,
                                                        bool NeedRadarContent, bool GeoReferenced,
                                                        bool CanBeSaved,
                                                        bool CanBeCreated) override;
    void OnTimer(int Counter) override;

    // --- Airport ---------------------------------------------------------------------------------
    static std::string ExtractIcao(const std::string& callsign);

    // --- Published files -------------------------------------------------------------------------
    void SaveControllerInfo();
    void SaveControllersList();
    void SaveAllMatchingFlightPlans();

    // --- Petitions and actions -------------------------------------------------------------------
    void ProcessPetitionFile();
    nlohmann::json ExecuteAction(const std::string& action, const nlohmann::json& parameters);
    bool AssumeAircraft(const std::string& callsign);
    bool ReleaseAircraft(const std::string& callsign);
    bool AcceptHandoffForAircraft(const std::string& callsign);
    bool InitiateHandoffForAircraft(const std::string& callsign, const std::string& controller);
    bool SetClearedFlag(const std::string& callsign);
    bool SetGroundStatus(const std::string& callsign, const char* status);

    // --- Read-only views of the state, for the simulator and tests -------------------------------
    const std::string& Icao() const { return icao; }
    const std::string& MyCallsign() const { return myCallsign; }
    const std::string& FlightPlansFilePath() const { return flightPlansFilePath; }
    const std::string& ControllerFilePath() const { return controllerFilePath; }
    const std::string& ControllersListFilePath() const { return controllersListFilePath; }
    const std::string& PetitionFilePath() const { return petitionFilePath; }
    const InvisibleRadarScreen* RadarScreen() const { return radarScreen; }
    // Whether changes of the flight plans file wait in memory for its next write.
    bool FlightPlansPending() const { return flightPlansOwed || !flightPlansChanges.Empty(); }

    // How long after a write of the flight plans file a change waits for the next timer call
    // instead of being written at once.
    static constexpr ravelin::TimePoint kFlightPlansWriteWindow =
        100 * ravelin::kTicksPerMillisecond;

private:
    friend class InvisibleRadarScreen;

    bool MatchIcao(const EuroScopePlugIn::CFlightPlanData& flightPlanData) const;
    nlohmann::json CreateJsonFromES(const EuroScopePlugIn::CFlightPlan& flightPlan);
    // The record's text as an element of the file's array, without building its object.
    std::string CreateRecordTextFromES(const EuroScopePlugIn::CFlightPlan& flightPlan);
    // What the host reports of the flight plan; shows the record's message.
    ravelin::FlightPlanFields FlightPlanFieldsOf(const EuroScopePlugIn::CFlightPlan& flightPlan);
    void AppendFlightPlanToJson(const EuroScopePlugIn::CFlightPlan& flightPlan);
    void RemoveFlightPlanByCallsign(const std::string& callsign);

    // Writes of the flight plans file: at once when it has not been written within the window,
    // else at the next timer call (or the next event after the window), all waiting changes in
    // one write.
    using Change = ravelin::FlightPlansChanges::Kind;
    // Keeps the change for the next write when changes wait or a write is owed; false when
    // neither, and nothing was done.
    bool KeptFlightPlanChange(Change change, const std::string& callsign,
                              const EuroScopePlugIn::CFlightPlan* flightPlan);
    // Whether a change of the flight (its callsign as the file holds it) waits for the next timer
    // call: the file was written within the window, and the change is not the effect of the
    // petition just performed.
    bool FlightPlansWrittenRecently(const std::string& callsign) const;
    // A petition's action on this flight: the changes that the host reports for it within the
    // window are written at once, as many as the action makes (a ground state petition that the
    // host does not take changes the scratch pad twice).
    void WriteEffectsAtOnce(const std::string& callsign);
    // Writes what waits: the changes, or the whole file when a write is owed.
    void WritePendingFlightPlans();
    // Deletes the file; nothing that waits is written afterwards.
    void WithdrawFlightPlans();

    // Runs one operation inside the failure boundary.
    template <class Body>
    void Contained(Body&& body) noexcept {
        ravelin::ContainFailures(*this, failures, static_cast<Body&&>(body));
    }

    InvisibleRadarScreen* radarScreen = nullptr;
    ravelin::TimePoint lastControllersListSave = 0;
    std::string icao;
    std::string myCallsign;
    std::string flightPlansFilePath;
    std::string controllerFilePath;
    std::string controllersListFilePath;
    std::string petitionFilePath;
    ravelin::TimePoint lastPetitionCheck = 0;

    ravelin::FailureReporter failures;
    // The exchange directory, checked at load and at each periodic write of the controllers list.
    std::string exchangeDirectory;
    ravelin::DirectoryReporter directoryReports;
    void CheckExchangeDirectory();
    // The failed writes of the controller file (FailedWrites) that a whole write has made good
    // since.
    unsigned long long controllerWritesMadeGood = 0;
    void RepublishAfterFailedWrites();
    // The bytes of the last petition performed whose file could not be deleted afterwards.
    std::string undeletedPetition;
    bool hasUndeletedPetition = false;

    // The flight plans file as this plug-in last wrote it: while the file still holds that text,
    // an event changes it without parsing it. When the write did not go through, the text that
    // it was to write, owed to the file.
    // Reads the file: true when it holds the text last written, `found` then left empty; false
    // with what it holds in `found` (nullopt: it does not open) when it does not, or when
    // nothing was written.
    bool ReadsAsWritten(std::optional<std::string>& found);
    void WriteFlightPlans(const nlohmann::json& document);
    void WriteFlightPlans(ravelin::FlightPlansText plans);
    std::optional<ravelin::FlightPlansText> writtenFlightPlans;
    void KeepFlightPlans(ravelin::FlightPlansText plans);
    // When the file still holds the text last written, makes the plans and writes them: the
    // file is read, compared and written in one opening. False when it does not: `found` then
    // holds what the file holds (nullopt: it does not open), on which the change is to be made,
    // and nothing was made.
    bool ReplaceWrittenFlightPlans(const std::function<ravelin::FlightPlansText()>& make,
                                   std::optional<std::string>& found);
    // The file's bytes (nullopt: it did not open), read into the storage kept for it.
    std::optional<std::string> ReadFlightPlansFile();
    std::string flightPlansReadStorage;
    bool flightPlansOwed = false;
    // The changes since, waiting for the next write.
    ravelin::FlightPlansChanges flightPlansChanges;
    std::optional<ravelin::TimePoint> lastFlightPlansWrite;
    std::string actionCallsign;
    ravelin::TimePoint actionEffectsUntil = 0;
};

extern FilterIcaoPlugin* pluginInstance;
