// The failure boundary at every entry point and callback into the client: an exception into the
// client takes it down, so none ever leaves. A contained failure is shown once in the message
// window (handler "Ravelin", sender "Error"); a failure of the same file and kind is not shown
// again within a minute, and no failure's text is another program's to fill.
#pragma once

#include "base/excerpt.h"
#include "base/wall_clock.h"

#include "client_interface.h"

#include <cstddef>
#include <deque>
#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace ravelin {

// What a failure is held back by: its text up to the JSON library's error id where it has one
// ("<path>: [json.exception.parse_error.101]"), so that the position and the text quoted from a
// file, which another program may vary at will, make no new failure; else the whole text.
std::string FailureKind(const std::string& text);

// The failure's text as shown: the text that the JSON library quotes from a file ("last read:
// '...'") cut to an excerpt of kExcerpt characters, printable ASCII only (anything else as '?'),
// control characters shown as '?' throughout, and the whole cut below kLongestShown characters.
std::string ShownFailure(const std::string& text);

class FailureReporter {
public:
    static constexpr TimePoint kQuietPeriod = 60 * kTicksPerSecond;
    static constexpr std::size_t kExcerpt = kExcerptLength;
    static constexpr std::size_t kLongestShown = 299;

    // Shows the failure unless one of the same kind (FailureKind) was shown less than a minute
    // ago. Never throws.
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
