// The timer and the controller events.

#include "FilterIcaoPlugin.h"

void FilterIcaoPlugin::OnTimer(int) {}

void FilterIcaoPlugin::OnControllerPositionUpdate(EuroScopePlugIn::CController) {}

void FilterIcaoPlugin::OnControllerDisconnect(EuroScopePlugIn::CController) {}
