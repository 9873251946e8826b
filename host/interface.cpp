// The plug-in interface of EuroScopePlugIn.h, implemented against the simulated host's world.
// Every operation that a plug-in calls is traced (when the host traces) as one line:
// "<object>.<operation>(<arguments>) -> <answer>".

#include "handle_access.h"
#include "host.h"

#include <cstdio>
#include <string>

using namespace EuroScopePlugIn;
using rvsim::Controller;
using rvsim::Flight;
using rvsim::HandleAccess;
using rvsim::Host;

namespace {

std::string Quote(const char* text) {
    if (text == nullptr) return "null";
    return std::string("\"") + text + "\"";
}

std::string Bool(bool b) {
    return b ? "true" : "false";
}

std::string Number(double d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g", d);
    return buf;
}

template <class HandleT>
Flight* FlightOf(const HandleT& h) {
    return HandleAccess::RecordOf<Flight>(h);
}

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

CFlightPlan MakeFlightPlan(Host* host, Flight* f) {
    return HandleAccess::Make<CFlightPlan>(host, f);
}

CController MakeController(Host* host, Controller* c) {
    return HandleAccess::Make<CController>(host, c);
}

Controller* ControllerOf(const CController& c) {
    return HandleAccess::RecordOf<Controller>(c);
}

// The record that a getter or an action of a handle works on: none while the host answers no to
// everything, so that texts are null, numbers zero, flags false and every action is refused.
bool AnswersNo(Host* host) {
    return host != nullptr && host->answersNo;
}
Flight* Asked(const CFlightPlan& h) {
    return AnswersNo(HandleAccess::HostOf(h)) ? nullptr : FlightOf(h);
}
Flight* Asked(const CFlightPlanData& h) {
    return AnswersNo(HandleAccess::HostOf(h)) ? nullptr : FlightOf(h);
}
Flight* Asked(const CFlightPlanControllerAssignedData& h) {
    return AnswersNo(HandleAccess::HostOf(h)) ? nullptr : FlightOf(h);
}
Controller* Asked(const CController& c) {
    return AnswersNo(HandleAccess::HostOf(c)) ? nullptr : ControllerOf(c);
}

// Host-side text getter on a flight record: traces and answers "" for a handle to nothing, null
// while the host answers no.
template <class HandleT>
const char* FlightText(const HandleT& h, const char* object, const char* op,
                       const std::string Flight::*field) {
    Flight* f = Asked(h);
    const char* answer = f                                    ? (f->*field).c_str()
                         : AnswersNo(HandleAccess::HostOf(h)) ? nullptr
                                                              : "";
    RAVELIN_TRACE(HandleAccess::HostOf(h),
                  std::string(object) + "(" + Name(f) + ")." + op + "() -> " + Quote(answer));
    return answer;
}

}  // namespace

// --- CFlightPlanData ---------------------------------------------------------------------------

CFlightPlanData::CFlightPlanData() : m_host(nullptr), m_record(nullptr) {}
bool CFlightPlanData::IsValid() {
    return m_record != nullptr;
}
const char* CFlightPlanData::GetOrigin() {
    return FlightText(*this, "CFlightPlanData", "GetOrigin", &Flight::origin);
}
const char* CFlightPlanData::GetDestination() {
    return FlightText(*this, "CFlightPlanData", "GetDestination", &Flight::destination);
}
const char* CFlightPlanData::GetRoute() {
    return FlightText(*this, "CFlightPlanData", "GetRoute", &Flight::route);
}
const char* CFlightPlanData::GetSidName() {
    return FlightText(*this, "CFlightPlanData", "GetSidName", &Flight::sid);
}
const char* CFlightPlanData::GetDepartureRwy() {
    return FlightText(*this, "CFlightPlanData", "GetDepartureRwy", &Flight::departureRwy);
}
const char* CFlightPlanData::GetEstimatedDepartureTime() {
    return FlightText(*this, "CFlightPlanData", "GetEstimatedDepartureTime", &Flight::eobt);
}
const char* CFlightPlanData::GetPlanType() {
    return FlightText(*this, "CFlightPlanData", "GetPlanType", &Flight::planType);
}
const char* CFlightPlanData::GetAircraftFPType() {
    return FlightText(*this, "CFlightPlanData", "GetAircraftFPType", &Flight::aircraftFPType);
}
char CFlightPlanData::GetAircraftType() {
    Flight* f = Asked(*this);
    char answer = f ? f->aircraftType : '\0';
    RAVELIN_TRACE(
        HandleAccess::HostOf(*this),
        "CFlightPlanData(" + Name(f) + ").GetAircraftType() -> '" + std::string(1, answer) + "'");
    return answer;
}
int CFlightPlanData::GetTrueAirspeed() {
    Flight* f = Asked(*this);
    int answer = f ? f->trueAirspeed : 0;
    RAVELIN_TRACE(
        HandleAccess::HostOf(*this),
        "CFlightPlanData(" + Name(f) + ").GetTrueAirspeed() -> " + std::to_string(answer));
    return answer;
}

