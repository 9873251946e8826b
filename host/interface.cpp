// The plug-in interface of EuroScopePlugIn.h, implemented against the simulated host's world.
// Every operation that a plug-in calls is traced (when the host traces) as one line:
// "<object>.<operation>(<arguments>) -> <answer>".

#include "handle_access.h"
#include "host.h"

#include <cstdio>
#include <string>
#include <utility>

using namespace EuroScopePlugIn;
using ravelin::sim::Controller;
using ravelin::sim::Flight;
using ravelin::sim::HandleAccess;
using ravelin::sim::Host;

namespace {

// A null pointer prints as the bare word null and an empty text as a pair of quotes, so a trace
// line tells the two answers apart: the getters give null while the host answers no and an empty
// text for a handle to nothing.
std::string Quote(const char* text) {
    if (text == nullptr) return "null";
    return std::string("\"") + text + "\"";
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

// Formats with %g, which keeps six significant digits and drops trailing zeros: 118.505 prints as
// 118.505, where std::to_string would print 118.505000. The longest %g result fits easily in the
// buffer.
std::string Number(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

// The record behind a handle, with no regard to answersNo or to a flight that is disconnecting.
// Lookups, walks and the handles made from other handles use this one; getters and actions that
// must respect those two states go through Asked instead.
template <class HandleT>
Flight* FlightOf(const HandleT& h) {
    return HandleAccess::RecordOf<Flight>(h);
}

// Takes a null record, so trace lines can be built without a check. Operations that pass it the
// result of Asked therefore print "invalid" while the host answers no, even though the handle
// still has a record behind it.
std::string Name(const Flight* f) {
    return f ? f->callsign : std::string("invalid");
}
std::string Name(const Controller* c) {
    return c ? c->callsign : std::string("invalid");
}

// The line is built only when the host traces: the host's getters are on the plug-in's hot path,
// and the benchmarks time the plug-in through them.
#define RAVELIN_TRACE(host, line)                                                       \
    do {                                                                                \
        Host* const tracingHost = (host);                                               \
        if (tracingHost != nullptr && tracingHost->Tracing()) tracingHost->Trace(line); \
    } while (false)

// Times one of the host's operations while the host times them (Host::timeCalls).
class CallTimer {
public:
    // Nothing at all while the host does not time: the getters are called for every field of
    // every record.
    explicit CallTimer(Host* host) : m_host(host != nullptr && host->timeCalls ? host : nullptr) {
        // The choice to time was made once, in the constructor's initializer, and is kept in
        // m_host. If timeCalls changes while an operation runs, BeginCall and EndCall still come
        // in pairs.
        if (m_host != nullptr) m_host->BeginCall();
    }
    // Operations declare their timer as the first statement, so it is destroyed last: building the
    // trace line and queueing reports fall between BeginCall and EndCall, and early returns are
    // covered too.
    ~CallTimer() {
        if (m_host != nullptr) m_host->EndCall();
    }
    // A copy would call EndCall a second time for a single BeginCall and upset the host's count of
    // operations under way.
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

private:
    // Null when this operation is not timed, either because there is no host or because timeCalls
    // was off when it began.
    Host* m_host;
};

// A null record is allowed and gives a handle to nothing. This is how a failed lookup and the end
// of a walk over the flights reach the plug-in.
CFlightPlan MakeFlightPlan(Flight* f) {
    return HandleAccess::Make<CFlightPlan>(f);
}

CController MakeController(Controller* c) {
    return HandleAccess::MakeController(c);
}

// One overload for each handle type, so that FlightText, AskedFlight and the trace macro can write
// HostOf(h) whatever they are given. Flight handles reach the host through their record, so a
// handle to nothing has no host, and callers must expect null.
Host* HostOf(const CFlightPlan& h) {
    return HandleAccess::HostOf<Flight>(h);
}
Host* HostOf(const CFlightPlanData& h) {
    return HandleAccess::HostOf<Flight>(h);
}
Host* HostOf(const CFlightPlanControllerAssignedData& h) {
    return HandleAccess::HostOf<Flight>(h);
}
Host* HostOf(const CController& h) {
    return HandleAccess::HostOf(h);
}
Host* HostOf(const CPlugIn& p) {
    return HandleAccess::HostOf(p);
}
Host* HostOf(const CRadarScreen& s) {
    return HandleAccess::HostOf(s);
}

// Can be null even for a handle that counts as valid: the one from ControllerMyself before the
// client knows the own position.
Controller* ControllerOf(const CController& c) {
    return HandleAccess::RecordOf(c);
}

// The record that a getter or an action of a handle works on: none while the host answers no to
// everything, so that texts are null, numbers zero, flags false and every action is refused;
// none for a flight plan that is disconnecting, whose handle gives only its callsign.
bool AnswersNo(Host* host) {
    // No host counts as not answering no. A handle to nothing therefore gives empty texts, while a
    // handle to a known flight gives null texts as long as answersNo is set.
    return host != nullptr && host->answersNo;
}
template <class HandleT>
Flight* AskedFlight(const HandleT& h) {
    Flight* f = FlightOf(h);
    // The condition is the whole of the two tests joined by ||, and either one hides the record.
    // The null check on f comes before its owner is read, because a handle to nothing arrives here
    // as well.
    return AnswersNo(HostOf(h)) || (f != nullptr && f->owner.disconnected) ? nullptr : f;
}
// These overloads let FlightText call Asked(h) for any of the three flight handles; the controller
// overload further down has a rule of its own.
Flight* Asked(const CFlightPlan& h) {
    return AskedFlight(h);
}
Flight* Asked(const CFlightPlanData& h) {
    return AskedFlight(h);
}
Flight* Asked(const CFlightPlanControllerAssignedData& h) {
    return AskedFlight(h);
}

// A flight that another controller tracks: the client changes nothing of it for this one.
bool TrackedByAnother(const Host* host, const Flight* f) {
    // Needs a record and a host that are not null, so callers test the flight first. A flight that
    // nobody tracks passes as free: trackedBy "" gives false, the own callsign gives false, and
    // another controller's callsign gives true.
    return !f->trackedBy.empty() && !host->IsMe(f->trackedBy);
}
// Unlike for flights, the owner's disconnected flag is not looked at here: it is set for a flight
// plan that is being reported gone, and controllers have no such state.
Controller* Asked(const CController& c) {
    return AnswersNo(HostOf(c)) ? nullptr : ControllerOf(c);
}

// Host-side text getter on a flight record: traces and answers "" for a handle to nothing, null
// while the host answers no.
template <class HandleT>
const char* FlightText(const HandleT& h, const char* object, const char* op,
                       const std::string Flight::*field) {
    // The field arrives as a pointer to a member of Flight, so one body serves the text getters of
    // both data handles and a new one needs just its name and its field.
    const CallTimer timer(HostOf(h));
    Flight* f = Asked(h);
    // Three outcomes: the record's text; null while the host answers no; an empty text for a
    // handle to nothing or a disconnecting flight. The pointer leads into the record's own string,
    // so it holds good until that field changes or the record goes.
    const char* answer = f ? (f->*field).c_str() : AnswersNo(HostOf(h)) ? nullptr : "";
    RAVELIN_TRACE(HostOf(h),
                  std::string(object) + "(" + Name(f) + ")." + op + "() -> " + Quote(answer));
    return answer;
}

}  // namespace

// --- CFlightPlanData ---------------------------------------------------------------------------

const char* CFlightPlanData::GetOrigin() const {
    return FlightText(*this, "CFlightPlanData", "GetOrigin", &Flight::origin);
}
const char* CFlightPlanData::GetDestination() const {
    return FlightText(*this, "CFlightPlanData", "GetDestination", &Flight::destination);
}
const char* CFlightPlanData::GetRoute() const {
    return FlightText(*this, "CFlightPlanData", "GetRoute", &Flight::route);
}
const char* CFlightPlanData::GetSidName() const {
    return FlightText(*this, "CFlightPlanData", "GetSidName", &Flight::sid);
}
const char* CFlightPlanData::GetDepartureRwy() const {
    return FlightText(*this, "CFlightPlanData", "GetDepartureRwy", &Flight::departureRwy);
}
const char* CFlightPlanData::GetEstimatedDepartureTime() const {
    return FlightText(*this, "CFlightPlanData", "GetEstimatedDepartureTime", &Flight::eobt);
}
const char* CFlightPlanData::GetPlanType() const {
    return FlightText(*this, "CFlightPlanData", "GetPlanType", &Flight::planType);
}
const char* CFlightPlanData::GetAircraftFPType() const {
    return FlightText(*this, "CFlightPlanData", "GetAircraftFPType", &Flight::aircraftFPType);
}
char CFlightPlanData::GetAircraftType() const {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    // A flight whose type was not set holds '\0' as well, so the plug-in cannot tell that case
    // from a handle to nothing.
    char answer = f ? f->aircraftType : '\0';
    RAVELIN_TRACE(HostOf(*this), "CFlightPlanData(" + Name(f) + ").GetAircraftType() -> '" +
                                     std::string(1, answer) + "'");
    return answer;
}
int CFlightPlanData::GetTrueAirspeed() const {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    // Zero stands both for no record and for a flight without an airspeed.
    int answer = f ? f->trueAirspeed : 0;
    RAVELIN_TRACE(HostOf(*this), "CFlightPlanData(" + Name(f) + ").GetTrueAirspeed() -> " +
                                     std::to_string(answer));
    return answer;
}

// --- CFlightPlanControllerAssignedData -----------------------------------------------------------

const char* CFlightPlanControllerAssignedData::GetSquawk() const {
    return FlightText(*this, "CFlightPlanControllerAssignedData", "GetSquawk", &Flight::squawk);
}
const char* CFlightPlanControllerAssignedData::GetScratchPadString() const {
    return FlightText(*this, "CFlightPlanControllerAssignedData", "GetScratchPadString",
                      &Flight::scratchPad);
}
// Writes a scratch pad text or, when the text is one of the host's ground-state words, sets the
// ground state. It is refused, with nothing changed or reported, for a null text, for a flight
// that Asked hides and for one tracked by another controller. An untracked flight may be written.
bool CFlightPlanControllerAssignedData::SetScratchPadString(const char* sString) {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    Host* host = HostOf(*this);
    bool answer = false;
    if (f != nullptr && sString != nullptr && !TrackedByAnother(host, f)) {
        // Copied before anything is written: sString may be the pointer that GetScratchPadString
        // gave out, which leads into the very string that is about to be replaced.
        const std::string text = sString;
        bool isGroundState = false;
        // The whole text must match, letter case included: "TAXI" is a ground state, while "taxi"
        // or "TAXI 1" is stored as ordinary scratch pad text.
        for (const auto& word : host->groundStates) isGroundState = isGroundState || word == text;
        answer = true;
        // Traced before the reports, which may come from inside this call.
        RAVELIN_TRACE(host, "CFlightPlanControllerAssignedData(" + Name(f) +
                                ").SetScratchPadString(" + Quote(sString) + ") -> true");
        // A copy, because QueueReport may run the plug-in's callbacks before it returns and the
        // second report still needs the callsign. The record itself is not touched after the first
        // report.
        const std::string callsign = f->callsign;
        if (!isGroundState) {
            f->scratchPad = text;
            host->QueueReport(callsign, ravelin::sim::kDataScratchPad);
            return answer;
        }
        // A ground-state word sets the ground state. The current client leaves the word in the
        // scratch pad; the old one takes it up, the scratch pad keeping its text.
        const std::string state = host->GroundStateOfWord(text);
        // NSTS reads back as an empty state, which is stored as no state at all, so GetGroundState
        // gives "" afterwards. Any other word that reads back as text is stored as that text.
        if (state.empty())
            f->groundState.reset();
        else
            f->groundState = state;
        const bool keepsWord =
            host->client.groundStates == ravelin::sim::ClientBehaviour::GroundStates::kCurrent;
        // Written before the first report, so that a callback running inside the call finds the
        // ground state and the scratch pad already in step.
        if (keepsWord) f->scratchPad = text;
        // The ground state is reported first and the scratch pad second, the latter only if it was
        // written. With the current behaviour, writing "TAXI" makes two reports; with the old one
        // it makes a single report.
        host->QueueReport(callsign, ravelin::sim::kDataGroundState);
        if (keepsWord) host->QueueReport(callsign, ravelin::sim::kDataScratchPad);
        return answer;
    }
    // Reached only when the write was refused, so the answer traced here is false; the accepted
    // paths have traced and returned above.
    RAVELIN_TRACE(host, "CFlightPlanControllerAssignedData(" + Name(f) + ").SetScratchPadString(" +
                            Quote(sString) + ") -> " + Bool(answer));
    return answer;
}

// --- CFlightPlan ---------------------------------------------------------------------------------

// The one thing that a disconnecting flight plan's handle still gives.
const char* CFlightPlan::GetCallsign() const {
    const CallTimer timer(HostOf(*this));
    // Goes past Asked on purpose, since Asked would hide a disconnecting flight. The answersNo
    // test has to be repeated here for that reason.
    Flight* f = AnswersNo(HostOf(*this)) ? nullptr : FlightOf(*this);
    const char* answer = f                          ? f->callsign.c_str()
                         : AnswersNo(HostOf(*this)) ? nullptr
                                                    : ravelin::sim::kNullHandleCallsign;
    RAVELIN_TRACE(HostOf(*this), "CFlightPlan(" + Name(f) + ").GetCallsign() -> " + Quote(answer));
    return answer;
}

CFlightPlanData CFlightPlan::GetFlightPlanData() const {
    const CallTimer timer(HostOf(*this));
    // FlightOf rather than Asked, so that the new handle keeps its record and, through it, its
    // host. With Asked, a host that answers no would hand out a handle to nothing, whose getters
    // give "" instead of null.
    Flight* f = FlightOf(*this);
    RAVELIN_TRACE(HostOf(*this), "CFlightPlan(" + Name(f) + ").GetFlightPlanData()");
    return HandleAccess::Make<CFlightPlanData>(f);
}

CFlightPlanControllerAssignedData CFlightPlan::GetControllerAssignedData() const {
    const CallTimer timer(HostOf(*this));
    // Keeps the record for the same reason as GetFlightPlanData; the new handle's own getters and
    // its setter then decide what they may give or change.
    Flight* f = FlightOf(*this);
    RAVELIN_TRACE(HostOf(*this), "CFlightPlan(" + Name(f) + ").GetControllerAssignedData()");
    return HandleAccess::Make<CFlightPlanControllerAssignedData>(f);
}

bool CFlightPlan::GetTrackingControllerIsMe() const {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    Host* host = HostOf(*this);
    // The host is reached only once f is known not to be null, because a handle to nothing has no
    // host either.
    bool answer = f != nullptr && host->IsMe(f->trackedBy);
    RAVELIN_TRACE(host,
                  "CFlightPlan(" + Name(f) + ").GetTrackingControllerIsMe() -> " + Bool(answer));
    return answer;
}

const char* CFlightPlan::GetGroundState() const {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    // Both a missing record and a missing state fall through to the second test: a known flight
    // without a state gives "", and the same flight gives null while the host answers no, because
    // Asked has then hidden it.
    const char* answer = (f && f->groundState)      ? f->groundState->c_str()
                         : AnswersNo(HostOf(*this)) ? nullptr
                                                    : "";
    RAVELIN_TRACE(HostOf(*this),
                  "CFlightPlan(" + Name(f) + ").GetGroundState() -> " + Quote(answer));
    return answer;
}

bool CFlightPlan::GetClearenceFlag() const {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    // False can mean not cleared, no such flight, a flight that is disconnecting or a host that
    // answers no.
    bool answer = f != nullptr && f->cleared;
    RAVELIN_TRACE(HostOf(*this),
                  "CFlightPlan(" + Name(f) + ").GetClearenceFlag() -> " + Bool(answer));
    return answer;
}

int CFlightPlan::GetFinalAltitude() const {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    int answer = f ? f->finalAltitude : 0;
    RAVELIN_TRACE(HostOf(*this),
                  "CFlightPlan(" + Name(f) + ").GetFinalAltitude() -> " + std::to_string(answer));
    return answer;
}

// Takes the flight for the own controller. It needs an own controller and a flight that is free or
// already the own one; in the latter case it succeeds again and queues another report.
bool CFlightPlan::StartTracking() {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    Host* host = HostOf(*this);
    bool answer = false;
    if (f != nullptr && host->Me() != nullptr && !TrackedByAnother(host, f)) {
        f->trackedBy = host->Me()->callsign;
        answer = true;
    }
    // Traced before the report, as in the other actions: with reports made within the call, the
    // callbacks' own trace lines then follow the line of the action that caused them.
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").StartTracking() -> " + Bool(answer));
    if (answer) host->QueueReport(f->callsign, ravelin::sim::kDataTracking);
    return answer;
}

// Gives up only a flight that the own controller tracks. An untracked flight is refused, so a
// second call in a row answers false and queues no report.
bool CFlightPlan::EndTracking() {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    Host* host = HostOf(*this);
    bool answer = false;
    if (f != nullptr && host->IsMe(f->trackedBy)) {
        f->trackedBy.clear();
        answer = true;
    }
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").EndTracking() -> " + Bool(answer));
    if (answer) host->QueueReport(f->callsign, ravelin::sim::kDataTracking);
    return answer;
}

