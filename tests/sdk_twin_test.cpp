// Our EuroScopePlugIn.h is the client's header's twin: the sizes of its classes, and the exact type
// (constness included) of every member that the plug-in calls or overrides, are those of the
// client's. The static_asserts hold on every compiler that builds the tests; the MSVC decorated
// names and the virtual slots are checked by `make check-msvc-abi`. The tests below check that the
// simulated host reports its changes with the client's data types.

#include "FilterIcaoPlugin.h"
#include "host.h"

#include <EuroScopePlugIn.h>
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace EuroScopePlugIn;

// The comparison is exact, with no conversions: a missing const, another return type or another
// class in the member pointer each give a different type. Taking a member's address this way also
// needs the name to be unambiguous, so an overload added to a checked member stops the build too.
// A member inherited from a base would have the base's class in its type and fail as well.
template <class A, class B>
constexpr bool kSame = std::is_same_v<A, B>;

// --- Sizes: a handle is one pointer; a controller a pointer, then a flag ------------------------
struct PointerThenFlag {
    // The compiler lays this out by its own padding rules, so the expected size follows the
    // platform instead of being written as a number.
    void* p;
    // One byte of flag still costs a whole pointer's width because of alignment: 4 + 1 is padded
    // to 8 with 4-byte pointers, and 8 + 1 to 16 with 8-byte ones.
    bool b;
};
// Written in terms of the pointer size, these checks also hold in a 64-bit test build. A data
// member added to one of these handles fails here.
static_assert(sizeof(CFlightPlan) == sizeof(void*));
static_assert(sizeof(CFlightPlanData) == sizeof(void*));
static_assert(sizeof(CFlightPlanControllerAssignedData) == sizeof(void*));
static_assert(sizeof(CRadarTarget) == sizeof(void*));
static_assert(sizeof(CFlightPlanList) == sizeof(void*));
static_assert(sizeof(CGrountToAirChannel) == sizeof(void*));
static_assert(sizeof(CController) == sizeof(PointerThenFlag));
// That comes to 8 bytes with 4-byte pointers and 16 with 8-byte ones.
static_assert(sizeof(CPlugIn) == 2 * sizeof(void*));       // the vtable pointer, then one pointer
static_assert(sizeof(CRadarScreen) == 3 * sizeof(void*));  // the vtable pointer, then two
#if defined(_WIN32) && !defined(_WIN64)
// What the client's own 32-bit build has.
static_assert(sizeof(CFlightPlan) == 4 && sizeof(CFlightPlanData) == 4 &&
              sizeof(CFlightPlanControllerAssignedData) == 4 && sizeof(CRadarTarget) == 4 &&
              sizeof(CFlightPlanList) == 4 && sizeof(CGrountToAirChannel) == 4);
// The same sums with 4-byte pointers: 4 + 1 padded to 8, 2 * 4 = 8 and 3 * 4 = 12.
static_assert(sizeof(CController) == 8 && sizeof(CPlugIn) == 8 && sizeof(CRadarScreen) == 12);
#endif
// Handles are passed and returned by value, as plain values.
static_assert(std::is_trivially_copyable_v<CFlightPlan> &&
              std::is_trivially_copyable_v<CController> &&
              std::is_trivially_copyable_v<CFlightPlanData> &&
              std::is_trivially_copyable_v<CFlightPlanControllerAssignedData>);
static_assert(std::has_virtual_destructor_v<CPlugIn>);
// The client's classes have their implicit copy operations.
static_assert(std::is_copy_constructible_v<CPlugIn> && std::is_copy_assignable_v<CPlugIn>);
// Copy construction is left out here because the trait is false for any abstract class, whatever
// its copy constructor is, and this class is abstract, as asserted below.
static_assert(std::is_copy_assignable_v<CRadarScreen>);
// A virtual destructor would also take room in the vtable. Without one, a derived screen must be
// deleted through its own type, since deleting it through a CRadarScreen pointer is undefined.
static_assert(!std::has_virtual_destructor_v<CRadarScreen>);  // its destructor is implicit
static_assert(std::is_abstract_v<CRadarScreen>);

