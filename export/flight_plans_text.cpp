#include "flight_plans_text.h"

#include "exchange/exchange_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ravelin {

namespace {

// The callsign by which a removal takes the element out; nullopt where a removal fails on it.
std::optional<std::string> CallsignOf(const nlohmann::json& element) {
    if (!element.is_object()) return std::nullopt;
    const auto found = element.find("callsign");
    if (found == element.end()) return std::string();
    if (!found->is_string()) return std::nullopt;
    // As it comes back from the file: the writer replaces bytes that are not UTF-8.
    return AsReadBack(found->get_ref<const std::string&>());
}

constexpr const char kEmpty[] = "[]";
constexpr const char kOpening[] = "[\n";
constexpr const char kSeparator[] = ",\n";
constexpr const char kClosing[] = "\n]";

std::string CallsignOfRecord(const nlohmann::json& record) {
    std::optional<std::string> callsign = CallsignOf(record);
    if (!callsign) throw std::invalid_argument("a flight plan record without a text callsign");
    return std::move(*callsign);
}

}  // namespace

FlightPlansText::FlightPlansText() : m_text(kEmpty) {}

std::optional<FlightPlansText> FlightPlansText::Of(const nlohmann::json& document) {
    if (!document.is_array()) return std::nullopt;
    std::vector<std::string> callsigns;
    callsigns.reserve(document.size());
    for (const nlohmann::json& element : document) {
        std::optional<std::string> callsign = CallsignOf(element);
        if (!callsign) return std::nullopt;
        callsigns.push_back(std::move(*callsign));
    }
    FlightPlansText text;
    text.m_records.reserve(document.size());
    for (std::size_t i = 0; i < document.size(); ++i)
        text.AppendElement(document[i], std::move(callsigns[i]));
    return text;
}

bool FlightPlansText::Holds(const std::string& callsign) const {
    return std::any_of(m_records.begin(), m_records.end(),
                       [&](const Record& r) { return r.callsign == callsign; });
}

FlightPlansText FlightPlansText::Replacing(std::string sameText, const std::string& callsign,
                                           const nlohmann::json* record) const {
    return Rebuilt(std::move(sameText), callsign, record);
}

void FlightPlansText::Append(const nlohmann::json& record) {
    AppendElement(record, CallsignOfRecord(record));
}

FlightPlansText FlightPlansText::Rebuilt(std::string sameText, const std::string& removed,
                                         const nlohmann::json* record) const {
    std::string recordCallsign;
    if (record != nullptr) recordCallsign = CallsignOfRecord(*record);
    if (sameText.size() != m_text.size()) sameText = m_text;
    const auto kept = [&](const Record& r) { return r.callsign != removed; };

    FlightPlansText rebuilt;
    rebuilt.m_text = std::move(sameText);
    rebuilt.m_records.reserve(m_records.size() + 1);
    std::string& text = rebuilt.m_text;
    // Kept records that stand together, with the separators between them, move left as one over
    // what was taken out before them; until the first removal nothing moves. What they are
    // written over has always been moved already: every removal leaves a record and a separator
    // of room.
    std::size_t end = sizeof kOpening - 1;
    for (std::size_t first = 0; first < m_records.size();) {
        if (!kept(m_records[first])) {
            ++first;
            continue;
        }
        std::size_t last = first;
        while (last + 1 < m_records.size() && kept(m_records[last + 1])) ++last;
        if (!rebuilt.m_records.empty()) {
            text.replace(end, sizeof kSeparator - 1, kSeparator);
            end += sizeof kSeparator - 1;
        }
        const std::size_t from = m_records[first].begin;
        const std::size_t size = m_records[last].begin + m_records[last].size - from;
        if (from != end) std::memmove(&text[end], &text[from], size);
        for (std::size_t i = first; i <= last; ++i)
            rebuilt.m_records.push_back(
                Record{m_records[i].callsign, m_records[i].begin - from + end, m_records[i].size});
        end += size;
        first = last + 1;
    }
    if (rebuilt.m_records.empty()) {
        text.assign(kEmpty);
    } else {
        text.resize(end);
        text += kClosing;
    }
    if (record != nullptr) rebuilt.AppendElement(*record, std::move(recordCallsign));
    return rebuilt;
}

// "[]" becomes "[\n" + element + "\n]", and "[\n" + ... + "\n]" becomes "[\n" + ... + ",\n" +
// element + "\n]".
void FlightPlansText::OpenElement() {
    if (m_records.empty()) {
        m_text.assign(kOpening);
    } else {
        m_text.resize(m_text.size() - (sizeof kClosing - 1));
        m_text += kSeparator;
    }
}

void FlightPlansText::CloseElement(std::size_t begin, std::string callsign) {
    const std::size_t size = m_text.size() - begin;
    m_text += kClosing;
    m_records.push_back(Record{std::move(callsign), begin, size});
}

void FlightPlansText::AppendElement(const nlohmann::json& element, std::string callsign) {
    const std::size_t before = m_text.size();
    OpenElement();
    const std::size_t begin = m_text.size();
    try {
        AppendExchangeElementText(m_text, element);
    } catch (...) {
        // As it was: the text stays that of its records.
        m_text.resize(before - (m_records.empty() ? 1 : sizeof kClosing - 1));
        m_text += m_records.empty() ? "]" : kClosing;
        throw;
    }
    CloseElement(begin, std::move(callsign));
}

}  // namespace ravelin
