// The plug-in's display: draws nothing. The plug-in keeps the newest one, because the cleared-flag
// action starts a host tag function through a display.
#pragma once

#include "host_interface.h"

class InvisibleRadarScreen final : public EuroScopePlugIn::CRadarScreen {
public:
    InvisibleRadarScreen() = default;

    void OnRefresh(HDC hDC, int Phase) override;
    // The host closes the display: it destroys itself, and the plug-in forgets it if it held it.
    void OnAsrContentToBeClosed() override;

private:
    ~InvisibleRadarScreen() = default;
};