bool CFlightPlan::InitiateHandoff(const char* sTargetController) {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    Host* host = HostOf(*this);
    bool answer = false;
    if (f != nullptr && sTargetController != nullptr && host->IsMe(f->trackedBy)) {
        std::string target = sTargetController;
        // The target must be a controller the host knows and not the own one, so a handoff to
        // oneself or to an unknown callsign is refused and leaves handoffTo as it was.
        if (host->FindController(target) != nullptr && !host->IsMe(target)) {
            // Just the offer is recorded: trackedBy still names the own controller until the
            // handoff is accepted. Offering the flight again replaces the earlier target.
            f->handoffTo = target;
            answer = true;
        }
    }
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").InitiateHandoff(" + Quote(sTargetController) +
                            ") -> " + Bool(answer));
    if (answer) host->QueueReport(f->callsign, ravelin::sim::kDataHandoff);
    return answer;
}

void CFlightPlan::AcceptHandoff() {
    const CallTimer timer(HostOf(*this));
    Flight* f = Asked(*this);
    Host* host = HostOf(*this);
    // Whoever tracks the flight does not matter here, only that the handoff names the own
    // controller. The result is kept in a flag because handoffTo is cleared before the report is
    // queued.
    const bool accepted = f != nullptr && host->IsMe(f->handoffTo);
    if (accepted) {
        // The new tracker is copied out of handoffTo, so this has to come before the clear.
        f->trackedBy = f->handoffTo;
        f->handoffTo.clear();
    }
    // There is no answer to give the plug-in, and the line reads the same whether the handoff was
    // accepted or not; the report that follows an accepted one marks the difference.
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").AcceptHandoff()");
    if (accepted) host->QueueReport(f->callsign, ravelin::sim::kDataTracking);
}

