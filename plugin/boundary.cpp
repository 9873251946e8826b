/*
 * Limits failure messages to one per kind in each quiet period, while still counting the repeats.
 * Report first notes the failure in m_recent, which InLastHour and Last read, then drops expired
 * entries from m_shown and shows the text only if no remaining entry has its kind. FailureKind
 * decides what counts as the same failure; ShownFailure only shapes what the user sees.
 */
#include "boundary.h"
#include "base/excerpt.h"
#include "plugin/message_window.h"

#include <algorithm>

namespace ravelin {

namespace {

const char kLibraryError[] = "[json.exception.";
const char kQuoted[] = "last read: '";
const char kExpected[] = "'; expected ";
const char kCut[] = "...";

bool IsControl(char c) {
    // A plain char may be signed; without the cast, bytes from 0x80 up could be negative and count
    // as control characters.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

std::string FailureKind(const std::string& text) {
    const std::size_t library = text.find(kLibraryError);
    if (library == std::string::npos) return text;
    const std::size_t end = text.find(']', library);
    return end == std::string::npos ? text : text.substr(0, end + 1);
}

std::string ShownFailure(const std::string& text) {
    std::string shown = text;
    const std::size_t library = shown.find(kLibraryError);
    const std::size_t quoted =
        library == std::string::npos ? std::string::npos : shown.find(kQuoted, library);
    if (quoted != std::string::npos) {
        // The library closes the quote at the end, or before what it expected instead.
        const std::size_t from = quoted + sizeof kQuoted - 1;
        // Searched from the end, because the quoted text may contain this marker itself.
        std::size_t to = shown.rfind(kExpected);
        if (to == std::string::npos || to < from)
            to = shown.size() > from && shown.back() == '\'' ? shown.size() - 1 : shown.size();
        shown = shown.substr(0, from) +
                Excerpt(shown.substr(from, to - from), FailureReporter::kExcerpt) +
                shown.substr(to);
    }
    std::replace_if(shown.begin(), shown.end(), IsControl, '?');
    // 296 characters and the three dots make exactly 299.
    if (shown.size() > FailureReporter::kLongestShown)
        shown = shown.substr(0, FailureReporter::kLongestShown - (sizeof kCut - 1)) + kCut;
    return shown;
}

void FailureReporter::Report(EuroScopePlugIn::CPlugIn& plugIn, const std::string& text) noexcept {
    try {
        Note(text);
        const TimePoint now = WallClockNow();
        // Forget what is out of its quiet period (or stamped in the future: the clock was set
        // back).
        m_shown.erase(std::remove_if(m_shown.begin(), m_shown.end(),
                                     [&](const auto& shown) {
                                         TimePoint age = now - shown.second;
                                         // At exactly 60 seconds an entry is dropped, so the
                                         // failure shows again.
                                         return age < 0 || age >= kQuietPeriod;
                                     }),
                      m_shown.end());
        std::string kind = FailureKind(text);
        for (const auto& shown : m_shown)
            if (shown.first == kind) return;
        m_shown.emplace_back(std::move(kind), now);
        const std::string shown = ShownFailure(text);
        ShowMessage(plugIn, "Ravelin", "Error", shown, kAlert);
    } catch (...) {
        // Nothing more can be done for the user here; the client must not see it.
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
    // Looks at every entry rather than stopping at the first old one, since a clock set back
    // leaves the stamps out of order.
    for (const auto& failure : m_recent) {
        const TimePoint age = now - failure.second;
        if (age >= 0 && age < hour) ++n;
    }
    return n;
}

}  // namespace ravelin