// --- CFlightPlanControllerAssignedData -----------------------------------------------------------

CFlightPlanControllerAssignedData::CFlightPlanControllerAssignedData()
    : m_host(nullptr), m_record(nullptr) {}
const char* CFlightPlanControllerAssignedData::GetSquawk() {
    return FlightText(*this, "CFlightPlanControllerAssignedData", "GetSquawk", &Flight::squawk);
}
const char* CFlightPlanControllerAssignedData::GetScratchPadString() {
    return FlightText(*this, "CFlightPlanControllerAssignedData", "GetScratchPadString",
                      &Flight::scratchPad);
}
bool CFlightPlanControllerAssignedData::SetScratchPadString(const char* sString) {
    Flight* f = Asked(*this);
    Host* host = HandleAccess::HostOf(*this);
    bool answer = false;
    if (f != nullptr && sString != nullptr) {
        std::string text = sString;
        bool isGroundState = false;
        for (const auto& word : host->groundStates) isGroundState = isGroundState || word == text;
        // A ground-state word sets the ground state; the scratch pad keeps its content.
        if (isGroundState) {
            f->groundState = text;
            host->QueueReport(f->callsign, rvsim::kDataGroundState);
        } else {
            f->scratchPad = text;
            host->QueueReport(f->callsign, rvsim::kDataScratchPad);
        }
        answer = true;
    }
    RAVELIN_TRACE(host, "CFlightPlanControllerAssignedData(" + Name(f) + ").SetScratchPadString(" +
                            Quote(sString) + ") -> " + Bool(answer));
    return answer;
}

// --- CFlightPlan ---------------------------------------------------------------------------------

CFlightPlan::CFlightPlan() : m_host(nullptr), m_record(nullptr) {}

bool CFlightPlan::IsValid() {
    return m_record != nullptr;
}

const char* CFlightPlan::GetCallsign() {
    return FlightText(*this, "CFlightPlan", "GetCallsign", &Flight::callsign);
}

CFlightPlanData CFlightPlan::GetFlightPlanData() {
    Flight* f = FlightOf(*this);
    RAVELIN_TRACE(HandleAccess::HostOf(*this), "CFlightPlan(" + Name(f) + ").GetFlightPlanData()");
    return HandleAccess::Make<CFlightPlanData>(HandleAccess::HostOf(*this), f);
}

CFlightPlanControllerAssignedData CFlightPlan::GetControllerAssignedData() {
    Flight* f = FlightOf(*this);
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CFlightPlan(" + Name(f) + ").GetControllerAssignedData()");
    return HandleAccess::Make<CFlightPlanControllerAssignedData>(HandleAccess::HostOf(*this), f);
}

bool CFlightPlan::GetTrackingControllerIsMe() {
    Flight* f = Asked(*this);
    Host* host = HandleAccess::HostOf(*this);
    bool answer = f != nullptr && host->IsMe(f->trackedBy);
    RAVELIN_TRACE(host,
                  "CFlightPlan(" + Name(f) + ").GetTrackingControllerIsMe() -> " + Bool(answer));
    return answer;
}

const char* CFlightPlan::GetGroundState() {
    Flight* f = Asked(*this);
    const char* answer = (f && f->groundState) ? f->groundState->c_str() : nullptr;
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CFlightPlan(" + Name(f) + ").GetGroundState() -> " + Quote(answer));
    return answer;
}

bool CFlightPlan::GetClearenceFlag() {
    Flight* f = Asked(*this);
    bool answer = f != nullptr && f->cleared;
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CFlightPlan(" + Name(f) + ").GetClearenceFlag() -> " + Bool(answer));
    return answer;
}

int CFlightPlan::GetFinalAltitude() {
    Flight* f = Asked(*this);
    int answer = f ? f->finalAltitude : 0;
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CFlightPlan(" + Name(f) + ").GetFinalAltitude() -> " + std::to_string(answer));
    return answer;
}

bool CFlightPlan::StartTracking() {
    Flight* f = Asked(*this);
    Host* host = HandleAccess::HostOf(*this);
    bool answer = false;
    if (f != nullptr && host->Me() != nullptr &&
        (f->trackedBy.empty() || host->IsMe(f->trackedBy))) {
        f->trackedBy = host->Me()->callsign;
        host->QueueReport(f->callsign, rvsim::kDataTracking);
        answer = true;
    }
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").StartTracking() -> " + Bool(answer));
    return answer;
}

