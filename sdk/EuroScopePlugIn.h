// Ravelin's own declaration of the EuroScope plug-in interface.
//
// This is the only host header the plug-in includes. It declares the classes, the operations and
// the virtual slot orders that Ravelin needs, member for member as the client's own header
// declares them (the same names, signatures, constness, sizes and slots), so that the same
// plug-in source compiles, links and calls the same slots against the real SDK on Windows. Here
// its operations are implemented by the simulated host library (host/), which plays the part of
// the client. tests/sdk_twin_test.cpp and `make check-msvc-abi` hold it to that.
//
// Each handle is one pointer (a controller's also a flag): the simulated host keeps what it
// needs behind it. The private members are the host's own business: plug-in code never touches
// them (hence [[maybe_unused]]: a compiler that sees only the plug-in's code would call them
// unused).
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

namespace rvsim {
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

class CPlugIn;
class CRadarScreen;

// Filed data of a flight plan. Texts belong to the host; copy them at once.
class CFlightPlanData {
public:
    RAVELIN_HOST_API const char* GetOrigin() const;
    RAVELIN_HOST_API const char* GetDestination() const;
    RAVELIN_HOST_API const char* GetRoute() const;
    RAVELIN_HOST_API const char* GetSidName() const;
    RAVELIN_HOST_API const char* GetDepartureRwy() const;
    RAVELIN_HOST_API const char* GetEstimatedDepartureTime() const;
    RAVELIN_HOST_API const char* GetPlanType() const;
    RAVELIN_HOST_API const char* GetAircraftFPType() const;
    RAVELIN_HOST_API char GetAircraftType() const;
    RAVELIN_HOST_API int GetTrueAirspeed() const;

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// Data that controllers assign to a flight plan.
class CFlightPlanControllerAssignedData {
public:
    RAVELIN_HOST_API const char* GetSquawk() const;
    RAVELIN_HOST_API const char* GetScratchPadString() const;
    RAVELIN_HOST_API bool SetScratchPadString(const char* sString);

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// A flight plan handle: a small value that refers to a host record, or to nothing.
class CFlightPlan {
public:
    bool IsValid() const { return m_record != nullptr; }
    RAVELIN_HOST_API const char* GetCallsign() const;
    RAVELIN_HOST_API CFlightPlanData GetFlightPlanData() const;
    RAVELIN_HOST_API CFlightPlanControllerAssignedData GetControllerAssignedData() const;
    RAVELIN_HOST_API bool GetTrackingControllerIsMe() const;
    RAVELIN_HOST_API const char* GetGroundState() const;  // null when the flight has none
    RAVELIN_HOST_API bool GetClearenceFlag() const;
    RAVELIN_HOST_API int GetFinalAltitude() const;
    RAVELIN_HOST_API bool StartTracking();
    RAVELIN_HOST_API bool EndTracking();
    RAVELIN_HOST_API bool InitiateHandoff(const char* sTargetController);
    RAVELIN_HOST_API void AcceptHandoff();

private:
    friend struct rvsim::HandleAccess;
    void* m_record = nullptr;
};

// A controller handle: refers to a controller of the host, or to nothing.
class CController {
public:
    bool IsValid() const { return m_valid; }
    RAVELIN_HOST_API const char* GetCallsign() const;
    RAVELIN_HOST_API const char* GetPositionId() const;
    RAVELIN_HOST_API int GetRating() const;
    RAVELIN_HOST_API int GetFacility() const;
    RAVELIN_HOST_API double GetPrimaryFrequency() const;

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
    bool m_valid = false;
};

// A radar target handle (only named by callbacks that Ravelin does not override).
class CRadarTarget {
public:
    bool IsValid() const { return m_record != nullptr; }

private:
    friend struct rvsim::HandleAccess;
    void* m_record = nullptr;
};

// A flight plan list handle (only named by callbacks that Ravelin does not override).
class CFlightPlanList {
private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// A voice channel handle (only named by callbacks that Ravelin does not override). The client
// spells its name so.
class CGrountToAirChannel {
private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_record = nullptr;
};

// A display created by a plug-in. The host owns it once it is created and tells it when it closes;
// a display is always destroyed as its own most derived type, by itself. The callbacks that a
// display does not override do nothing.
class CRadarScreen {
public:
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
    RAVELIN_HOST_API void StartTagFunction(const char* sCallsign, const char* sItemPlugInName,
                                           int ItemCode, const char* sItemString,
                                           const char* sFunctionPlugInName, int FunctionId,
                                           POINT Pt, RECT Area);

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host = nullptr;
    [[maybe_unused]] void* m_plugIn = nullptr;  // the plug-in that created the display
};

// The base of every plug-in. The host calls the virtual operations on its own thread, one at a
// time; the callbacks that a plug-in does not override do nothing.
class CPlugIn {
public:
    RAVELIN_HOST_API CPlugIn(int CompatibilityCode, const char* sPlugInName,
                             const char* sVersionNumber, const char* sAuthorName,
                             const char* sCopyrightMessage);
    virtual ~CPlugIn() = default;

    RAVELIN_HOST_API void RegisterDisplayType(const char* sDisplayTypeName, bool NeedRadarContent,
                                              bool GeoReferenced, bool CanBeSaved,
                                              bool CanBeCreated);
    RAVELIN_HOST_API void DisplayUserMessage(const char* sHandlerName, const char* sSenderName,
                                             const char* sMessage, bool ShowHandler,
                                             bool ShowUnread, bool ShowUnreadEvenIfBusy,
                                             bool StartFlashing, bool NeedConfirmation);
    RAVELIN_HOST_API CFlightPlan FlightPlanSelect(const char* sCallsign) const;
    RAVELIN_HOST_API CFlightPlan FlightPlanSelectFirst() const;
    RAVELIN_HOST_API CFlightPlan FlightPlanSelectNext(CFlightPlan CurrentFlightPlan) const;
    RAVELIN_HOST_API CController ControllerMyself() const;
    RAVELIN_HOST_API CController ControllerSelectFirst() const;
    RAVELIN_HOST_API CController ControllerSelectNext(CController CurrentController) const;
    RAVELIN_HOST_API void SetASELAircraft(CFlightPlan FlightPlan);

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
    CPlugIn(const CPlugIn&) = delete;
    CPlugIn& operator=(const CPlugIn&) = delete;
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
};

}  // namespace EuroScopePlugIn

// The two entry points that the host looks up in a plug-in, by their decorated names.
RAVELIN_PLUGIN_ENTRY void EuroScopePlugInInit(EuroScopePlugIn::CPlugIn** ppPlugInInstance);
RAVELIN_PLUGIN_ENTRY void EuroScopePlugInExit(void);
