#include "flight_plan_record.h"

#include "exchange/exchange_text.h"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <climits>
#include <string_view>
#include <utility>

namespace ravelin {

namespace {
// A letter or digit of a stand, in either case.
bool IsStandCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// FindStand's stand, as a part of the scratch pad.
std::string_view StandIn(std::string_view scratchPad) {
    // A scan by hand: a record is built for every flight at every event of a connect storm, and
    // the library's case-insensitive expression cost a good part of the record on Windows.
    static constexpr char kMark[] = "grp/s/";
    constexpr std::size_t kMarkSize = sizeof kMark - 1;
    const auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    for (std::size_t at = 0; at + kMarkSize < scratchPad.size(); ++at) {
        std::size_t same = 0;
        while (same < kMarkSize && lower(scratchPad[at + same]) == kMark[same]) ++same;
        if (same < kMarkSize || !IsStandCharacter(scratchPad[at + kMarkSize])) continue;
        const std::size_t begin = at + kMarkSize;
        std::size_t end = begin;
        while (end < scratchPad.size() && IsStandCharacter(scratchPad[end])) ++end;
        return scratchPad.substr(begin, end - begin);
    }
    return std::string_view();
}

// The record, once: each member's key, its form and its value from the fields. The object and the
// straight text are both made from this table.
namespace record {

enum class Form {
    kText,
    kNumber,
    // Decimal text, unscaled, where the other numbers of the record are numbers: the form that
    // strip applications read.
    kNumberAsText,
    kBoolean,
    // Always the number 0, from no field: members that nothing computes yet and that strip
    // applications expect to be there.
    kZero,
};

// A member's value: its text for a text, its number otherwise (a boolean as 0 or 1). A text is a
// view into the fields. A member of the form kZero has no value to read.
struct Value {
    std::string_view text;
    int number;  // the client's numbers are ints
};
constexpr Value Text(std::string_view text) {
    return {text, 0};
}
constexpr Value Number(int number) {
    return {{}, number};
}

using F = const FlightPlanFields&;

struct Member {
    const char* key;
    Form form;
    Value (*value)(F);
};

// In the order of the keys' bytes, the order of the straight text.
constexpr Member kMembers[] = {
    {"aircraftType", Form::kText, [](F f) { return Text(f.aircraftFPType); }},
    {"arrival", Form::kText, [](F f) { return Text(f.destination); }},
    {"assumed", Form::kBoolean, [](F f) { return Number(f.trackingControllerIsMe); }},
    {"callsign", Form::kText, [](F f) { return Text(f.callsign); }},
    {"clearedFlag", Form::kBoolean, [](F f) { return Number(f.clearenceFlag); }},
    {"cruiseLevel", Form::kNumberAsText, [](F f) { return Number(f.finalAltitude); }},
    {"ctot", Form::kZero, nullptr},
    {"departure", Form::kText, [](F f) { return Text(f.origin); }},
    {"eobt", Form::kNumber, [](F f) { return Number(ReadEobt(f.estimatedDepartureTime.c_str())); }},
    {"flightRoute", Form::kText, [](F f) { return Text(f.route); }},
    {"flightRules", Form::kText, [](F f) { return Text(f.planType); }},
    {"groundState", Form::kText,
     [](F f) { return Text(f.groundState ? *f.groundState : std::string_view()); }},
    {"horaDespegue", Form::kZero, nullptr},
    {"horaPm", Form::kZero, nullptr},
    {"horaRodaje", Form::kZero, nullptr},
    {"pistaSalida", Form::kText, [](F f) { return Text(f.departureRwy); }},
    {"sid", Form::kText, [](F f) { return Text(f.sidName); }},
    {"speed", Form::kNumber, [](F f) { return Number(f.trueAirspeed); }},
    {"sqk", Form::kText, [](F f) { return Text(f.squawk); }},
    {"stand", Form::kText, [](F f) { return Text(StandIn(f.scratchPad)); }},
    // One character whatever the client returns, a zero character included.
    {"turbType", Form::kText, [](F f) { return Text(std::string_view(&f.aircraftType, 1)); }},
};
constexpr std::size_t kCount = sizeof kMembers / sizeof kMembers[0];

constexpr bool InKeyOrder() {
    for (std::size_t i = 1; i < kCount; ++i)
        if (!(std::string_view(kMembers[i - 1].key) < std::string_view(kMembers[i].key)))
            return false;
    return true;
}
static_assert(kCount == 21, "the record has 21 members");
static_assert(InKeyOrder(), "the straight text writes the members in their keys' byte order");

// Calls `put` with each member's index as a std::integral_constant, in the table's order: each
// call is made for its member at compile time, so that the form is known and the value's read
// inlined, as with 21 calls written by hand.
template <typename Put, std::size_t... I>
void ForEachMember(Put&& put, std::index_sequence<I...>) {
    (put(std::integral_constant<std::size_t, I>()), ...);
}
template <typename Put>
void ForEachMember(Put&& put) {
    ForEachMember(std::forward<Put>(put), std::make_index_sequence<kCount>());
}

template <std::size_t... I>
constexpr std::array<ElementTextWriter::Key, kCount> MakeKeys(std::index_sequence<I...>) {
    return {ElementTextWriter::Key(kMembers[I].key)...};
}

// The members' keys with their lines, made at compile time.
constexpr std::array<ElementTextWriter::Key, kCount> kKeys =
    MakeKeys(std::make_index_sequence<kCount>());

}  // namespace record
}  // namespace

nlohmann::json MakeFlightPlanRecord(const FlightPlanFields& fields) {
    nlohmann::json object;
    record::ForEachMember([&](auto index) {
        constexpr record::Member kMember = record::kMembers[decltype(index)::value];
        nlohmann::json& member = object[kMember.key];
        if constexpr (kMember.form == record::Form::kText)
            member = std::string(kMember.value(fields).text);
        else if constexpr (kMember.form == record::Form::kNumber)
            member = kMember.value(fields).number;
        else if constexpr (kMember.form == record::Form::kNumberAsText)
            member = std::to_string(kMember.value(fields).number);
        else if constexpr (kMember.form == record::Form::kBoolean)
            member = kMember.value(fields).number != 0;
        else
            member = 0;
    });
    return object;
}

void AppendFlightPlanRecordText(std::string& text, const FlightPlanFields& fields) {
    ElementTextWriter writer(text);
    record::ForEachMember([&](auto index) {
        constexpr std::size_t kIndex = decltype(index)::value;
        constexpr record::Member kMember = record::kMembers[kIndex];
        const ElementTextWriter::Key& key = record::kKeys[kIndex];
        if constexpr (kMember.form == record::Form::kText) {
            writer.PutText(key, kMember.value(fields).text);
        } else if constexpr (kMember.form == record::Form::kNumber) {
            writer.PutNumber(key, kMember.value(fields).number);
        } else if constexpr (kMember.form == record::Form::kNumberAsText) {
            char digits[24];
            const std::to_chars_result end =
                std::to_chars(digits, digits + sizeof digits, kMember.value(fields).number);
            writer.PutText(key,
                           std::string_view(digits, static_cast<std::size_t>(end.ptr - digits)));
        } else if constexpr (kMember.form == record::Form::kBoolean) {
            writer.PutBoolean(key, kMember.value(fields).number != 0);
        } else {
            writer.PutNumber(key, 0);
        }
    });
    writer.Close();
}

std::string FindStand(const std::string& scratchPad) {
    return std::string(StandIn(scratchPad));
}

int ReadEobt(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // The magnitude is held at the limit once it gets there, so it never overflows however many
    // digits follow.
    const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
    long long magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

void ScratchPadMessage(const std::string& scratchPad, std::string& message) {
    static constexpr char kPrefix[] = "ScratchPad: ";
    message.clear();
    message.append(kPrefix, sizeof kPrefix - 1).append(scratchPad);
}

}  // namespace ravelin
