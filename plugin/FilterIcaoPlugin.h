// FilterIcaoPlugin: the one object of the plug-in. It holds all state and is the thin place where
// the host's handles and the exchange files meet the plain rules of filter/, export/ and requests/.
//
// Every callback contains its failures at its edge (boundary.h); inside, a failure ends the
// operation that raised it.
#pragma once

#include "boundary.h"
#include "export/flight_plans_text.h"
#include "host_interface.h"
#include "wall_clock.h"

#include <nlohmann/json.hpp>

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

private:
    friend class InvisibleRadarScreen;

    bool MatchIcao(const EuroScopePlugIn::CFlightPlanData& flightPlanData) const;
    nlohmann::json CreateJsonFromES(const EuroScopePlugIn::CFlightPlan& flightPlan);
    void AppendFlightPlanToJson(const EuroScopePlugIn::CFlightPlan& flightPlan);
    void RemoveFlightPlanByCallsign(const std::string& callsign);
    // The full rewrite, less the records of a flight that is leaving (its callsign as the file
    // holds it) where one is given.
    void WriteAllMatchingFlightPlans(const std::string* leaving);
    // Writes the file whole when a write of it has failed since the last whole one went through;
    // false when none has, and nothing was done.
    bool RestoredFlightPlans(const std::string* leaving);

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
    // The failed writes of the controller file and of the flight plans file (FailedWrites) that
    // a whole write has made good since.
    unsigned long long controllerWritesMadeGood = 0;
    unsigned long long flightPlansWritesMadeGood = 0;
    void RepublishAfterFailedWrites();
    // The bytes of the last petition performed whose file could not be deleted afterwards.
    std::string undeletedPetition;
    bool hasUndeletedPetition = false;

    // The flight plans file as this plug-in last wrote it: while the file still holds that text,
    // an event changes it without parsing it. Set only once a write went through.
    bool HoldsWrittenFlightPlans(const std::optional<std::string>& text) const;
    void WriteFlightPlans(const nlohmann::json& document);
    void WriteFlightPlans(ravelin::FlightPlansText plans);
    std::optional<ravelin::FlightPlansText> writtenFlightPlans;
};

extern FilterIcaoPlugin* pluginInstance;