bool CFlightPlan::EndTracking() {
    Flight* f = Asked(*this);
    Host* host = HandleAccess::HostOf(*this);
    bool answer = false;
    if (f != nullptr && host->IsMe(f->trackedBy)) {
        f->trackedBy.clear();
        host->QueueReport(f->callsign, rvsim::kDataTracking);
        answer = true;
    }
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").EndTracking() -> " + Bool(answer));
    return answer;
}

bool CFlightPlan::InitiateHandoff(const char* sTargetController) {
    Flight* f = Asked(*this);
    Host* host = HandleAccess::HostOf(*this);
    bool answer = false;
    if (f != nullptr && sTargetController != nullptr && host->IsMe(f->trackedBy)) {
        std::string target = sTargetController;
        if (host->FindController(target) != nullptr && !host->IsMe(target)) {
            f->handoffTo = target;
            host->QueueReport(f->callsign, rvsim::kDataHandoff);
            answer = true;
        }
    }
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").InitiateHandoff(" + Quote(sTargetController) +
                            ") -> " + Bool(answer));
    return answer;
}

void CFlightPlan::AcceptHandoff() {
    Flight* f = Asked(*this);
    Host* host = HandleAccess::HostOf(*this);
    if (f != nullptr && host->IsMe(f->handoffTo)) {
        f->trackedBy = f->handoffTo;
        f->handoffTo.clear();
        host->QueueReport(f->callsign, rvsim::kDataTracking);
    }
    RAVELIN_TRACE(host, "CFlightPlan(" + Name(f) + ").AcceptHandoff()");
}

// --- CController ---------------------------------------------------------------------------------

CController::CController() : m_host(nullptr), m_record(nullptr) {}

bool CController::IsValid() {
    return m_record != nullptr;
}

const char* CController::GetCallsign() {
    Controller* c = Asked(*this);
    const char* answer = c                                        ? c->callsign.c_str()
                         : AnswersNo(HandleAccess::HostOf(*this)) ? nullptr
                                                                  : "";
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CController(" + Name(c) + ").GetCallsign() -> " + Quote(answer));
    return answer;
}

const char* CController::GetPositionId() {
    Controller* c = Asked(*this);
    const char* answer = c                                        ? c->positionId.c_str()
                         : AnswersNo(HandleAccess::HostOf(*this)) ? nullptr
                                                                  : "";
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CController(" + Name(c) + ").GetPositionId() -> " + Quote(answer));
    return answer;
}

int CController::GetRating() {
    Controller* c = Asked(*this);
    int answer = c ? c->rating : 0;
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CController(" + Name(c) + ").GetRating() -> " + std::to_string(answer));
    return answer;
}

int CController::GetFacility() {
    Controller* c = Asked(*this);
    int answer = c ? c->facility : 0;
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CController(" + Name(c) + ").GetFacility() -> " + std::to_string(answer));
    return answer;
}

double CController::GetPrimaryFrequency() {
    Controller* c = Asked(*this);
    double answer = c ? c->frequency : 0.0;
    RAVELIN_TRACE(HandleAccess::HostOf(*this),
                  "CController(" + Name(c) + ").GetPrimaryFrequency() -> " + Number(answer));
    return answer;
}

// --- Handles only named by callbacks -------------------------------------------------------------

CRadarTarget::CRadarTarget() : m_host(nullptr), m_record(nullptr) {}
bool CRadarTarget::IsValid() {
    return m_record != nullptr;
}
CFlightPlanList::CFlightPlanList() : m_host(nullptr), m_record(nullptr) {}
CGroundToAirChannel::CGroundToAirChannel() : m_host(nullptr), m_record(nullptr) {}

// --- CRadarScreen --------------------------------------------------------------------------------