// --- CController ---------------------------------------------------------------------------------

const char* CController::GetCallsign() const {
    const CallTimer timer(HostOf(*this));
    Controller* c = Asked(*this);
    // Same three outcomes as for a flight's texts: the record's text, null while the host answers
    // no, otherwise empty. The pointer leads into the controller's record and is good until the
    // callsign changes or the record goes.
    const char* answer = c ? c->callsign.c_str() : AnswersNo(HostOf(*this)) ? nullptr : "";
    RAVELIN_TRACE(HostOf(*this), "CController(" + Name(c) + ").GetCallsign() -> " + Quote(answer));
    return answer;
}

const char* CController::GetPositionId() const {
    const CallTimer timer(HostOf(*this));
    Controller* c = Asked(*this);
    const char* answer = c ? c->positionId.c_str() : AnswersNo(HostOf(*this)) ? nullptr : "";
    RAVELIN_TRACE(HostOf(*this),
                  "CController(" + Name(c) + ").GetPositionId() -> " + Quote(answer));
    return answer;
}

int CController::GetRating() const {
    const CallTimer timer(HostOf(*this));
    Controller* c = Asked(*this);
    // The own position gives zero here too for as long as the client does not know it, although
    // its handle is valid.
    int answer = c ? c->rating : 0;
    RAVELIN_TRACE(HostOf(*this),
                  "CController(" + Name(c) + ").GetRating() -> " + std::to_string(answer));
    return answer;
}