// --- The handles' members
// -------------------------------------------------------------------------
static_assert(
    kSame<decltype(&CFlightPlanData::GetOrigin), const char* (CFlightPlanData::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlanData::GetDestination), const char* (CFlightPlanData::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlanData::GetRoute), const char* (CFlightPlanData::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlanData::GetSidName), const char* (CFlightPlanData::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlanData::GetDepartureRwy), const char* (CFlightPlanData::*)() const>);
static_assert(kSame<decltype(&CFlightPlanData::GetEstimatedDepartureTime),
                    const char* (CFlightPlanData::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlanData::GetPlanType), const char* (CFlightPlanData::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlanData::GetAircraftFPType), const char* (CFlightPlanData::*)() const>);
// This one returns a single char, unlike GetAircraftFPType above, which returns a string; code
// that mixes up the two names handles the wrong type.
static_assert(
    kSame<decltype(&CFlightPlanData::GetAircraftType), char (CFlightPlanData::*)() const>);
static_assert(kSame<decltype(&CFlightPlanData::GetTrueAirspeed), int (CFlightPlanData::*)() const>);

static_assert(kSame<decltype(&CFlightPlanControllerAssignedData::GetSquawk),
                    const char* (CFlightPlanControllerAssignedData::*)() const>);
static_assert(kSame<decltype(&CFlightPlanControllerAssignedData::GetScratchPadString),
                    const char* (CFlightPlanControllerAssignedData::*)() const>);
// The setter is not const, so it needs a non-const handle, and its bool result is what the tests
// below assert before they look for a report.
static_assert(kSame<decltype(&CFlightPlanControllerAssignedData::SetScratchPadString),
                    bool (CFlightPlanControllerAssignedData::*)(const char*)>);

static_assert(kSame<decltype(&CFlightPlan::IsValid), bool (CFlightPlan::*)() const>);
static_assert(kSame<decltype(&CFlightPlan::GetCallsign), const char* (CFlightPlan::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlan::GetFlightPlanData), CFlightPlanData (CFlightPlan::*)() const>);
static_assert(kSame<decltype(&CFlightPlan::GetControllerAssignedData),
                    CFlightPlanControllerAssignedData (CFlightPlan::*)() const>);
static_assert(
    kSame<decltype(&CFlightPlan::GetTrackingControllerIsMe), bool (CFlightPlan::*)() const>);
static_assert(kSame<decltype(&CFlightPlan::GetClearenceFlag), bool (CFlightPlan::*)() const>);
static_assert(kSame<decltype(&CFlightPlan::GetGroundState), const char* (CFlightPlan::*)() const>);
static_assert(kSame<decltype(&CFlightPlan::GetFinalAltitude), int (CFlightPlan::*)() const>);
// The calls that change tracking are not const, unlike the getters above, so they cannot be made
// through a const CFlightPlan.
static_assert(kSame<decltype(&CFlightPlan::StartTracking), bool (CFlightPlan::*)()>);
static_assert(kSame<decltype(&CFlightPlan::EndTracking), bool (CFlightPlan::*)()>);
static_assert(kSame<decltype(&CFlightPlan::InitiateHandoff), bool (CFlightPlan::*)(const char*)>);
// Unlike its three neighbours this returns void, so a caller gets no result to test.
static_assert(kSame<decltype(&CFlightPlan::AcceptHandoff), void (CFlightPlan::*)()>);

static_assert(kSame<decltype(&CController::IsValid), bool (CController::*)() const>);
static_assert(kSame<decltype(&CController::GetCallsign), const char* (CController::*)() const>);
static_assert(kSame<decltype(&CController::GetPositionId), const char* (CController::*)() const>);
static_assert(kSame<decltype(&CController::GetRating), int (CController::*)() const>);
static_assert(kSame<decltype(&CController::GetFacility), int (CController::*)() const>);
static_assert(kSame<decltype(&CController::GetPrimaryFrequency), double (CController::*)() const>);

