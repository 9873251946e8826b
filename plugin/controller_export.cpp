// The controller file and the controllers list file.

#include "exchange/exchange_file.h"
#include "export/controller_documents.h"
#include "plugin/FilterIcaoPlugin.h"
#include "plugin/client_values.h"

#include <optional>

using EuroScopePlugIn::CController;

void FilterIcaoPlugin::SaveControllerInfo() {
    if (!Publishes()) return;
    CController me = ControllerMyself();
    // Before the client knows the own position there is nothing to publish; the file written last
    // stays as it is.
    const std::optional<std::string> callsign = ravelin::OwnCallsignOf(me);
    if (!callsign) return;
    controllerFile.Write(ravelin::MakeControllerFile(*callsign, ravelin::PositionIdOf(me)));
}

void FilterIcaoPlugin::SaveControllersList() {
    if (!Publishes()) return;
    nlohmann::json list = nlohmann::json::array();
    for (CController controller = ControllerSelectFirst(); controller.IsValid();
         controller = ControllerSelectNext(controller)) {
        const ravelin::ControllerFields fields = ravelin::ReadControllerFields(controller);
        // An entry without a callsign is not taken for the own one.
        list.push_back(
            ravelin::MakeControllerEntry(fields, ravelin::OwnCallsignOf(ControllerMyself())));
    }
    controllersListFile.Write(list);
}