CRadarScreen::CRadarScreen() : m_host(Host::Active()) {}
CRadarScreen::~CRadarScreen() = default;
void CRadarScreen::OnAsrContentLoaded(bool) {}
void CRadarScreen::OnAsrContentToBeSaved() {}
void CRadarScreen::OnRefresh(HDC, int) {}
void CRadarScreen::OnControllerPositionUpdate(CController) {}
void CRadarScreen::OnControllerDisconnect(CController) {}
void CRadarScreen::OnRadarTargetPositionUpdate(CRadarTarget) {}
void CRadarScreen::OnFlightPlanDisconnect(CFlightPlan) {}
void CRadarScreen::OnFlightPlanFlightPlanDataUpdate(CFlightPlan) {}
void CRadarScreen::OnFlightPlanControllerAssignedDataUpdate(CFlightPlan, int) {}
void CRadarScreen::OnFlightPlanFlightStripPushed(CFlightPlan, const char*, const char*) {}
bool CRadarScreen::OnCompileCommand(const char*) {
    return false;
}
void CRadarScreen::OnOverScreenObject(int, const char*, POINT, RECT) {}
void CRadarScreen::OnButtonDownScreenObject(int, const char*, POINT, RECT, int) {}
void CRadarScreen::OnButtonUpScreenObject(int, const char*, POINT, RECT, int) {}
void CRadarScreen::OnClickScreenObject(int, const char*, POINT, RECT, int) {}
void CRadarScreen::OnDoubleClickScreenObject(int, const char*, POINT, RECT, int) {}
void CRadarScreen::OnMoveScreenObject(int, const char*, POINT, RECT, bool) {}
void CRadarScreen::OnFunctionCall(int, const char*, POINT, RECT) {}

void CRadarScreen::StartTagFunction(const char* sCallsign, const char* sItemPlugInName,
                                    int ItemCode, const char* sItemString,
                                    const char* sFunctionPlugInName, int FunctionId, POINT Pt,
                                    RECT Area) {
    Host* host = HandleAccess::HostOf(*this);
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
    if (sCallsign != nullptr && sFunctionPlugInName == nullptr && ItemCode == kClearedFlagItem &&
        FunctionId == kToggleClearedFlag && !host->answersNo)
        host->ToggleCleared(sCallsign);
}

// --- CPlugIn -------------------------------------------------------------------------------------

CPlugIn::CPlugIn(int CompatibilityCode, const char* sPlugInName, const char* sVersionNumber,
                 const char*, const char*)
    : m_host(Host::Active()) {
    if (Host* host = HandleAccess::HostOf(*this))
        host->AttachPlugIn(this, CompatibilityCode, sPlugInName, sVersionNumber);
}

CPlugIn::~CPlugIn() {
    if (Host* host = HandleAccess::HostOf(*this)) host->DetachPlugIn(this);
}

void CPlugIn::RegisterDisplayType(const char* sDisplayTypeName, bool NeedRadarContent,
                                  bool GeoReferenced, bool CanBeSaved, bool CanBeCreated) {
    Host* host = HandleAccess::HostOf(*this);
    if (host == nullptr) return;
    host->registeredDisplayTypes.push_back(sDisplayTypeName ? sDisplayTypeName : "");
    RAVELIN_TRACE(host, "CPlugIn.RegisterDisplayType(" + Quote(sDisplayTypeName) + ", " +
                            Bool(NeedRadarContent) + ", " + Bool(GeoReferenced) + ", " +
                            Bool(CanBeSaved) + ", " + Bool(CanBeCreated) + ")");
}

void CPlugIn::DisplayUserMessage(const char* sHandlerName, const char* sSenderName,
                                 const char* sMessage, bool ShowHandler, bool ShowUnread,
                                 bool ShowUnreadEvenIfBusy, bool StartFlashing,
                                 bool NeedConfirmation) {
    Host* host = HandleAccess::HostOf(*this);
    if (host == nullptr) return;
    rvsim::Message m;
    m.handler = sHandlerName ? sHandlerName : "";
    m.sender = sSenderName ? sSenderName : "";
    m.text = sMessage ? sMessage : "";
    m.flags[0] = ShowHandler;
    m.flags[1] = ShowUnread;
    m.flags[2] = ShowUnreadEvenIfBusy;
    m.flags[3] = StartFlashing;
    m.flags[4] = NeedConfirmation;
    RAVELIN_TRACE(host, "CPlugIn.DisplayUserMessage(" + Quote(sHandlerName) + ", " +
                            Quote(sSenderName) + ", " + Quote(sMessage) + ", " + Bool(ShowHandler) +
                            ", " + Bool(ShowUnread) + ", " + Bool(ShowUnreadEvenIfBusy) + ", " +
                            Bool(StartFlashing) + ", " + Bool(NeedConfirmation) + ")");
    host->messages.push_back(m);
    if (host->onMessage) host->onMessage(host->messages.back());
}

CFlightPlan CPlugIn::FlightPlanSelect(const char* sCallsign) const {
    Host* host = HandleAccess::HostOf(*this);
    Flight* f = (host && sCallsign) ? host->FindFlight(sCallsign) : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.FlightPlanSelect(" + Quote(sCallsign) + ") -> " + Name(f));
    return MakeFlightPlan(host, f);
}

