// The documents of the controller file and the controllers list file, from plain values.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace ravelin {

// The controller file: the own position.
nlohmann::json MakeControllerFile(const std::string& callsign, const std::string& positionId);

// What the client reports about one controller, named after its getters.
struct ControllerFields {
    std::string callsign;
    std::string positionId;
    int rating = 0;
    int facility = 0;
    double primaryFrequency = 0.0;
};

// One entry of the controllers list. "isMe" holds when the callsign equals the own callsign byte
// for byte; with no own controller (nullopt) no entry is the own one, not even one whose callsign
// is empty.
nlohmann::json MakeControllerEntry(const ControllerFields& controller,
                                   const std::optional<std::string>& ownCallsign);

}  // namespace ravelin