static_assert(kSame<decltype(&CRadarTarget::IsValid), bool (CRadarTarget::*)() const>);

// CFlightPlanData has no IsValid: code that asked it would not compile against the client's.
template <class T, class = void>
struct HasIsValid : std::false_type {};
// This specialisation takes part only when calling IsValid() on a T lvalue is a valid expression.
// Otherwise the substitution into void_t fails without an error and the primary template's
// false_type is chosen.
template <class T>
struct HasIsValid<T, std::void_t<decltype(std::declval<T&>().IsValid())>> : std::true_type {};
static_assert(!HasIsValid<CFlightPlanData>::value);
// These positive cases show that the trait can yield true; without them the negative check above
// would also pass with a trait that is always false.
static_assert(HasIsValid<CFlightPlan>::value && HasIsValid<CController>::value &&
              HasIsValid<CRadarTarget>::value);

// --- CPlugIn: what the plug-in calls, and every callback ----------------------------------------
static_assert(kSame<decltype(&CPlugIn::RegisterDisplayType),
                    void (CPlugIn::*)(const char*, bool, bool, bool, bool)>);
// The type fixes the number of bools but not their meaning: two flags swapped in the header would
// still pass, so their order has to be checked by eye.
static_assert(
    kSame<decltype(&CPlugIn::DisplayUserMessage),
          void (CPlugIn::*)(const char*, const char*, const char*, bool, bool, bool, bool, bool)>);
static_assert(
    kSame<decltype(&CPlugIn::FlightPlanSelect), CFlightPlan (CPlugIn::*)(const char*) const>);
// Iteration keeps its position in the handle: the first call returns one by value, and the next
// call takes it by value and returns another.
static_assert(kSame<decltype(&CPlugIn::FlightPlanSelectFirst), CFlightPlan (CPlugIn::*)() const>);
static_assert(
    kSame<decltype(&CPlugIn::FlightPlanSelectNext), CFlightPlan (CPlugIn::*)(CFlightPlan) const>);
static_assert(kSame<decltype(&CPlugIn::ControllerMyself), CController (CPlugIn::*)() const>);
static_assert(kSame<decltype(&CPlugIn::ControllerSelectFirst), CController (CPlugIn::*)() const>);
static_assert(
    kSame<decltype(&CPlugIn::ControllerSelectNext), CController (CPlugIn::*)(CController) const>);
static_assert(kSame<decltype(&CPlugIn::SetASELAircraft), void (CPlugIn::*)(CFlightPlan)>);
static_assert(kSame<decltype(&CPlugIn::GetConnectionType), int (CPlugIn::*)() const>);
// The pointer conversion exists only if FilterIcaoPlugin derives publicly and unambiguously from
// CPlugIn, which is what storing it through the CPlugIn** of the entry point needs.
static_assert(std::is_constructible_v<CPlugIn*, FilterIcaoPlugin*>);
static_assert(kSame<decltype(COMPATIBILITY_CODE), const int>);

// A pointer to member has the same type whether or not the member is virtual, so these lines check
// the signatures of the callbacks and not that they can be overridden.
static_assert(
    kSame<decltype(&CPlugIn::OnControllerPositionUpdate), void (CPlugIn::*)(CController)>);
static_assert(kSame<decltype(&CPlugIn::OnControllerDisconnect), void (CPlugIn::*)(CController)>);
static_assert(
    kSame<decltype(&CPlugIn::OnRadarTargetPositionUpdate), void (CPlugIn::*)(CRadarTarget)>);
static_assert(kSame<decltype(&CPlugIn::OnFlightPlanDisconnect), void (CPlugIn::*)(CFlightPlan)>);
static_assert(
    kSame<decltype(&CPlugIn::OnFlightPlanFlightPlanDataUpdate), void (CPlugIn::*)(CFlightPlan)>);
