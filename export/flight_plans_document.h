// The flight plans file's document: an array of flight plan records, changed one flight at a time.
// These work on the document alone; reading and writing the file is the caller's.
//
// The library's own errors are kept as they are (the strip application and the user see the same
// type_error texts whatever the caller), so a document that is not as expected fails with:
//   type_error 306 "cannot use value() with <type>"    an element that is not an object,
//   type_error 302 "type must be string, but is <type>" a "callsign" that is not a string,
//   type_error 308 "cannot use push_back() with <type>" an append to a document not an array.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ravelin {

// The document of a file as read; a file that did not open holds the empty set.
nlohmann::json FlightPlansOrEmpty(std::optional<nlohmann::json> read);

struct FlightPlansRemoval {
    nlohmann::json kept = nlohmann::json::array();  // always an array, in the document's order
    std::size_t removed = 0;
};

// Takes out every record whose "callsign" equals the callsign, byte for byte; a record without a
// "callsign" counts as "". Goes through the document as the library iterates it: an array's
// elements, an object's member values in key order, nothing for null, a scalar as itself (which
// then fails as a non-object).
FlightPlansRemoval RemoveFlightPlans(const nlohmann::json& document, const std::string& callsign);

// Adds the record at the end; a null document becomes a one-record array.
void AppendFlightPlan(nlohmann::json& document, nlohmann::json record);

// The document that an update of one flight plan leaves, from the document read (nullopt: the
// file did not open); nullopt when the file is to be left as it is.
//
// A flight of the airport: its records are taken out and a fresh one, made only once the removal
// went through, is put at the end, so that the file goes from the old state to the new one in one
// write. A flight no longer of the airport: its records are taken out, so that a flight re-filed
// away does not stay on the board; when there are none the file is left alone.
std::optional<nlohmann::json> UpdateFlightPlans(const std::optional<nlohmann::json>& read,
                                                const std::string& callsign, bool matchesAirport,
                                                const std::function<nlohmann::json()>& makeRecord);

}  // namespace ravelin
