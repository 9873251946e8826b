// Ravelin's own declaration of the EuroScope plug-in interface.
//
// This is the only host header the plug-in includes. It declares the classes, the operations and
// the virtual slot orders that Ravelin needs, with the signatures that plug-ins use, so that the
// same plug-in source compiles against the real SDK header on Windows. Here its operations are
// implemented by the simulated host library (host/), which plays the part of the client.
//
// The private members are the simulated host's own business: plug-in code never touches them
// (hence [[maybe_unused]]: a compiler that sees only the plug-in's code would call them unused).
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

#if defined(_WIN32)
#if defined(RAVELIN_BUILDING_HOST)
#define RAVELIN_HOST_API __declspec(dllexport)
#else
#define RAVELIN_HOST_API __declspec(dllimport)
#endif
#else
#define RAVELIN_HOST_API __attribute__((visibility("default")))
#endif

namespace rvsim {
struct HandleAccess;
}

namespace EuroScopePlugIn {

const int COMPATIBILITY_CODE = 16;

class CPlugIn;
class CRadarScreen;

// Filed data of a flight plan. Texts belong to the host; copy them at once.
class RAVELIN_HOST_API CFlightPlanData {
public:
    CFlightPlanData();
    const char* GetOrigin();
    const char* GetDestination();
    const char* GetRoute();
    const char* GetSidName();
    const char* GetDepartureRwy();
    const char* GetEstimatedDepartureTime();
    const char* GetPlanType();
    const char* GetAircraftFPType();
    char GetAircraftType();
    int GetTrueAirspeed();
    bool IsValid();

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_record;
};

// Data that controllers assign to a flight plan.
class RAVELIN_HOST_API CFlightPlanControllerAssignedData {
public:
    CFlightPlanControllerAssignedData();
    const char* GetSquawk();
    const char* GetScratchPadString();
    bool SetScratchPadString(const char* sString);

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_record;
};

// A flight plan handle: a small value that refers to a host record, or to nothing.
class RAVELIN_HOST_API CFlightPlan {
public:
    CFlightPlan();
    bool IsValid();
    const char* GetCallsign();
    CFlightPlanData GetFlightPlanData();
    CFlightPlanControllerAssignedData GetControllerAssignedData();
    bool GetTrackingControllerIsMe();
    const char* GetGroundState();  // null when the flight has no ground state
    bool GetClearenceFlag();
    int GetFinalAltitude();
    bool StartTracking();
    bool EndTracking();
    bool InitiateHandoff(const char* sTargetController);
    void AcceptHandoff();

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_record;
};

// A controller handle: refers to a controller of the host, or to nothing.
class RAVELIN_HOST_API CController {
public:
    CController();
    bool IsValid();
    const char* GetCallsign();
    const char* GetPositionId();
    int GetRating();
    int GetFacility();
    double GetPrimaryFrequency();

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_record;
};

// A radar target handle (only named by callbacks that Ravelin does not override).
class RAVELIN_HOST_API CRadarTarget {
public:
    CRadarTarget();
    bool IsValid();

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_record;
};

// A flight plan list handle (only named by callbacks that Ravelin does not override).
class RAVELIN_HOST_API CFlightPlanList {
public:
    CFlightPlanList();

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_record;
};

// A voice channel handle (only named by callbacks that Ravelin does not override).
class RAVELIN_HOST_API CGroundToAirChannel {
public:
    CGroundToAirChannel();

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
    [[maybe_unused]] void* m_record;
};

// A display created by a plug-in. The host owns it once it is created and tells it when it closes.
class RAVELIN_HOST_API CRadarScreen {
public:
    CRadarScreen();

