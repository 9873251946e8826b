// The timer and the controller events.

#include "FilterIcaoPlugin.h"
#include "base/client_text.h"
#include "exchange/exchange_file.h"
#include "plugin/message_window.h"

#include <optional>
#include <string>

namespace {

// About once a second: the client's timer comes about once a second, now and then a little early,
// and a call that comes early must not put the poll off by a whole second.
const ravelin::TimePoint kPetitionPollInterval =
    1 * ravelin::kTicksPerSecond - 100 * ravelin::kTicksPerMillisecond;
const ravelin::TimePoint kControllersListInterval = 5 * ravelin::kTicksPerSecond;

// The wall clock is the settable calendar clock: a reading before the last run means the clock
// was set back, and waiting for it to catch up would stall the task for as long as it was set
// back. Such a task is due at once, and its schedule goes on from the new reading.
bool Due(ravelin::TimePoint now, ravelin::TimePoint last, ravelin::TimePoint interval) {
    const ravelin::TimePoint elapsed = now - last;
    return elapsed < 0 || elapsed >= interval;
}

}  // namespace

void FilterIcaoPlugin::OnTimer(int) {
    // The client never reports the own logoff: the connection type tells it. A logoff lets the
    // lock go and withdraws every file, so that another instance takes over.
    std::optional<int> connectionType;
    RunContained([&] { connectionType = GetConnectionType(); });
    // Taken again at every call: a quiet instance takes over within a call of the publisher's
    // going.
    if (connectionType) LookForPublisherRole(*connectionType);
    if (!Publishes()) return;
    // Then what waits for the flight plans file: after a timer call the file holds every change
    // reported before it, and a petition's response never reaches the disk before them. A flight
    // that went without its callsign is found first, as a record that the client has no flight
    // for.
    RunContained([&] { flightPlans.RemoveGone([&] { return ClientCallsigns(); }, WholeSet()); });
    RunContained([&] { flightPlans.Flush(WholeSet()); });
    RunContained([&] {
        const ravelin::TimePoint now = ravelin::WallClockNow();
        // Each time is moved only once its task has returned: a task that fails is due again at
        // the next call.
        if (Due(now, lastPetitionCheck, kPetitionPollInterval)) {
            ProcessPetitionFile();
            lastPetitionCheck = now;
        }
        if (Due(now, lastControllersListSave, kControllersListInterval)) {
            CheckExchangeDirectory();
            SaveControllersList();
            lastControllersListSave = now;
            // After failed writes the controller file is written whole, once even the list goes.
            if (!controllersListFile.WriteOwed() && controllerFile.WriteOwed())
                SaveControllerInfo();
        }
    });
}

void FilterIcaoPlugin::OnControllerPositionUpdate(EuroScopePlugIn::CController Controller) {
    RunContained([&] {
        if (!Controller.IsValid()) return;
        EuroScopePlugIn::CController me = ControllerMyself();
        if (!me.IsValid()) return;
        const std::string updated = ravelin::CallsignOf(Controller);
        // An empty own callsign: the client does not know the own position yet.
        if (updated.empty() || updated != ravelin::CallsignOf(me)) return;

        // Taken again on every update, changed or not: the client may have renamed the position.
        myCallsign = updated;
        icao = ExtractIcao(myCallsign);
        // The own logon: the publisher's role is taken at once when it is free.
        if (!Publishes()) LookForPublisherRole(GetConnectionType(), false);
        if (!Publishes()) return;
        SaveControllerInfo();
        SaveAllMatchingFlightPlans();
        SaveControllersList();
        const std::string message = "Actualizando FLPs para: " + icao;
        ravelin::ShowMessage(*this, "Ravelin", "UPDATE", message, ravelin::kAlert);
    });
}

void FilterIcaoPlugin::OnControllerDisconnect(EuroScopePlugIn::CController Controller) {
    RunContained([&] {
        // Only the own controller's logging off withdraws what the strip board shows; any other
        // controller leaving only changes the list.
        if (!myCallsign.empty() && Controller.IsValid() &&
            ravelin::CallsignOf(Controller) == myCallsign) {
            WithdrawOwnFiles();
            return;
        }
        SaveControllersList();
    });
}

void FilterIcaoPlugin::WithdrawOwnFiles() {
    // Withdrawn on purpose: a failed write before it is not to be made good.
    controllerFile.Withdraw();
    flightPlans.Withdraw();
    SaveControllersList();
}

void FilterIcaoPlugin::WithdrawAllFiles() {
    controllerFile.Withdraw();
    flightPlans.Withdraw();
    controllersListFile.Withdraw();
}
