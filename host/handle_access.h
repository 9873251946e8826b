// How the simulated host makes handles and reads them: the only place that knows their layout.
#pragma once

#include "host.h"

namespace rvsim {

struct HandleAccess {
    template <class HandleT, class Record>
    static HandleT Make(Host* host, Record* record) {
        HandleT h;
        h.m_host = host;
        h.m_record = record;
        return h;
    }
    template <class Record, class HandleT>
    static Record* RecordOf(const HandleT& h) {
        return static_cast<Record*>(h.m_record);
    }
    template <class HandleT>
    static Host* HostOf(const HandleT& h) {
        return static_cast<Host*>(h.m_host);
    }
    static Host* HostOf(const EuroScopePlugIn::CPlugIn& p) { return static_cast<Host*>(p.m_host); }
    static Host* HostOf(const EuroScopePlugIn::CRadarScreen& s) {
        return static_cast<Host*>(s.m_host);
    }
    static void Attach(EuroScopePlugIn::CRadarScreen* screen, Host* host) { screen->m_host = host; }
    static void Attach(EuroScopePlugIn::CPlugIn* plugIn, Host* host) { plugIn->m_host = host; }
};

}  // namespace rvsim
