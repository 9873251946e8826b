// Ravelin's own declaration of the EuroScope plug-in interface.
//
// This is the only host header the plug-in includes. It declares the classes, the operations and
// the virtual slot orders that Ravelin needs, member for member as the client's own header
// declares them (the same names, signatures, constness, sizes and slots), so that the same
// plug-in source compiles, links and calls the same slots against the real SDK on Windows. Here
// its operations are implemented by the simulated host library (host/), which plays the part of
// the client. tests/sdk_twin_test.cpp and `make check-msvc-abi` hold it to that.
//
// It means what the client's header means, too: a member that the client's header defines inline
// is inline here with the same effect on the same data (the IsValid tests, the default
// callbacks), and a member that it only declares is only declared here, so that the plug-in
// imports it from the client's library (CRadarScreen's constructor, CPlugIn's destructor). Each
// handle holds what the client's holds, in the same order: one pointer, a controller's a pointer
// then a flag. The simulated host fills them as the client's library does. The private members
// are the host's own business: plug-in code never touches them (hence [[maybe_unused]]: a
// compiler that sees only the plug-in's code would call them unused).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
// Minimal stand-ins for the Windows types that appear in the interface.
struct HDC__;
typedef HDC__* HDC;
typedef unsigned long COLORREF;
struct POINT {
    long x;
    long y;
};
struct RECT {
    long left;
    long top;
    long right;
    long bottom;
};
#endif

// What the client's library implements: imported by a plug-in, exported by the simulated host.
// Whole classes are marked, as the client's header marks them: every member, the inline default
// callbacks included, then comes from the client's library, which exports them all.
#if defined(_WIN32)
#if defined(RAVELIN_BUILDING_HOST)
#define RAVELIN_HOST_API __declspec(dllexport)
#else
#define RAVELIN_HOST_API __declspec(dllimport)
#endif
#define RAVELIN_PLUGIN_ENTRY __declspec(dllexport)
#else
#define RAVELIN_HOST_API __attribute__((visibility("default")))
#define RAVELIN_PLUGIN_ENTRY __attribute__((visibility("default")))
#endif

namespace ravelin::sim {
struct HandleAccess;
}

