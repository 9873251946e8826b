#include "boundary.h"

#include <algorithm>

namespace ravelin {

void FailureReporter::Report(EuroScopePlugIn::CPlugIn& plugIn, const std::string& text) noexcept {
    try {
        Note(text);
        const TimePoint now = WallClockNow();
        // Forget what is out of its quiet period (or stamped in the future: the clock was set
        // back).
        m_shown.erase(std::remove_if(m_shown.begin(), m_shown.end(),
                                     [&](const auto& shown) {
                                         TimePoint age = now - shown.second;
                                         return age < 0 || age >= kQuietPeriod;
                                     }),
                      m_shown.end());
        for (const auto& shown : m_shown)
            if (shown.first == text) return;
        m_shown.emplace_back(text, now);
        plugIn.DisplayUserMessage("Ravelin", "Error", text.c_str(), true, true, true, false, false);
    } catch (...) {
        // Nothing more can be done for the user here; the host must not see it.
    }
}

void FailureReporter::Note(const std::string& text) noexcept {
    try {
        m_recent.emplace_back(text, WallClockNow());
        if (m_recent.size() > kKept) m_recent.pop_front();
    } catch (...) {
    }
}

std::size_t FailureReporter::InLastHour(TimePoint now) const {
    const TimePoint hour = 3600 * kTicksPerSecond;
    std::size_t n = 0;
    for (const auto& failure : m_recent) {
        const TimePoint age = now - failure.second;
        if (age >= 0 && age < hour) ++n;
    }
    return n;
}

}  // namespace ravelin