static_assert(kSame<decltype(&CPlugIn::OnPlaneInformationUpdate),
                    void (CPlugIn::*)(const char*, const char*, const char*)>);
static_assert(kSame<decltype(&CPlugIn::OnFlightPlanControllerAssignedDataUpdate),
                    void (CPlugIn::*)(CFlightPlan, int)>);
static_assert(kSame<decltype(&CPlugIn::OnFlightPlanFlightStripPushed),
                    void (CPlugIn::*)(CFlightPlan, const char*, const char*)>);
static_assert(kSame<decltype(&CPlugIn::OnRadarScreenCreated),
                    CRadarScreen* (CPlugIn::*)(const char*, bool, bool, bool, bool)>);
static_assert(kSame<decltype(&CPlugIn::OnCompileCommand), bool (CPlugIn::*)(const char*)>);
static_assert(kSame<decltype(&CPlugIn::OnCompileFrequencyChat),
                    void (CPlugIn::*)(const char*, double, const char*)>);
static_assert(kSame<decltype(&CPlugIn::OnCompilePrivateChat),
                    void (CPlugIn::*)(const char*, const char*, const char*)>);
// The last four parameters are non-const pointers, through which the callback can write its
// results. Swapping int* and COLORREF* would fail here, but swapping the two plain ints before
// them would not.
static_assert(
    kSame<decltype(&CPlugIn::OnGetTagItem),
          void (CPlugIn::*)(CFlightPlan, CRadarTarget, int, int, char*, int*, COLORREF*, double*)>);
static_assert(
    kSame<decltype(&CPlugIn::OnRefreshFpListContent), void (CPlugIn::*)(CFlightPlanList)>);
static_assert(
    kSame<decltype(&CPlugIn::OnNewMetarReceived), void (CPlugIn::*)(const char*, const char*)>);
static_assert(
    kSame<decltype(&CPlugIn::OnFunctionCall), void (CPlugIn::*)(int, const char*, POINT, RECT)>);
static_assert(kSame<decltype(&CPlugIn::OnAirportRunwayActivityChanged), void (CPlugIn::*)()>);
static_assert(kSame<decltype(&CPlugIn::OnTimer), void (CPlugIn::*)(int)>);
static_assert(kSame<decltype(&CPlugIn::OnVoiceTransmitStarted), void (CPlugIn::*)(bool)>);
static_assert(kSame<decltype(&CPlugIn::OnVoiceTransmitEnded), void (CPlugIn::*)(bool)>);
static_assert(
    kSame<decltype(&CPlugIn::OnVoiceReceiveStarted), void (CPlugIn::*)(CGrountToAirChannel)>);
static_assert(
    kSame<decltype(&CPlugIn::OnVoiceReceiveEnded), void (CPlugIn::*)(CGrountToAirChannel)>);

// --- CRadarScreen: what the plug-in calls, and every callback -----------------------------------
static_assert(kSame<decltype(&CRadarScreen::StartTagFunction),
                    void (CRadarScreen::*)(const char*, const char*, int, const char*, const char*,
                                           int, POINT, RECT)>);
static_assert(kSame<decltype(&CRadarScreen::OnAsrContentLoaded), void (CRadarScreen::*)(bool)>);
static_assert(kSame<decltype(&CRadarScreen::OnAsrContentToBeSaved), void (CRadarScreen::*)()>);
static_assert(kSame<decltype(&CRadarScreen::OnRefresh), void (CRadarScreen::*)(HDC, int)>);
static_assert(kSame<decltype(&CRadarScreen::OnAsrContentToBeClosed), void (CRadarScreen::*)()>);
// Several callbacks share their name and parameters with one of CPlugIn. The class is part of the
// member pointer's type, so the check on one class does not cover the other.
static_assert(kSame<decltype(&CRadarScreen::OnControllerPositionUpdate),
                    void (CRadarScreen::*)(CController)>);
