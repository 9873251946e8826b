// How the simulated host makes handles and reads them: the only place that knows their layout.
// A flight's handle holds one pointer, to the host's record (null for a handle to nothing); the
// record knows the host it belongs to. A controller's handle is filled as the client's library
// fills it: {its record, false} for a controller of the list, {null, true} for the own one from
// ControllerMyself, which the active host answers for.
#pragma once

#include "host.h"

namespace ravelin::sim {

struct HandleAccess {
    template <class HandleT>
    static HandleT Make(Flight* record) {
        HandleT h;
        h.m_record = record;
        return h;
    }
    static EuroScopePlugIn::CController MakeController(Controller* record) {
        EuroScopePlugIn::CController h;
        h.m_entry = record;
        h.m_myself = false;
        return h;
    }
    static EuroScopePlugIn::CController MakeMyself() {
        EuroScopePlugIn::CController h;
        h.m_entry = nullptr;
        h.m_myself = true;
        return h;
    }
    template <class Record, class HandleT>
    static Record* RecordOf(const HandleT& h) {
        return static_cast<Record*>(h.m_record);
    }
    // The controller that a handle names: its entry, or for the own one the active host's own
    // controller (null while it knows none).
    static Controller* RecordOf(const EuroScopePlugIn::CController& h) {
        if (h.m_entry != nullptr) return static_cast<Controller*>(h.m_entry);
        Host* host = Host::Active();
        return h.m_myself && host != nullptr ? host->Me() : nullptr;
    }
    static Host* HostOf(const EuroScopePlugIn::CController& h) {
        const Controller* record = static_cast<const Controller*>(h.m_entry);
        return record != nullptr ? record->owner.host : Host::Active();
    }
    static bool IsMyself(const EuroScopePlugIn::CController& h) {
        return h.m_entry == nullptr && h.m_myself;
    }
    // The host of a handle's record; for a handle to nothing, the active host.
    template <class Record, class HandleT>
    static Host* HostOf(const HandleT& h) {
        const Record* record = RecordOf<Record>(h);
        return record != nullptr ? record->owner.host : Host::Active();
    }
    static Host* HostOf(const EuroScopePlugIn::CPlugIn& p) { return static_cast<Host*>(p.m_host); }
    static Host* HostOf(const EuroScopePlugIn::CRadarScreen& s) {
        return static_cast<Host*>(s.m_host);
    }
    static void Attach(EuroScopePlugIn::CRadarScreen* screen, Host* host,
                       EuroScopePlugIn::CPlugIn* plugIn) {
        screen->m_host = host;
        screen->m_plugIn = plugIn;
    }
    static void Attach(EuroScopePlugIn::CPlugIn* plugIn, Host* host) { plugIn->m_host = host; }
};

}  // namespace ravelin::sim