int CController::GetFacility() const {
    const CallTimer timer(HostOf(*this));
    Controller* c = Asked(*this);
    int answer = c ? c->facility : 0;
    RAVELIN_TRACE(HostOf(*this),
                  "CController(" + Name(c) + ").GetFacility() -> " + std::to_string(answer));
    return answer;
}

double CController::GetPrimaryFrequency() const {
    const CallTimer timer(HostOf(*this));
    Controller* c = Asked(*this);
    // The frequency is handed out unrounded; the six significant digits of Number shape the trace
    // line alone.
    double answer = c ? c->frequency : 0.0;
    RAVELIN_TRACE(HostOf(*this),
                  "CController(" + Name(c) + ").GetPrimaryFrequency() -> " + Number(answer));
    return answer;
}

// --- CRadarScreen --------------------------------------------------------------------------------

void CRadarScreen::StartTagFunction(const char* sCallsign, const char* sItemPlugInName,
                                    int ItemCode, const char* sItemString,
                                    const char* sFunctionPlugInName, int FunctionId, POINT Pt,
                                    RECT Area) {
    // Built before the null check on the host, which is fine because a timer without a host does
    // nothing.
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    if (host == nullptr) return;
    RAVELIN_TRACE(host, "CRadarScreen.StartTagFunction(" + Quote(sCallsign) + ", " +
                            Quote(sItemPlugInName) + ", " + std::to_string(ItemCode) + ", " +
                            Quote(sItemString) + ", " + Quote(sFunctionPlugInName) + ", " +
                            std::to_string(FunctionId) + ", {" + std::to_string(Pt.x) + "," +
                            std::to_string(Pt.y) + "}, {" + std::to_string(Area.left) + "," +
                            std::to_string(Area.top) + "," + std::to_string(Area.right) + "," +
                            std::to_string(Area.bottom) + "})");
    // The host's own tag function 27 on its item 58 toggles the flight's cleared flag.
    const int kClearedFlagItem = 58;
    const int kToggleClearedFlag = 27;
    // A null function plug-in name selects the host's own functions. A call that names another
    // plug-in, or another item or function, is traced and has no further effect; the item's
    // plug-in name, its text, the point and the area play no part in the choice.
    if (sCallsign != nullptr && sFunctionPlugInName == nullptr && ItemCode == kClearedFlagItem &&
        FunctionId == kToggleClearedFlag && !host->answersNo)
        host->ToggleCleared(sCallsign);
}