static_assert(
    kSame<decltype(&CRadarScreen::OnControllerDisconnect), void (CRadarScreen::*)(CController)>);
static_assert(kSame<decltype(&CRadarScreen::OnRadarTargetPositionUpdate),
                    void (CRadarScreen::*)(CRadarTarget)>);
static_assert(
    kSame<decltype(&CRadarScreen::OnFlightPlanDisconnect), void (CRadarScreen::*)(CFlightPlan)>);
static_assert(kSame<decltype(&CRadarScreen::OnFlightPlanFlightPlanDataUpdate),
                    void (CRadarScreen::*)(CFlightPlan)>);
static_assert(kSame<decltype(&CRadarScreen::OnFlightPlanControllerAssignedDataUpdate),
                    void (CRadarScreen::*)(CFlightPlan, int)>);
static_assert(kSame<decltype(&CRadarScreen::OnFlightPlanFlightStripPushed),
                    void (CRadarScreen::*)(CFlightPlan, const char*, const char*)>);
static_assert(
    kSame<decltype(&CRadarScreen::OnCompileCommand), bool (CRadarScreen::*)(const char*)>);
static_assert(kSame<decltype(&CRadarScreen::OnOverScreenObject),
                    void (CRadarScreen::*)(int, const char*, POINT, RECT)>);
static_assert(kSame<decltype(&CRadarScreen::OnButtonDownScreenObject),
                    void (CRadarScreen::*)(int, const char*, POINT, RECT, int)>);
static_assert(kSame<decltype(&CRadarScreen::OnButtonUpScreenObject),
                    void (CRadarScreen::*)(int, const char*, POINT, RECT, int)>);
static_assert(kSame<decltype(&CRadarScreen::OnClickScreenObject),
                    void (CRadarScreen::*)(int, const char*, POINT, RECT, int)>);
static_assert(kSame<decltype(&CRadarScreen::OnDoubleClickScreenObject),
                    void (CRadarScreen::*)(int, const char*, POINT, RECT, int)>);
// The last parameter is a bool here, where the button and click callbacks take an int. The two
// convert to each other in a call, but a function declared with the wrong one does not override
// the callback.
static_assert(kSame<decltype(&CRadarScreen::OnMoveScreenObject),
                    void (CRadarScreen::*)(int, const char*, POINT, RECT, bool)>);
static_assert(kSame<decltype(&CRadarScreen::OnFunctionCall),
                    void (CRadarScreen::*)(int, const char*, POINT, RECT)>);

// --- The entry points
// -------------------------------------------------------------------------------
static_assert(kSame<decltype(&EuroScopePlugInInit), void (*)(CPlugIn**)>);
// Exit receives no pointer, so a plug-in has to remember the instance it handed out in Init, as
// g_recorder does below.
static_assert(kSame<decltype(&EuroScopePlugInExit), void (*)()>);

// --- The client's connection types and controller data types
// -----------------------------------------------------------
static_assert(CONNECTION_TYPE_NO == 0 && CONNECTION_TYPE_DIRECT == 1 &&
              CONNECTION_TYPE_VIA_PROXY == 2 && CONNECTION_TYPE_SIMULATOR_SERVER == 3 &&
              CONNECTION_TYPE_PLAYBACK == 4 && CONNECTION_TYPE_SIMULATOR_CLIENT == 5 &&
              CONNECTION_TYPE_SWEATBOX == 6);
