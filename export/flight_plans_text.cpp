#include "flight_plans_text.h"

#include "exchange/exchange_text.h"
#include "export/flight_plan_record.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace ravelin {

namespace {

// As the file holds them: the line breaks are those on disk.
constexpr std::string_view kEmpty = "[]";
constexpr std::string_view kOpening = kCrLfFiles ? "[\r\n" : "[\n";
constexpr std::string_view kSeparator = kCrLfFiles ? ",\r\n" : ",\n";
constexpr std::string_view kClosing = kCrLfFiles ? "\r\n]" : "\n]";

}  // namespace

FlightPlansText::FlightPlansText() : m_text(kEmpty) {}

FlightPlansText::FlightPlansText(std::string storage) : m_text(std::move(storage)) {
    // Assigning into the string keeps its capacity, which is what the caller passes it for; its
    // old contents do not matter.
    m_text.assign(kEmpty);
}

void FlightPlansText::ReserveLike(const FlightPlansText& like) {
    // Within what the kept storage may hold (a few times the file), with room for some growth.
    m_text.reserve(RoomAfter(like.m_text.size()));
    // An eighth more and eight: after 80 records there is room for 98.
    m_records.reserve(like.m_records.size() + like.m_records.size() / 8 + 8);
}

std::string FlightPlansText::TakeStorage() {
    std::string storage = std::move(m_text);
    // The records' offsets point into the text just given away, so they go with it, and what
    // remains is a valid empty set.
    m_records.clear();
    m_text = kEmpty;
    return storage;
}

bool FlightPlansText::Holds(const std::string& callsign) const {
    return std::any_of(m_records.begin(), m_records.end(),
                       [&](const Record& r) { return r.callsign == callsign; });
}

std::vector<std::string> FlightPlansText::Callsigns() const {
    std::vector<std::string> callsigns;
    callsigns.reserve(m_records.size());
    for (const Record& r : m_records) callsigns.push_back(r.callsign);
    return callsigns;
}

std::string FlightPlansText::RecordText(const std::string& callsign) const {
    for (auto r = m_records.rbegin(); r != m_records.rend(); ++r)
        if (r->callsign == callsign) return m_text.substr(r->begin, r->size);
    return std::string();
}

FlightPlansText FlightPlansText::Replacing(std::string storage, const std::string& removed,
                                           const std::string* recordText) const {
    const auto kept = [&](const Record& r) { return r.callsign != removed; };

    FlightPlansText rebuilt;
    rebuilt.m_text = std::move(storage);
    rebuilt.m_records.reserve(m_records.size() + 1);
    std::string& text = rebuilt.m_text;
    // Room for a fresh record somewhat longer than the one it replaces, without growing again.
    text.reserve(RoomAfter(m_text.size()));
    text.assign(kOpening);
    // Kept records that stand together, with the separators between them, are copied as one.
    for (std::size_t first = 0; first < m_records.size();) {
        if (!kept(m_records[first])) {
            ++first;
            continue;
        }
        std::size_t last = first;
        while (last + 1 < m_records.size() && kept(m_records[last + 1])) ++last;
        if (!rebuilt.m_records.empty()) text += kSeparator;
        const std::size_t from = m_records[first].begin;
        const std::size_t size = m_records[last].begin + m_records[last].size - from;
        const std::size_t at = text.size();
        text.append(m_text, from, size);
        for (std::size_t i = first; i <= last; ++i)
            rebuilt.m_records.push_back(
                Record{m_records[i].callsign, m_records[i].begin - from + at, m_records[i].size});
        first = last + 1;
    }
    if (rebuilt.m_records.empty())
        text.assign(kEmpty);
    else
        text += kClosing;
    const bool appendOnly = rebuilt.m_records.size() == m_records.size();
    // Only the last record taken out, and put back as it was: the text is the same again.
    const bool lastOnly =
        rebuilt.m_records.size() + 1 == m_records.size() && !kept(m_records.back());
    if (recordText != nullptr) {
        rebuilt.AppendElementText(recordText->data(), recordText->size(), removed);
        if (appendOnly) rebuilt.m_unchanged = AppendPoint();
        if (lastOnly &&
            m_text.compare(m_records.back().begin, m_records.back().size, *recordText) == 0)
            rebuilt.m_unchanged = rebuilt.m_text.size();
    } else if (appendOnly) {
        rebuilt.m_unchanged = rebuilt.m_text.size();
    }
    return rebuilt;
}