namespace EuroScopePlugIn {

const int COMPATIBILITY_CODE = 16;

// The kinds of controller-assigned data that OnFlightPlanControllerAssignedDataUpdate reports.
const int CTR_DATA_TYPE_SQUAWK = 1;
const int CTR_DATA_TYPE_FINAL_ALTITUDE = 2;
const int CTR_DATA_TYPE_TEMPORARY_ALTITUDE = 3;
const int CTR_DATA_TYPE_COMMUNICATION_TYPE = 4;
const int CTR_DATA_TYPE_SCRATCH_PAD_STRING = 5;
const int CTR_DATA_TYPE_GROUND_STATE = 6;
const int CTR_DATA_TYPE_CLEARENCE_FLAG = 7;
const int CTR_DATA_TYPE_DEPARTURE_SEQUENCE = 8;
const int CTR_DATA_TYPE_SPEED = 9;
const int CTR_DATA_TYPE_MACH = 10;
const int CTR_DATA_TYPE_RATE = 11;
const int CTR_DATA_TYPE_HEADING = 12;
const int CTR_DATA_TYPE_DIRECT_TO = 13;

// How the client is connected, as CPlugIn::GetConnectionType reports it; NO once the own
// connection has ended.
const int CONNECTION_TYPE_NO = 0;
const int CONNECTION_TYPE_DIRECT = 1;
const int CONNECTION_TYPE_VIA_PROXY = 2;
const int CONNECTION_TYPE_SIMULATOR_SERVER = 3;
const int CONNECTION_TYPE_PLAYBACK = 4;
const int CONNECTION_TYPE_SIMULATOR_CLIENT = 5;
const int CONNECTION_TYPE_SWEATBOX = 6;

class CPlugIn;
class CRadarScreen;

// Filed data of a flight plan. Texts belong to the host; copy them at once.
class RAVELIN_HOST_API CFlightPlanData {
public:
    const char* GetOrigin() const;
    const char* GetDestination() const;
    const char* GetRoute() const;
    const char* GetSidName() const;
    const char* GetDepartureRwy() const;
    const char* GetEstimatedDepartureTime() const;
    const char* GetPlanType() const;
    const char* GetAircraftFPType() const;
    char GetAircraftType() const;
    int GetTrueAirspeed() const;

private:
    friend struct ravelin::sim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// Data that controllers assign to a flight plan.
class RAVELIN_HOST_API CFlightPlanControllerAssignedData {
public:
    const char* GetSquawk() const;
    const char* GetScratchPadString() const;
    bool SetScratchPadString(const char* sString);

private:
    friend struct ravelin::sim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// A flight plan handle: a small value that refers to a host record, or to nothing (null). Valid
// is not null: the test is inline, so the client cannot hand a handle that refers to a record
// and reports itself invalid.
class RAVELIN_HOST_API CFlightPlan {
public:
    bool IsValid() const { return m_record != nullptr; }
    const char* GetCallsign() const;
    CFlightPlanData GetFlightPlanData() const;
    CFlightPlanControllerAssignedData GetControllerAssignedData() const;
    bool GetTrackingControllerIsMe() const;
    const char* GetGroundState() const;  // "" when the flight has none
    bool GetClearenceFlag() const;
    int GetFinalAltitude() const;
    bool StartTracking();
    bool EndTracking();
    bool InitiateHandoff(const char* sTargetController);
    void AcceptHandoff();

private:
    friend struct ravelin::sim::HandleAccess;
    void* m_record = nullptr;
};

// A controller handle: the client's entry for another controller's position, or the own
// position, which has no entry and is marked "myself" instead. The client hands every other
// controller as {its entry, false} and the own one from ControllerMyself as {null, true}; a
// handle to nothing is {null, false}.
class RAVELIN_HOST_API CController {
public:
    bool IsValid() const { return m_entry != nullptr || m_myself; }
    const char* GetCallsign() const;
    const char* GetPositionId() const;
    int GetRating() const;
    int GetFacility() const;
    double GetPrimaryFrequency() const;

private:
    friend struct ravelin::sim::HandleAccess;
    void* m_entry = nullptr;
    bool m_myself = false;
};

// A radar target handle (only named by callbacks that Ravelin does not override).
class RAVELIN_HOST_API CRadarTarget {
public:
    bool IsValid() const { return m_record != nullptr; }

private:
    friend struct ravelin::sim::HandleAccess;
    void* m_record = nullptr;
};

// A flight plan list handle (only named by callbacks that Ravelin does not override).
class RAVELIN_HOST_API CFlightPlanList {
private:
    friend struct ravelin::sim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// A voice channel handle (only named by callbacks that Ravelin does not override). The client
// spells its name so.
class RAVELIN_HOST_API CGrountToAirChannel {
private:
    friend struct ravelin::sim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// A display created by a plug-in. The host owns it once it is created and tells it when it closes;
// a display is always destroyed as its own most derived type, by itself. The callbacks that a
// display does not override do nothing. The constructor is the client's: it sets the display's
// own pointers.
class RAVELIN_HOST_API CRadarScreen {
public:
    CRadarScreen();

    virtual void OnAsrContentLoaded(bool) {}
    virtual void OnAsrContentToBeSaved() {}
    virtual void OnRefresh(HDC, int) {}
    virtual void OnAsrContentToBeClosed() = 0;
    virtual void OnControllerPositionUpdate(CController) {}
    virtual void OnControllerDisconnect(CController) {}
    virtual void OnRadarTargetPositionUpdate(CRadarTarget) {}
    virtual void OnFlightPlanDisconnect(CFlightPlan) {}
    virtual void OnFlightPlanFlightPlanDataUpdate(CFlightPlan) {}
    virtual void OnFlightPlanControllerAssignedDataUpdate(CFlightPlan, int) {}
    virtual void OnFlightPlanFlightStripPushed(CFlightPlan, const char*, const char*) {}
    virtual bool OnCompileCommand(const char*) { return false; }
    virtual void OnOverScreenObject(int, const char*, POINT, RECT) {}
    virtual void OnButtonDownScreenObject(int, const char*, POINT, RECT, int) {}
    virtual void OnButtonUpScreenObject(int, const char*, POINT, RECT, int) {}
    virtual void OnClickScreenObject(int, const char*, POINT, RECT, int) {}
    virtual void OnDoubleClickScreenObject(int, const char*, POINT, RECT, int) {}
    virtual void OnMoveScreenObject(int, const char*, POINT, RECT, bool) {}
    virtual void OnFunctionCall(int, const char*, POINT, RECT) {}

