/*
 * Closing clears the plug-in's pointer only while it still names this display, then frees it.
 */
#include "InvisibleRadarScreen.h"

#include "FilterIcaoPlugin.h"

void InvisibleRadarScreen::OnRefresh(HDC, int) {}

void InvisibleRadarScreen::OnAsrContentToBeClosed() {
    if (pluginInstance != nullptr && pluginInstance->radarScreen == this)
        pluginInstance->radarScreen = nullptr;
    delete this;
}
