// The petition file and its response file.

#include "plugin/FilterIcaoPlugin.h"
#include "requests/petition.h"

#include <optional>
#include <string>

void FilterIcaoPlugin::ProcessPetitionFile() {
    const std::optional<std::string> failure = petitions.Poll([&](const ravelin::Petition& p) {
        const std::optional<std::string> callsign = ravelin::ActionCallsign(p.parameters);
        actedOn.reset();
        nlohmann::json result;
        {
            // The action's own changes wait for its end, whatever leaves it.
            flightPlans.BeginAction(callsign);
            struct EndAction {
                ravelin::FlightPlansFile& file;
                ~EndAction() { file.EndAction(); }
            } end{flightPlans};
            result = ExecuteAction(p.action, p.parameters);
        }
        // Every change reported before the petition, and then the flight that the action found as
        // the client now reports it (its changes reported or not), are on disk before the response.
        RunContained([&] { flightPlans.WriteEffectsAtOnce(callsign, WholeSet()); });
        if (actedOn) RunContained([&] { UpdateFlightPlan(*actedOn); });
        actedOn.reset();
        NotePetition(p.action, result);
        return result;
    });
    if (failure) failures.Report(*this, *failure);
}
