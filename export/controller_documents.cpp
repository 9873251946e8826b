#include "controller_documents.h"

#include <nlohmann/json.hpp>

namespace ravelin {

nlohmann::json MakeControllerFile(const std::string& callsign, const std::string& positionId) {
    nlohmann::json file;
    file["callsign"] = callsign;
    file["id"] = positionId;
    return file;
}

nlohmann::json MakeControllerEntry(const ControllerFields& controller,
                                   const std::optional<std::string>& ownCallsign) {
    nlohmann::json entry;
    entry["callsign"] = controller.callsign;
    entry["positionId"] = controller.positionId;
    entry["rating"] = controller.rating;
    entry["facility"] = controller.facility;
    // A frequency that is not finite comes out as null; strip applications show no frequency.
    entry["frequency"] = controller.primaryFrequency;
    entry["isMe"] = ownCallsign.has_value() && *ownCallsign == controller.callsign;
    return entry;
}

}  // namespace ravelin