// The screen takes the host that is active when it is constructed and keeps it. With none active
// both pointers are null, and StartTagFunction returns at once.
CRadarScreen::CRadarScreen()
    : m_host(Host::Active()), m_plugIn(Host::Active() ? Host::Active()->PlugIn() : nullptr) {}

// --- CPlugIn -------------------------------------------------------------------------------------

CPlugIn::~CPlugIn() = default;

// Attaches the plug-in to the active host and passes on its code, name and version; the last two
// texts are not used. This runs before the derived plug-in's own constructor, so a virtual call
// made through the pointer during the attach would not reach the plug-in's overrides.
CPlugIn::CPlugIn(int CompatibilityCode, const char* sPlugInName, const char* sVersionNumber,
                 const char*, const char*)
    : m_host(Host::Active()) {
    if (Host* host = HostOf(*this))
        host->AttachPlugIn(this, CompatibilityCode, sPlugInName, sVersionNumber);
}

void CPlugIn::RegisterDisplayType(const char* sDisplayTypeName, bool NeedRadarContent,
                                  bool GeoReferenced, bool CanBeSaved, bool CanBeCreated) {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    if (host == nullptr) return;
    // A null name is recorded as an empty one, since a std::string must not be built from null.
    // Registering the same name twice gives two entries.
    host->registeredDisplayTypes.push_back(sDisplayTypeName ? sDisplayTypeName : "");
    RAVELIN_TRACE(host, "CPlugIn.RegisterDisplayType(" + Quote(sDisplayTypeName) + ", " +
                            Bool(NeedRadarContent) + ", " + Bool(GeoReferenced) + ", " +
                            Bool(CanBeSaved) + ", " + Bool(CanBeCreated) + ")");
}

