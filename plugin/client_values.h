// The converter: the one place that reads the client's handles into plain values, which the
// layers below take. Each text is copied as soon as the client returns it, since its buffer is the
// client's and may be reused by the next call, and converted to UTF-8 for the files.
#pragma once

#include "EuroScopePlugIn.h"
#include "export/controller_documents.h"
#include "export/flight_plan_record.h"

#include <functional>
#include <optional>
#include <string>

namespace ravelin {

// Called with the scratch pad as the client gave it (its code page), right after it is read and
// before any other field: the record's debug message has its place there in the client's calls.
using ScratchPadRead = std::function<void(const std::string& scratchPad)>;

// What the client reports of the flight plan, into `fields`, whose texts keep their storage for
// the next record. `scratchPadRead` may be empty.
void ReadFlightPlanFields(const EuroScopePlugIn::CFlightPlan& flightPlan, FlightPlanFields& fields,
                          const ScratchPadRead& scratchPadRead);

// What the client reports of a controller.
ControllerFields ReadControllerFields(const EuroScopePlugIn::CController& controller);

// The callsign of a flight plan or a controller, read from a handle that the caller has found
// valid.
std::string CallsignOf(const EuroScopePlugIn::CFlightPlan& flightPlan);
std::string CallsignOf(const EuroScopePlugIn::CController& controller);

// A flight plan's airports, as its data gives them.
std::string OriginOf(const EuroScopePlugIn::CFlightPlanData& data);
std::string DestinationOf(const EuroScopePlugIn::CFlightPlanData& data);

// A controller's position id, from a valid handle.
std::string PositionIdOf(const EuroScopePlugIn::CController& controller);

// The own callsign, from ControllerMyself(): nullopt while the client does not know the own
// position (its own handle is valid even then, with an empty callsign, which is nobody's).
std::optional<std::string> OwnCallsignOf(const EuroScopePlugIn::CController& me);

}  // namespace ravelin