    virtual void OnAsrContentLoaded(bool Loaded);
    virtual void OnAsrContentToBeSaved();
    virtual void OnRefresh(HDC hDC, int Phase);
    virtual void OnAsrContentToBeClosed() = 0;
    virtual void OnControllerPositionUpdate(CController Controller);
    virtual void OnControllerDisconnect(CController Controller);
    virtual void OnRadarTargetPositionUpdate(CRadarTarget RadarTarget);
    virtual void OnFlightPlanDisconnect(CFlightPlan FlightPlan);
    virtual void OnFlightPlanFlightPlanDataUpdate(CFlightPlan FlightPlan);
    virtual void OnFlightPlanControllerAssignedDataUpdate(CFlightPlan FlightPlan, int DataType);
    virtual void OnFlightPlanFlightStripPushed(CFlightPlan FlightPlan,
                                               const char* sSenderController,
                                               const char* sTargetController);
    virtual bool OnCompileCommand(const char* sCommandLine);
    virtual void OnOverScreenObject(int ObjectType, const char* sObjectId, POINT Pt, RECT Area);
    virtual void OnButtonDownScreenObject(int ObjectType, const char* sObjectId, POINT Pt,
                                          RECT Area, int Button);
    virtual void OnButtonUpScreenObject(int ObjectType, const char* sObjectId, POINT Pt, RECT Area,
                                        int Button);
    virtual void OnClickScreenObject(int ObjectType, const char* sObjectId, POINT Pt, RECT Area,
                                     int Button);
    virtual void OnDoubleClickScreenObject(int ObjectType, const char* sObjectId, POINT Pt,
                                           RECT Area, int Button);
    virtual void OnMoveScreenObject(int ObjectType, const char* sObjectId, POINT Pt, RECT Area,
                                    bool Released);
    virtual void OnFunctionCall(int FunctionId, const char* sItemString, POINT Pt, RECT Area);

    // Starts a tag item function of the host on a flight, as if the user had clicked the item.
    void StartTagFunction(const char* sCallsign, const char* sItemPlugInName, int ItemCode,
                          const char* sItemString, const char* sFunctionPlugInName, int FunctionId,
                          POINT Pt, RECT Area);

protected:
    // Not virtual: a display is always destroyed as its own most derived type, by itself.
    ~CRadarScreen();

private:
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
};

// The base of every plug-in. The host calls the virtual operations on its own thread, one at a
// time.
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
    void SetASELAircraft(CFlightPlan FlightPlan);

    virtual void OnControllerPositionUpdate(CController Controller);
    virtual void OnControllerDisconnect(CController Controller);
    virtual void OnRadarTargetPositionUpdate(CRadarTarget RadarTarget);
    virtual void OnFlightPlanDisconnect(CFlightPlan FlightPlan);
    virtual void OnFlightPlanFlightPlanDataUpdate(CFlightPlan FlightPlan);
    virtual void OnPlaneInformationUpdate(const char* sCallsign, const char* sLivery,
                                          const char* sPlaneType);
    virtual void OnFlightPlanControllerAssignedDataUpdate(CFlightPlan FlightPlan, int DataType);
    virtual void OnFlightPlanFlightStripPushed(CFlightPlan FlightPlan,
                                               const char* sSenderController,
                                               const char* sTargetController);
    virtual CRadarScreen* OnRadarScreenCreated(const char* sDisplayName, bool NeedRadarContent,
                                               bool GeoReferenced, bool CanBeSaved,
                                               bool CanBeCreated);
    virtual bool OnCompileCommand(const char* sCommandLine);
    virtual bool OnCompileFrequencyChat(const char* sSenderCallsign, double Frequency,
                                        const char* sChatMessage);
    virtual bool OnCompilePrivateChat(const char* sSenderCallsign, const char* sReceiverCallsign,
                                      const char* sChatMessage);
    virtual void OnGetTagItem(CFlightPlan FlightPlan, CRadarTarget RadarTarget, int ItemCode,
                              int TagData, char sItemString[16], int* pColorCode, COLORREF* pRGB,
                              double* pFontSize);
    virtual void OnRefreshFpListContent(CFlightPlanList AcList);
    virtual void OnNewMetarReceived(const char* sStation, const char* sFullMetar);
    virtual void OnFunctionCall(int FunctionId, const char* sItemString, POINT Pt, RECT Area);
    virtual void OnAirportRunwayActivityChanged();
    virtual void OnTimer(int Counter);
    virtual void OnVoiceTransmitStarted(bool OnPrimary);
    virtual void OnVoiceTransmitEnded(bool OnPrimary);
    virtual void OnVoiceReceiveStarted(CGroundToAirChannel Channel);
    virtual void OnVoiceReceiveEnded(CGroundToAirChannel Channel);

private:
    CPlugIn(const CPlugIn&) = delete;
    CPlugIn& operator=(const CPlugIn&) = delete;
    friend struct rvsim::HandleAccess;
    [[maybe_unused]] void* m_host;
};

}  // namespace EuroScopePlugIn

// The two entry points that the host looks up in a plug-in, by their decorated names.
void EuroScopePlugInInit(EuroScopePlugIn::CPlugIn** ppPlugInInstance);
void EuroScopePlugInExit(void);