void CPlugIn::DisplayUserMessage(const char* sHandlerName, const char* sSenderName,
                                 const char* sMessage, bool ShowHandler, bool ShowUnread,
                                 bool ShowUnreadEvenIfBusy, bool StartFlashing,
                                 bool NeedConfirmation) {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    if (host == nullptr) return;
    RAVELIN_TRACE(host, "CPlugIn.DisplayUserMessage(" + Quote(sHandlerName) + ", " +
                            Quote(sSenderName) + ", " + Quote(sMessage) + ", " + Bool(ShowHandler) +
                            ", " + Bool(ShowUnread) + ", " + Bool(ShowUnreadEvenIfBusy) + ", " +
                            Bool(StartFlashing) + ", " + Bool(NeedConfirmation) + ")");
    // Made in place: the plug-in shows a message for every record it builds.
    ravelin::sim::Message& m = host->messages.emplace_back();
    // Null texts become empty ones. A message without a handler is therefore counted under the
    // empty name in messageCounts.
    m.handler = sHandlerName ? sHandlerName : "";
    m.sender = sSenderName ? sSenderName : "";
    m.text = sMessage ? sMessage : "";
    // The flags keep the order of the parameters, from ShowHandler at 0 to NeedConfirmation at 4;
    // readers of Message::flags depend on it.
    m.flags[0] = ShowHandler;
    m.flags[1] = ShowUnread;
    m.flags[2] = ShowUnreadEvenIfBusy;
    m.flags[3] = StartFlashing;
    m.flags[4] = NeedConfirmation;
    ++host->messagesShown;
    ++host->messageCounts[m.handler];
    // Called before the window is trimmed, while m is sure to exist: with a messageLimit of 0 the
    // trimming removes this very message. The counters are already up to date here. With the
    // default limit, message 10001 pushes out the oldest, leaving 10000 kept and messagesShown at
    // 10001.
    if (host->onMessage) host->onMessage(m);
    while (host->messages.size() > host->messageLimit) host->messages.pop_front();
}

