// The flight plans file: the full rewrite, the removal, the append and the flight plan callbacks.

#include "plugin/FilterIcaoPlugin.h"

using EuroScopePlugIn::CFlightPlan;

nlohmann::json FilterIcaoPlugin::CreateJsonFromES(const CFlightPlan&) {
    return nlohmann::json();
}

void FilterIcaoPlugin::SaveAllMatchingFlightPlans() {}

void FilterIcaoPlugin::RemoveFlightPlanByCallsign(const std::string&) {}

void FilterIcaoPlugin::AppendFlightPlanToJson(const CFlightPlan&) {}

void FilterIcaoPlugin::OnFlightPlanFlightPlanDataUpdate(CFlightPlan) {}

void FilterIcaoPlugin::OnFlightPlanControllerAssignedDataUpdate(CFlightPlan, int) {}

void FilterIcaoPlugin::OnFlightPlanDisconnect(CFlightPlan) {}