    // Starts a tag item function of the host on a flight, as if the user had clicked the item.
    void StartTagFunction(const char* sCallsign, const char* sItemPlugInName, int ItemCode,
                          const char* sItemString, const char* sFunctionPlugInName, int FunctionId,
                          POINT Pt, RECT Area);

private:
    friend struct ravelin::sim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_plugIn;  // the plug-in that created the display
};

// The base of every plug-in. The host calls the virtual operations on its own thread, one at a
// time; the callbacks that a plug-in does not override do nothing.
class RAVELIN_HOST_API CPlugIn {
public:
    CPlugIn(int CompatibilityCode, const char* sPlugInName, const char* sVersionNumber,
            const char* sAuthorName, const char* sCopyrightMessage);
    virtual ~CPlugIn();

    void RegisterDisplayType(const char* sDisplayTypeName, bool NeedRadarContent,
                             bool GeoReferenced, bool CanBeSaved, bool CanBeCreated);
    void DisplayUserMessage(const char* sHandlerName, const char* sSenderName, const char* sMessage,
                            bool ShowHandler, bool ShowUnread, bool ShowUnreadEvenIfBusy,
                            bool StartFlashing, bool NeedConfirmation);
    CFlightPlan FlightPlanSelect(const char* sCallsign) const;
    CFlightPlan FlightPlanSelectFirst() const;
    CFlightPlan FlightPlanSelectNext(CFlightPlan CurrentFlightPlan) const;
    CController ControllerMyself() const;
    CController ControllerSelectFirst() const;
    CController ControllerSelectNext(CController CurrentController) const;
    int GetConnectionType() const;  // a CONNECTION_TYPE_ value
    void SetASELAircraft(CFlightPlan FlightPlan);
    // The plug-in's own settings, which the client keeps in its settings file between sessions.
    // GetDataFromSettings gives null for a variable never saved; its text belongs to the client.
    void SaveDataToSettings(const char* sVariableName, const char* sVariableDescription,
                            const char* sValue);
    const char* GetDataFromSettings(const char* sVariableName);

    virtual void OnControllerPositionUpdate(CController) {}
    virtual void OnControllerDisconnect(CController) {}
    virtual void OnRadarTargetPositionUpdate(CRadarTarget) {}
    virtual void OnFlightPlanDisconnect(CFlightPlan) {}
    virtual void OnFlightPlanFlightPlanDataUpdate(CFlightPlan) {}
    virtual void OnPlaneInformationUpdate(const char*, const char*, const char*) {}
    virtual void OnFlightPlanControllerAssignedDataUpdate(CFlightPlan, int) {}
    virtual void OnFlightPlanFlightStripPushed(CFlightPlan, const char*, const char*) {}
    virtual CRadarScreen* OnRadarScreenCreated(const char*, bool, bool, bool, bool) {
        return nullptr;
    }
    virtual bool OnCompileCommand(const char*) { return false; }
    virtual void OnCompileFrequencyChat(const char*, double, const char*) {}
    virtual void OnCompilePrivateChat(const char*, const char*, const char*) {}
    virtual void OnGetTagItem(CFlightPlan, CRadarTarget, int, int, char[16], int*, COLORREF*,
                              double*) {}
    virtual void OnRefreshFpListContent(CFlightPlanList) {}
    virtual void OnNewMetarReceived(const char*, const char*) {}
    virtual void OnFunctionCall(int, const char*, POINT, RECT) {}
    virtual void OnAirportRunwayActivityChanged() {}
    virtual void OnTimer(int) {}
    virtual void OnVoiceTransmitStarted(bool) {}
    virtual void OnVoiceTransmitEnded(bool) {}
    virtual void OnVoiceReceiveStarted(CGrountToAirChannel) {}
    virtual void OnVoiceReceiveEnded(CGrountToAirChannel) {}

private:
    friend struct ravelin::sim::HandleAccess;
    [[maybe_unused]] void* m_host;
};

}  // namespace EuroScopePlugIn

// The two entry points that the host looks up in a plug-in, by their decorated names.
RAVELIN_PLUGIN_ENTRY void EuroScopePlugInInit(EuroScopePlugIn::CPlugIn** ppPlugInInstance);
RAVELIN_PLUGIN_ENTRY void EuroScopePlugInExit(void);