CFlightPlan CPlugIn::FlightPlanSelect(const char* sCallsign) const {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    // A null or unknown callsign ends in a handle to nothing. answersNo is not consulted, so the
    // flight is found even when its getters will then give nothing.
    Flight* f = (host && sCallsign) ? host->FindFlight(sCallsign) : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.FlightPlanSelect(" + Quote(sCallsign) + ") -> " + Name(f));
    return MakeFlightPlan(f);
}

CFlightPlan CPlugIn::FlightPlanSelectFirst() const {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    // Begins a walk in list order, which FlightPlanSelectNext continues; an empty list gives a
    // handle to nothing at once.
    Flight* f = (host && !host->Flights().empty()) ? host->Flights().front().get() : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.FlightPlanSelectFirst() -> " + Name(f));
    return MakeFlightPlan(f);
}

CFlightPlan CPlugIn::FlightPlanSelectNext(CFlightPlan CurrentFlightPlan) const {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    Flight* current = FlightOf(CurrentFlightPlan);
    Flight* f = nullptr;
    if (host != nullptr && current != nullptr) {
        size_t i = host->IndexOf(current);
        // With three flights, index 1 leads to the flight at 2, and index 2 gives 3 < 3, which is
        // false, so the handle to nothing ends the walk. Adding to i, rather than subtracting from
        // the size, keeps the unsigned comparison right for small lists.
        if (i + 1 < host->Flights().size()) f = host->Flights()[i + 1].get();
    }
    RAVELIN_TRACE(host, "CPlugIn.FlightPlanSelectNext(" + Name(current) + ") -> " + Name(f));
    return MakeFlightPlan(f);
}