// As plain ints, not enumerators, such constants go into int parameters and int vectors without a
// cast.
static_assert(kSame<decltype(CONNECTION_TYPE_NO), const int>);
// The values run from 1 to 13 without a gap and leave 0 free, which is why a 0 in a report cannot
// be mistaken for one of these types.
static_assert(CTR_DATA_TYPE_SQUAWK == 1 && CTR_DATA_TYPE_FINAL_ALTITUDE == 2 &&
              CTR_DATA_TYPE_TEMPORARY_ALTITUDE == 3 && CTR_DATA_TYPE_COMMUNICATION_TYPE == 4 &&
              CTR_DATA_TYPE_SCRATCH_PAD_STRING == 5 && CTR_DATA_TYPE_GROUND_STATE == 6 &&
              CTR_DATA_TYPE_CLEARENCE_FLAG == 7 && CTR_DATA_TYPE_DEPARTURE_SEQUENCE == 8 &&
              CTR_DATA_TYPE_SPEED == 9 && CTR_DATA_TYPE_MACH == 10 && CTR_DATA_TYPE_RATE == 11 &&
              CTR_DATA_TYPE_HEADING == 12 && CTR_DATA_TYPE_DIRECT_TO == 13);

// A plug-in that records the data types of the changes that the host reports to it.
class RecordingPlugIn : public CPlugIn {
public:
    RecordingPlugIn() : CPlugIn(COMPATIBILITY_CODE, "Recorder", "1", "", "") {}
    // The override keyword makes the compiler confirm that this callback is virtual and has this
    // signature; the host's reports arrive through it.
    void OnFlightPlanControllerAssignedDataUpdate(CFlightPlan FlightPlan, int DataType) override {
        // The callsign is copied into a std::string, so an entry does not depend on how long the
        // returned character pointer stays valid.
        reports.emplace_back(FlightPlan.GetCallsign(), DataType);
    }
    // Entries stay in order of arrival and pile up until the fixture's Reported() clears them.
    std::vector<std::pair<std::string, int>> reports;
};

// The entry points are plain functions without a context argument, so the instance has to be
// reachable from a global. It allows one recorder at a time.
RecordingPlugIn* g_recorder = nullptr;
void RecorderInit(CPlugIn** instance) {
    // The global owns the object and the caller's pointer only refers to it. RecorderExit must run
    // before another RecorderInit, or the first object's address is overwritten and lost.
    g_recorder = new RecordingPlugIn();
    *instance = g_recorder;
}
void RecorderExit() {
    delete g_recorder;
    // Resetting the pointer lets the null check in SetUp detect a load that created no recorder,
    // where a stale address would pass.
    g_recorder = nullptr;
}

// GoogleTest builds a new fixture object for each test, so host settings changed in one test do
// not carry over to the next.
class HostDataTypes : public ::testing::Test {
protected:
    void SetUp() override {
        host.AddController("LEMD_TWR");
        host.AddController("LEMD_APP");
        host.SetMe("LEMD_TWR");
        host.AddFlight("IBE3101");
        // Loading has to run RecorderInit before it returns, since the next line expects the
        // recorder to exist. The controllers and the flight are already in place by then.
        host.LoadEntryPoints(RecorderInit, RecorderExit);
        // A fatal failure in SetUp keeps the test body from running, so Flight() and Reported()
        // never dereference a null recorder.
        ASSERT_NE(g_recorder, nullptr);
    }
    // The lookup goes through the plug-in's own interface, as a real plug-in's would, and needs
    // the recorder to be loaded.
    CFlightPlan Flight() const { return g_recorder->FlightPlanSelect("IBE3101"); }
    // The data types reported since the last call.
    std::vector<int> Reported() {
        std::vector<int> types;
        for (const auto& [callsign, type] : g_recorder->reports) {
            // This expectation is not fatal, so a report for another flight is flagged while its
            // type is still collected.
            EXPECT_EQ(callsign, "IBE3101");
            types.push_back(type);
        }
        // Without the clear, the second check of the first test would see 5, 6, 5 instead of 6, 5,
        // because the earlier scratch pad report would still be there.
        g_recorder->reports.clear();
        return types;
    }
    // The host reports the changes that a plug-in's calls made once the callback returns; here
    // the calls are made from outside any callback, so the next event brings them.
    void Flush() { host.Timer(); }

    ravelin::sim::Host host;
};

