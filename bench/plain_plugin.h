// The flight plans file kept the plain way, as the benchmarks' baseline: every removal and every
// append reads, parses, changes and serialises the whole file, an update is a removal followed by
// an append (two parses and two serialisations), and every record compiles the stand pattern
// afresh. Only the flight plans file is kept; it is read and written through the same exchange
// reader and writer as the plug-in's.
#pragma once

#include <EuroScopePlugIn.h>
#include <nlohmann/json_fwd.hpp>

#include <string>

namespace ravelin::bench {

class PlainPlugIn : public EuroScopePlugIn::CPlugIn {
public:
    PlainPlugIn();

    void SaveAllMatchingFlightPlans();

    void OnFlightPlanFlightPlanDataUpdate(EuroScopePlugIn::CFlightPlan FlightPlan) override;
    void OnFlightPlanControllerAssignedDataUpdate(EuroScopePlugIn::CFlightPlan FlightPlan,
                                                  int DataType) override;
    void OnFlightPlanDisconnect(EuroScopePlugIn::CFlightPlan FlightPlan) override;

private:
    bool MatchIcao(EuroScopePlugIn::CFlightPlanData data) const;
    nlohmann::json CreateJsonFromES(const EuroScopePlugIn::CFlightPlan& flightPlan);
    void RemoveFlightPlanByCallsign(const std::string& callsign);
    void AppendFlightPlanToJson(const EuroScopePlugIn::CFlightPlan& flightPlan);

    std::string icao;
    std::string flightPlansFilePath;
};

// Entry points for the simulated host's LoadEntryPoints.
void PlainPlugInInit(EuroScopePlugIn::CPlugIn** instance);
void PlainPlugInExit();

}  // namespace ravelin::bench
