/*
 * Keeps the shared slot on the newest display: construction claims it, and closing clears it only
 * if still held.
 */
#include "InvisibleRadarScreen.h"

#include <utility>

InvisibleRadarScreen::InvisibleRadarScreen(std::shared_ptr<DisplaySlot> slot)
    : m_slot(std::move(slot)) {
    m_slot->open = this;
}

void InvisibleRadarScreen::OnRefresh(HDC, int) {}

void InvisibleRadarScreen::OnAsrContentToBeClosed() {
    if (m_slot->open == this) m_slot->open = nullptr;
    delete this;
}