TEST_F(HostDataTypes, ChangesAreReportedWithTheClientsDataTypes) {
    // One handle serves all three scratch pad writes below, including the one after the client's
    // behaviour is switched.
    CFlightPlanControllerAssignedData assigned = Flight().GetControllerAssignedData();
    ASSERT_TRUE(assigned.SetScratchPadString("GRP/S/T4"));
    // The write alone leaves its report pending; Reported() has to come after this event.
    Flush();
    EXPECT_EQ(Reported(), std::vector<int>{CTR_DATA_TYPE_SCRATCH_PAD_STRING});

    // A ground-state word: the current client keeps it in the scratch pad, and says so too.
    ASSERT_TRUE(assigned.SetScratchPadString("PUSH"));
    Flush();
    // Vector equality compares order too: the ground state (6) must arrive before the scratch pad
    // (5). The extra parentheses keep the macro from splitting its argument at the comma inside
    // the braces.
    EXPECT_EQ(Reported(),
              (std::vector<int>{CTR_DATA_TYPE_GROUND_STATE, CTR_DATA_TYPE_SCRATCH_PAD_STRING}));
    // From here to the end of this test the host acts as the older client: a ground-state word
    // yields the one report 6 and no scratch pad report.
    host.client.groundStates = ravelin::sim::ClientBehaviour::GroundStates::kOld;
    ASSERT_TRUE(assigned.SetScratchPadString("TAXI"));
    Flush();
    EXPECT_EQ(Reported(), std::vector<int>{CTR_DATA_TYPE_GROUND_STATE});

    // This change comes from the host's side and not from a plug-in call, yet it is collected in
    // the same way.
    host.ToggleCleared("IBE3101");
    Flush();
    EXPECT_EQ(Reported(), std::vector<int>{CTR_DATA_TYPE_CLEARENCE_FLAG});

    // The client has no data type for tracking or a handoff: the host reports them with 0.
    CFlightPlan plan = Flight();
    ASSERT_TRUE(plan.StartTracking());
    // The target is the second controller added in SetUp.
    ASSERT_TRUE(plan.InitiateHandoff("LEMD_APP"));
    Flush();
    // One event delivers both changes, and equal types are not merged: two calls give two zeros.
    EXPECT_EQ(Reported(), (std::vector<int>{0, 0}));
}

TEST_F(HostDataTypes, AScenariosDataTypeReachesThePlugInAsItIs) {
    // The sample takes both ends of the range, 1 and 13, and one value between.
    for (int type : {CTR_DATA_TYPE_SQUAWK, CTR_DATA_TYPE_FINAL_ALTITUDE, CTR_DATA_TYPE_DIRECT_TO}) {
        // No Flush is needed: this call is itself an event, and the report is there when it
        // returns. Reported() empties the list in each round, so a single entry is expected every
        // time.
        host.AssignedDataUpdate("IBE3101", type);
        EXPECT_EQ(Reported(), std::vector<int>{type});
    }
}

TEST_F(HostDataTypes, AHandleToNothingIsInvalidAndItsCopiesToo) {
    // No flight with this callsign was added, so the lookup returns an invalid handle; callers
    // have to ask IsValid() before using a result.
    CFlightPlan none = g_recorder->FlightPlanSelect("NOBODY");
    // The handle is trivially copyable, so the copy holds the same pointer and must give the same
    // answer.
    CFlightPlan copy = none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(copy.IsValid());
    EXPECT_TRUE(Flight().IsValid());
    // A default-constructed controller refers to nobody, whereas the one below is the controller
    // chosen with SetMe in SetUp.
    EXPECT_FALSE(CController().IsValid());
    EXPECT_TRUE(g_recorder->ControllerMyself().IsValid());
    // GetCallsign returns a character pointer, so the string comparison is needed; EXPECT_EQ would
    // compare addresses.
    EXPECT_STREQ(g_recorder->ControllerMyself().GetCallsign(), "LEMD_TWR");
}

}  // namespace
