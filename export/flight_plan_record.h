// The flight plan record: the object of 21 members that tells the strip application what the client
// reports about one flight plan. Built from plain values so that its rules can be checked without
// a client.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace ravelin {

// What the client reports about one flight plan, as the client gives it, named after its getters.
struct FlightPlanFields {
    std::string scratchPad;
    std::string callsign;
    std::string aircraftFPType;
    char aircraftType = '\0';
    int trueAirspeed = 0;
    std::string origin;
    std::string estimatedDepartureTime;
    std::string destination;
    int finalAltitude = 0;
    std::string planType;
    std::string route;
    std::string sidName;
    std::string squawk;
    std::string departureRwy;
    bool trackingControllerIsMe = false;
    std::optional<std::string> groundState;  // nullopt: the client gives no text
    bool clearenceFlag = false;
};

// The record of the flight plan. Texts go in byte for byte, valid UTF-8 or not.
nlohmann::json MakeFlightPlanRecord(const FlightPlanFields& fields);

// Appends the record's text as an element of the flight plans file's array: the bytes that
// AppendExchangeElementText gives MakeFlightPlanRecord's object, without building the object.
void AppendFlightPlanRecordText(std::string& text, const FlightPlanFields& fields);

// The stand written in a scratch pad as "GRP/S/" and its letters and digits (any case, first
// occurrence anywhere in the text), in the scratch pad's own case; "" when there is none.
std::string FindStand(const std::string& scratchPad);

// The number at the start of the text, read as atoi reads it: leading C-locale whitespace skipped,
// an optional sign, the decimal digits up to the first other character; 0 when there is none (or
// no text). A number beyond the range of int saturates to INT_MAX or INT_MIN, as the Windows
// runtime's atoi does, instead of being undefined.
int ReadEobt(const char* text);

// The text shown in the message window for every record built, into `message`, whose storage is
// used again from record to record.
void ScratchPadMessage(const std::string& scratchPad, std::string& message);

}  // namespace ravelin