// How many leading bytes survive when a record is added at the end. With one-byte line breaks, a
// single 10-byte record makes a text of 14 bytes, of which the first 12 stay.
std::size_t FlightPlansText::AppendPoint() const {
    // "[]" parts from "[" + line break + ... after its "["; "[" + ... + line break + "]" parts
    // from "[" + ... + "," + ... at its closing line break.
    return m_records.empty() ? 1 : m_text.size() - kClosing.size();
}

// "[]" becomes "[\n" + element + "\n]", and "[\n" + ... + "\n]" becomes "[\n" + ... + ",\n" +
// element + "\n]".
void FlightPlansText::OpenElement() {
    // The choice goes by the records, not the text, so a record may be listed only once its
    // element is closed.
    if (m_records.empty()) {
        m_text.assign(kOpening);
    } else {
        m_text.resize(m_text.size() - (kClosing.size()));
        m_text += kSeparator;
    }
}

void FlightPlansText::CloseElement(std::size_t begin, std::string callsign) {
    // Measured before the closing is added, so that the size covers the element alone.
    const std::size_t size = m_text.size() - begin;
    m_text += kClosing;
    m_records.push_back(Record{std::move(callsign), begin, size});
}

// Takes the element's text as it is, without checking it. It must not point into this set's own
// text, which is cut and may move before the copy.
void FlightPlansText::AppendElementText(const char* text, std::size_t size,
                                        const std::string& callsign) {
    OpenElement();
    const std::size_t begin = m_text.size();
    m_text.append(text, size);
    CloseElement(begin, callsign);
}

FlightPlansText FlightPlansText::With(const FlightPlansChanges& changes) const {
    FlightPlansText changed;
    std::size_t size = m_text.size();
    for (const auto& entry : changes.m_entries) size += entry.text.size() + kSeparator.size();
    changed.m_text.reserve(size);
    changed.m_records.reserve(m_records.size() + changes.m_entries.size());
    for (const Record& r : m_records)
        if (changes.m_touched.count(r.callsign) == 0)
            changed.AppendElementText(&m_text[r.begin], r.size, r.callsign);
    const bool appendOnly = changed.m_records.size() == m_records.size();
    for (const auto& entry : changes.m_entries)
        if (!entry.text.empty())
            changed.AppendElementText(entry.text.data(), entry.text.size(), entry.callsign);
    if (appendOnly && changed.m_records.size() > m_records.size())
        changed.m_unchanged = AppendPoint();
    if (changed.m_text == m_text) changed.m_unchanged = changed.m_text.size();
    return changed;
}

void FlightPlansChanges::Clear() {
    m_touched.clear();
    m_entries.clear();
}

bool FlightPlansChanges::Holds(const FlightPlansText& text, const std::string& callsign) const {
    const auto touched = m_touched.find(callsign);
    // A waiting change outweighs the text: the flight is held if its last change was an update,
    // whatever the text says.
    if (touched != m_touched.end()) return touched->second != kNoRecord;
    return text.Holds(callsign);
}

void FlightPlansChanges::Add(Kind kind, const std::string& callsign, std::string recordText) {
    if (kind == Kind::kUpdate && recordText.empty())
        throw std::invalid_argument("an update without the flight's record");
    const auto touched = m_touched.try_emplace(callsign, kNoRecord).first;
    if (touched->second != kNoRecord) std::string().swap(m_entries[touched->second].text);
    touched->second = kNoRecord;
    if (kind != Kind::kUpdate) return;
    touched->second = m_entries.size();
    m_entries.push_back(Entry{callsign, std::move(recordText)});
}

// The writer appends straight to the set's text, so it must leave the bytes before its element
// alone. The record is listed after it succeeds, which lets the recovery still tell an empty set
// from a filled one.
template <class Write>
void FlightPlansText::AppendWritten(Write&& write, std::string callsign) {
    // The length with the old closing, which opening the element overwrites; the recovery counts
    // back from it. For "[]" it is 2, cut to 1 and closed again.
    const std::size_t before = m_text.size();
    OpenElement();
    const std::size_t begin = m_text.size();
    try {
        write(m_text);
    } catch (...) {
        // As it was: the text stays that of its records.
        m_text.resize(before - (m_records.empty() ? 1 : kClosing.size()));
        m_text += m_records.empty() ? "]" : kClosing;
        throw;
    }
    CloseElement(begin, std::move(callsign));
}

void FlightPlansText::AppendRecord(const FlightPlanFields& fields) {
    // Listed under the callsign as the file gives it back, so that later lookups and removals
    // compare like with like.
    AppendWritten([&](std::string& text) { AppendFlightPlanRecordText(text, fields); },
                  AsReadBack(fields.callsign));
}

}  // namespace ravelin
