// The failure boundary at every entry point and callback into the host: an exception into the
// client takes it down, so none ever leaves. A contained failure is shown once in the message
// window (handler "Ravelin", sender "Error"); the same text is not shown again within a minute.
#pragma once

#include "base/wall_clock.h"

#include "host_interface.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace ravelin {

class FailureReporter {
public:
    static constexpr TimePoint kQuietPeriod = 60 * kTicksPerSecond;

    // Shows the failure unless the same text was shown less than a minute ago. Never throws.
    void Report(EuroScopePlugIn::CPlugIn& plugIn, const std::string& text) noexcept;
    // Counts a failure that was shown otherwise. Never throws.
    void Note(const std::string& text) noexcept;
    // How many failures there were in the hour before `now` (as far as the last kKept go), and
    // the text of the last of them.
    std::size_t InLastHour(TimePoint now) const;
    std::string Last() const { return m_recent.empty() ? "" : m_recent.back().first; }

    static constexpr std::size_t kKept = 256;

private:
    std::vector<std::pair<std::string, TimePoint>> m_shown;
    std::deque<std::pair<std::string, TimePoint>> m_recent;
};

// Runs the body; a failure that it raises ends it here and is reported.
template <class Body>
void ContainFailures(EuroScopePlugIn::CPlugIn& plugIn, FailureReporter& reporter,
                     Body&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        reporter.Report(plugIn, e.what());
    } catch (...) {
        reporter.Report(plugIn, "unknown failure");
    }
}

}  // namespace ravelin
