// The petition file and its response file.

#include "plugin/FilterIcaoPlugin.h"
#include "requests/petition.h"

#include <optional>
#include <string>

void FilterIcaoPlugin::ProcessPetitionFile() {
    const std::optional<std::string> failure = petitions.Poll([&](const ravelin::Petition& p) {
        nlohmann::json result = ExecuteAction(p.action, p.parameters);
        // Every change reported before the petition is on disk before its response.
        Contained([&] {
            flightPlans.WriteEffectsAtOnce(ravelin::ActionCallsign(p.parameters), WholeSet());
        });
        return result;
    });
    if (failure) failures.Report(*this, *failure);
}
