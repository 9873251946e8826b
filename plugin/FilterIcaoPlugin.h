// FilterIcaoPlugin: the one object of the plug-in, the thin place where the client's handles meet
// the plain rules of filter/, export/ and requests/. It reads the client and hands plain values to
// its three state-holders: the flight plans file, the petition desk and the directory watch.
//
// Every callback contains its failures at its edge (boundary.h); inside, a failure ends the
// operation that raised it.
#pragma once

#include "base/wall_clock.h"
#include "boundary.h"
#include "client_interface.h"
#include "client_values.h"
#include "directory_watch.h"
#include "dot_commands.h"
#include "exchange/publisher_lock.h"
#include "export/flight_plan_record.h"
#include "export/flight_plans_file.h"
#include "requests/petition_desk.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class InvisibleRadarScreen;
struct DisplaySlot;

class FilterIcaoPlugin : public EuroScopePlugIn::CPlugIn {
public:
    FilterIcaoPlugin();
    ~FilterIcaoPlugin() override;
    FilterIcaoPlugin(const FilterIcaoPlugin&) = delete;
    FilterIcaoPlugin& operator=(const FilterIcaoPlugin&) = delete;

    // --- Client callbacks ------------------------------------------------------------------------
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
    bool OnCompileCommand(const char* sCommandLine) override;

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
    const std::string& FlightPlansFilePath() const { return flightPlans.Path(); }
    const std::string& ControllerFilePath() const { return controllerFile.Path(); }
    const std::string& ControllersListFilePath() const { return controllersListFile.Path(); }
    const std::string& PetitionFilePath() const { return petitions.Path(); }
    const InvisibleRadarScreen* RadarScreen() const;
    // Whether changes of the flight plans file wait in memory for its next write.
    bool FlightPlansPending() const { return flightPlans.Pending(); }
    // Whether this instance publishes in its exchange directory: only one does (PublisherRole).
    // A quiet one writes, withdraws and answers nothing.
    bool Publishes() const { return publisher.Publishes(); }
    bool DebugMessages() const { return debugMessages; }
    // What `.ravelin status` shows.
    ravelin::RavelinStatus Status();

private:
    bool MatchIcao(const EuroScopePlugIn::CFlightPlanData& flightPlanData) const;
    nlohmann::json CreateJsonFromES(const EuroScopePlugIn::CFlightPlan& flightPlan);
    // The record's text as an element of the file's array, without building its object.
    std::string CreateRecordTextFromES(const EuroScopePlugIn::CFlightPlan& flightPlan);
    // What shows each record's debug message as its fields are read, made in `message`; empty
    // while debug messages are off.
    ravelin::ScratchPadRead RecordMessage(std::string& message);
    void RemoveFlightPlanByCallsign(const std::string& callsign);
    // The callsigns of every flight that the client has, converted.
    std::vector<std::string> ClientCallsigns() const;
    // The flight's record as the client now reports it, to the flight plans file.
    void UpdateFlightPlan(EuroScopePlugIn::CFlightPlan& flightPlan);
    // The records of the airport's flights, in the client's order, and the callback that adds them.
    void AppendMatchingFlightPlans(ravelin::FlightPlansText& plans);
    ravelin::FlightPlansFile::WholeSet WholeSet() {
        return [this](ravelin::FlightPlansText& plans) { AppendMatchingFlightPlans(plans); };
    }
    void CheckExchangeDirectory();
    // Looks again whether this instance may publish (at load, at every timer call, at the own
    // position's update); one that becomes the publisher writes every file whole.
    // `publishWhole` false: the caller writes every file whole itself. One that stops publishing
    // (the own logoff, a replay) withdraws every file, which the next publisher writes whole.
    void LookForPublisherRole(int connectionType, bool publishWhole = true);
    // The controller file, the flight plans file and the controllers list, written whole.
    void PublishWhole();
    // The petition performed last, for the status.
    void NotePetition(const std::string& action, const nlohmann::json& result);
    // The own controller is gone (logged off or disconnected): the controller file and the flight
    // plans file go, with nothing that waited written after them, and the list is rewritten.
    void WithdrawOwnFiles();
    // This instance no longer publishes: the list goes too.
    void WithdrawAllFiles();

    // The flight lookup that every action starts with: false when the client has no such flight.
    bool SelectFlight(const std::string& callsign, EuroScopePlugIn::CFlightPlan& flightPlan);
    // Starts the cleared-flag tag function on the flight through the display; false, with no
    // client call, without a display, and after the lookup when the client has no such flight.
    bool StartClearedFlagFunction(const std::string& callsign, bool& clearedAfter);
    // The flight that the action under way found: its record reaches the file before the
    // response, whether or not the client reports the action's changes.
    std::optional<EuroScopePlugIn::CFlightPlan> actedOn;

    // Runs one operation inside the failure boundary.
    template <class Body>
    void RunContained(Body&& body) noexcept {
        ravelin::ContainFailures(*this, failures, static_cast<Body&&>(body));
    }

    // The display that the cleared-flag action needs, shared with the displays themselves.
    std::shared_ptr<DisplaySlot> display;
    ravelin::TimePoint lastControllersListSave = 0;
    std::string icao;
    std::string myCallsign;
    ravelin::ExchangeFile controllerFile;
    ravelin::ExchangeFile controllersListFile;
    ravelin::TimePoint lastPetitionCheck = 0;

    ravelin::PublisherRole publisher;
    // The DEBUG message of every record built; the client's settings keep the choice.
    bool debugMessages = true;
    std::optional<ravelin::PetitionNote> lastPetition;

    ravelin::FailureReporter failures;
    ravelin::FlightPlansFile flightPlans;
    ravelin::PetitionDesk petitions;
    ravelin::DirectoryWatch directory;
};

extern FilterIcaoPlugin* pluginInstance;
