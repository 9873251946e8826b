// How the simulated host makes handles and reads them: the only place that knows their layout.
// A handle holds one pointer, to the host's record of a flight or a controller (null for a handle
// to nothing); the record knows the host it belongs to.
#pragma once

#include "host.h"

namespace rvsim {

struct HandleAccess {
    template <class HandleT>
    static HandleT Make(Flight* record) {
        HandleT h;
        h.m_record = record;
        return h;
    }
    static EuroScopePlugIn::CController MakeController(Controller* record) {
        EuroScopePlugIn::CController h;
        h.m_record = record;
        h.m_valid = record != nullptr;
        return h;
    }
    template <class Record, class HandleT>
    static Record* RecordOf(const HandleT& h) {
        return static_cast<Record*>(h.m_record);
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

}  // namespace rvsim