CFlightPlan CPlugIn::FlightPlanSelectFirst() const {
    Host* host = HandleAccess::HostOf(*this);
    Flight* f = (host && !host->Flights().empty()) ? host->Flights().front().get() : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.FlightPlanSelectFirst() -> " + Name(f));
    return MakeFlightPlan(host, f);
}

CFlightPlan CPlugIn::FlightPlanSelectNext(CFlightPlan CurrentFlightPlan) const {
    Host* host = HandleAccess::HostOf(*this);
    Flight* current = FlightOf(CurrentFlightPlan);
    Flight* f = nullptr;
    if (host != nullptr && current != nullptr) {
        size_t i = host->IndexOf(current);
        if (i + 1 < host->Flights().size()) f = host->Flights()[i + 1].get();
    }
    RAVELIN_TRACE(host, "CPlugIn.FlightPlanSelectNext(" + Name(current) + ") -> " + Name(f));
    return MakeFlightPlan(host, f);
}

CController CPlugIn::ControllerMyself() const {
    Host* host = HandleAccess::HostOf(*this);
    Controller* c = host ? host->Me() : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.ControllerMyself() -> " + Name(c));
    return MakeController(host, c);
}

CController CPlugIn::ControllerSelectFirst() const {
    Host* host = HandleAccess::HostOf(*this);
    Controller* c =
        (host && !host->Controllers().empty()) ? host->Controllers().front().get() : nullptr;
    RAVELIN_TRACE(host, "CPlugIn.ControllerSelectFirst() -> " + Name(c));
    return MakeController(host, c);
}

CController CPlugIn::ControllerSelectNext(CController CurrentController) const {
    Host* host = HandleAccess::HostOf(*this);
    Controller* current = ControllerOf(CurrentController);
    Controller* c = nullptr;
    if (host != nullptr && current != nullptr) {
        size_t i = host->IndexOf(current);
        if (i + 1 < host->Controllers().size()) c = host->Controllers()[i + 1].get();
    }
    RAVELIN_TRACE(host, "CPlugIn.ControllerSelectNext(" + Name(current) + ") -> " + Name(c));
    return MakeController(host, c);
}

void CPlugIn::SetASELAircraft(CFlightPlan FlightPlan) {
    Host* host = HandleAccess::HostOf(*this);
    Flight* f = FlightOf(FlightPlan);
    if (host != nullptr) host->aselAircraft = f ? f->callsign : "";
    RAVELIN_TRACE(host, "CPlugIn.SetASELAircraft(" + Name(f) + ")");
}

// Callbacks that a plug-in does not override keep the host's behaviour: nothing.
void CPlugIn::OnControllerPositionUpdate(CController) {}
void CPlugIn::OnControllerDisconnect(CController) {}
void CPlugIn::OnRadarTargetPositionUpdate(CRadarTarget) {}
void CPlugIn::OnFlightPlanDisconnect(CFlightPlan) {}
void CPlugIn::OnFlightPlanFlightPlanDataUpdate(CFlightPlan) {}
void CPlugIn::OnPlaneInformationUpdate(const char*, const char*, const char*) {}
void CPlugIn::OnFlightPlanControllerAssignedDataUpdate(CFlightPlan, int) {}
void CPlugIn::OnFlightPlanFlightStripPushed(CFlightPlan, const char*, const char*) {}
CRadarScreen* CPlugIn::OnRadarScreenCreated(const char*, bool, bool, bool, bool) {
    return nullptr;
}
bool CPlugIn::OnCompileCommand(const char*) {
    return false;
}
bool CPlugIn::OnCompileFrequencyChat(const char*, double, const char*) {
    return false;
}
bool CPlugIn::OnCompilePrivateChat(const char*, const char*, const char*) {
    return false;
}
void CPlugIn::OnGetTagItem(CFlightPlan, CRadarTarget, int, int, char[16], int*, COLORREF*,
                           double*) {}
void CPlugIn::OnRefreshFpListContent(CFlightPlanList) {}
void CPlugIn::OnNewMetarReceived(const char*, const char*) {}
void CPlugIn::OnFunctionCall(int, const char*, POINT, RECT) {}
void CPlugIn::OnAirportRunwayActivityChanged() {}
void CPlugIn::OnTimer(int) {}
void CPlugIn::OnVoiceTransmitStarted(bool) {}
void CPlugIn::OnVoiceTransmitEnded(bool) {}
void CPlugIn::OnVoiceReceiveStarted(CGroundToAirChannel) {}
void CPlugIn::OnVoiceReceiveEnded(CGroundToAirChannel) {}
