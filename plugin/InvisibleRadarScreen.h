// The plug-in's display: draws nothing. The plug-in acts through the newest one, because the
// cleared-flag action starts a client tag function through a display.
#pragma once

#include "client_interface.h"

#include <memory>

class InvisibleRadarScreen;

// The display that the plug-in acts through: the newest one open, or none. Shared by the plug-in
// and its displays, so that a display closed after the plug-in has gone still finds it.
struct DisplaySlot {
    InvisibleRadarScreen* open = nullptr;
};

class InvisibleRadarScreen final : public EuroScopePlugIn::CRadarScreen {
public:
    // The display takes the slot's place as the one open.
    explicit InvisibleRadarScreen(std::shared_ptr<DisplaySlot> slot);

    void OnRefresh(HDC hDC, int Phase) override;
    // The client closes the display: it destroys itself, and leaves the slot if it held it.
    void OnAsrContentToBeClosed() override;

private:
    ~InvisibleRadarScreen() = default;

    std::shared_ptr<DisplaySlot> m_slot;
};
