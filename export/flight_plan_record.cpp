#include "flight_plan_record.h"

#include "exchange/exchange_text.h"

#include <charconv>
#include <climits>
#include <string_view>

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
}  // namespace

nlohmann::json MakeFlightPlanRecord(const FlightPlanFields& f) {
    nlohmann::json record;
    record["callsign"] = f.callsign;
    record["aircraftType"] = f.aircraftFPType;
    // One character whatever the host returns, a zero character included.
    record["turbType"] = std::string(1, f.aircraftType);
    record["speed"] = f.trueAirspeed;
    record["departure"] = f.origin;
    record["eobt"] = ReadEobt(f.estimatedDepartureTime.c_str());
    record["arrival"] = f.destination;
    // Decimal text, unscaled, where the other numbers of the record are numbers: the form that
    // strip applications read.
    record["cruiseLevel"] = std::to_string(f.finalAltitude);
    record["flightRules"] = f.planType;
    record["flightRoute"] = f.route;
    record["sid"] = f.sidName;
    record["stand"] = FindStand(f.scratchPad);
    record["sqk"] = f.squawk;
    // Nothing computes these times yet; strip applications expect the members to be there.
    record["horaPm"] = 0;
    record["horaRodaje"] = 0;
    record["horaDespegue"] = 0;
    record["ctot"] = 0;
    record["pistaSalida"] = f.departureRwy;
    record["assumed"] = f.trackingControllerIsMe;
    record["groundState"] = f.groundState.value_or(std::string());
    record["clearedFlag"] = f.clearenceFlag;
    return record;
}

void AppendFlightPlanRecordText(std::string& text, const FlightPlanFields& f) {
    // The members of MakeFlightPlanRecord, in the order of their keys' bytes.
    using Key = ElementTextWriter::Key;
    static const Key kAircraftType("aircraftType"), kArrival("arrival"), kAssumed("assumed"),
        kCallsign("callsign"), kClearedFlag("clearedFlag"), kCruiseLevel("cruiseLevel"),
        kCtot("ctot"), kDeparture("departure"), kEobt("eobt"), kFlightRoute("flightRoute"),
        kFlightRules("flightRules"), kGroundState("groundState"), kHoraDespegue("horaDespegue"),
        kHoraPm("horaPm"), kHoraRodaje("horaRodaje"), kPistaSalida("pistaSalida"), kSid("sid"),
        kSpeed("speed"), kSqk("sqk"), kStand("stand"), kTurbType("turbType");
    ElementTextWriter record(text);
    record.Text(kAircraftType, f.aircraftFPType);
    record.Text(kArrival, f.destination);
    record.Boolean(kAssumed, f.trackingControllerIsMe);
    record.Text(kCallsign, f.callsign);
    record.Boolean(kClearedFlag, f.clearenceFlag);
    char cruiseLevel[16];
    const std::to_chars_result cruiseLevelEnd =
        std::to_chars(cruiseLevel, cruiseLevel + sizeof cruiseLevel, f.finalAltitude);
    record.Text(
        kCruiseLevel,
        std::string_view(cruiseLevel, static_cast<std::size_t>(cruiseLevelEnd.ptr - cruiseLevel)));
    record.Number(kCtot, 0);
    record.Text(kDeparture, f.origin);
    record.Number(kEobt, ReadEobt(f.estimatedDepartureTime.c_str()));
    record.Text(kFlightRoute, f.route);
    record.Text(kFlightRules, f.planType);
    record.Text(kGroundState,
                f.groundState ? std::string_view(*f.groundState) : std::string_view());
    record.Number(kHoraDespegue, 0);
    record.Number(kHoraPm, 0);
    record.Number(kHoraRodaje, 0);
    record.Text(kPistaSalida, f.departureRwy);
    record.Text(kSid, f.sidName);
    record.Number(kSpeed, f.trueAirspeed);
    record.Text(kSqk, f.squawk);
    record.Text(kStand, StandIn(f.scratchPad));
    record.Text(kTurbType, std::string_view(&f.aircraftType, 1));
    record.Close();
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