CController CPlugIn::ControllerMyself() const {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    // Looked up for the trace line alone; the handle returned below does not depend on it.
    Controller* c = host ? host->Me() : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.ControllerMyself() -> " + Name(c));
    // The own position has no entry of the list: the client marks it "myself" instead, and so
    // the handle is valid whether or not the client knows the own position yet; its getters then
    // give empty texts and zeros.
    return HandleAccess::MakeMyself();
}

CController CPlugIn::ControllerSelectFirst() const {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    // The own controller is not filtered out: the walk gives whatever the host's list holds, in
    // its order.
    Controller* c =
        (host && !host->Controllers().empty()) ? host->Controllers().front().get() : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.ControllerSelectFirst() -> " + Name(c));
    return MakeController(c);
}

CController CPlugIn::ControllerSelectNext(CController CurrentController) const {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    Controller* current = ControllerOf(CurrentController);
    Controller* c = nullptr;
    if (host != nullptr && current != nullptr) {
        size_t i = host->IndexOf(current);
        // Ends like the walk over the flights: the last controller, or a handle without a record,
        // leads to a handle to nothing.
        if (i + 1 < host->Controllers().size()) c = host->Controllers()[i + 1].get();
    }
    RAVELIN_TRACE(host, "CPlugIn.ControllerSelectNext(" + Name(current) + ") -> " + Name(c));
    return MakeController(c);
}

void CPlugIn::SetASELAircraft(CFlightPlan FlightPlan) {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    Flight* f = FlightOf(FlightPlan);
    // A handle to nothing clears the selection. The callsign is copied, so the selection stays
    // readable after the flight's record is gone.
    if (host != nullptr) host->aselAircraft = f ? f->callsign : "";
    RAVELIN_TRACE(host, "CPlugIn.SetASELAircraft(" + Name(f) + ")");
}

void CPlugIn::SaveDataToSettings(const char* sVariableName, const char* sVariableDescription,
                                 const char* sValue) {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    if (host == nullptr) return;
    RAVELIN_TRACE(host, "CPlugIn.SaveDataToSettings(" + Quote(sVariableName) + ", " +
                            Quote(sVariableDescription) + ", " + Quote(sValue) + ")");
    // Comes after the trace, so a call without a variable name still shows up in the record of
    // calls although it stores nothing.
    if (sVariableName == nullptr) return;
    // Creates the plug-in's group and the variable on first use; saving again under the same name
    // replaces both the value and the description. GetDataFromSettings looks under the same
    // plugInName, so a change of that name would put the saved values out of its reach.
    Host::Setting& setting = host->settings[host->plugInName][sVariableName];
    setting.value = sValue ? sValue : "";
    setting.description = sVariableDescription ? sVariableDescription : "";
}

const char* CPlugIn::GetDataFromSettings(const char* sVariableName) {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    const char* answer = nullptr;
    if (host != nullptr && sVariableName != nullptr) {
        // Uses find and not the index operator, so that asking for an unknown variable adds no
        // empty entry to the settings.
        const auto plugIn = host->settings.find(host->plugInName);
        if (plugIn != host->settings.end()) {
            const auto found = plugIn->second.find(sVariableName);
            // A variable that was not saved gives null, while one saved with a null or empty value
            // gives "". The pointer leads into the stored value and holds good until that variable
            // is saved again or removed.
            if (found != plugIn->second.end()) answer = found->second.value.c_str();
        }
    }
    RAVELIN_TRACE(host,
                  "CPlugIn.GetDataFromSettings(" + Quote(sVariableName) + ") -> " + Quote(answer));
    return answer;
}

int CPlugIn::GetConnectionType() const {
    const CallTimer timer(HostOf(*this));
    Host* host = HostOf(*this);
    // answersNo has no effect here, as it covers what is asked of flights and controllers. A
    // plug-in without a host sees itself as not connected.
    int answer = host ? host->ConnectionType() : CONNECTION_TYPE_NO;
    RAVELIN_TRACE(host, "CPlugIn.GetConnectionType() -> " + std::to_string(answer));
    return answer;
}
