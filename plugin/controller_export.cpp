// The controller file and the controllers list file.

#include "base/client_text.h"
#include "exchange/exchange_file.h"
#include "export/controller_documents.h"
#include "plugin/FilterIcaoPlugin.h"

#include <optional>

using EuroScopePlugIn::CController;

void FilterIcaoPlugin::SaveControllerInfo() {
    if (!Publishes()) return;
    CController me = ControllerMyself();
    // Before the client knows the own position there is nothing to publish; the file written last
    // stays as it is. The client's own handle is valid even then: its callsign is empty.
    if (!me.IsValid()) return;
    const std::string callsign = ravelin::ClientTextUtf8(me.GetCallsign());
    if (callsign.empty()) return;
    const std::string positionId = ravelin::ClientTextUtf8(me.GetPositionId());
    controllerFile.Write(ravelin::MakeControllerFile(callsign, positionId));
}

void FilterIcaoPlugin::SaveControllersList() {
    if (!Publishes()) return;
    nlohmann::json list = nlohmann::json::array();
    for (CController controller = ControllerSelectFirst(); controller.IsValid();
         controller = ControllerSelectNext(controller)) {
        ravelin::ControllerFields fields;
        fields.callsign = ravelin::ClientTextUtf8(controller.GetCallsign());
        fields.positionId = ravelin::ClientTextUtf8(controller.GetPositionId());
        fields.rating = controller.GetRating();
        fields.facility = controller.GetFacility();
        fields.primaryFrequency = controller.GetPrimaryFrequency();
        // The own handle is valid even before the client knows the own position, with an empty
        // callsign: that is nobody's, and an entry without a callsign is not taken for the own one.
        CController me = ControllerMyself();
        std::optional<std::string> ownCallsign;
        if (me.IsValid()) ownCallsign = ravelin::ClientTextUtf8(me.GetCallsign());
        if (ownCallsign && ownCallsign->empty()) ownCallsign.reset();
        list.push_back(ravelin::MakeControllerEntry(fields, ownCallsign));
    }
    controllersListFile.Write(list);
}
