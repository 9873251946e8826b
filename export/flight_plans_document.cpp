/*
 * Edits the flight plans in memory, one callsign at a time. UpdateFlightPlans filters the document
 * into a new array, then appends a fresh record or returns what is left; nullopt tells the caller
 * to write nothing.
 */
#include "flight_plans_document.h"

#include <utility>

namespace ravelin {

nlohmann::json FlightPlansOrEmpty(std::optional<nlohmann::json> read) {
    return read ? std::move(*read) : nlohmann::json::array();
}

FlightPlansRemoval RemoveFlightPlans(const nlohmann::json& document, const std::string& callsign) {
    FlightPlansRemoval removal;
    for (const nlohmann::json& record : document) {
        // Duplicates go together: removing A from A, B, A keeps B and counts 2.
        if (record.value("callsign", std::string()) == callsign)
            ++removal.removed;
        else
            removal.kept.push_back(record);
    }
    return removal;
}

void AppendFlightPlan(nlohmann::json& document, nlohmann::json record) {
    document.push_back(std::move(record));
}

std::optional<nlohmann::json> UpdateFlightPlans(const std::optional<nlohmann::json>& read,
                                                const std::string& callsign, bool matchesAirport,
                                                const std::function<nlohmann::json()>& makeRecord) {
    if (!matchesAirport && !read) return std::nullopt;
    static const nlohmann::json kEmpty = nlohmann::json::array();
    FlightPlansRemoval removal = RemoveFlightPlans(read ? *read : kEmpty, callsign);
    if (!matchesAirport) {
        if (removal.removed == 0) return std::nullopt;
        // kept is a member of a local, which a return does not move by itself; without std::move
        // the whole array would be copied.
        return std::move(removal.kept);
    }
    AppendFlightPlan(removal.kept, makeRecord());
    return std::move(removal.kept);
}

}  // namespace ravelin
