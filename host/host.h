// The simulated host: an in-memory world of flights, controllers, displays and a message window
// that implements the plug-in interface of EuroScopePlugIn.h the way the client does, and loads a
// plug-in the way the client does (by its entry points), then drives it with callbacks one at a
// time on one thread.
//
// One Host is active at a time: the plug-in base that a plug-in constructs attaches to it.
#pragma once

#include <EuroScopePlugIn.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ravelin::sim {

// Kinds of controller-assigned data change that the host reports: the client's own values. The
// client has no data type for tracking or a handoff, which change none of the assigned data items
// that its types name; with `trackingReports: dataType0` the host reports those with 0, none of
// the client's values, so that a plug-in that looks at the type takes them as a change of no item
// it knows (a plug-in that does not, as Ravelin, reads the flight plan again either way).
enum DataType : int {
    kDataSquawk = EuroScopePlugIn::CTR_DATA_TYPE_SQUAWK,
    kDataFinalAltitude = EuroScopePlugIn::CTR_DATA_TYPE_FINAL_ALTITUDE,
    kDataScratchPad = EuroScopePlugIn::CTR_DATA_TYPE_SCRATCH_PAD_STRING,
    kDataGroundState = EuroScopePlugIn::CTR_DATA_TYPE_GROUND_STATE,
    kDataClearance = EuroScopePlugIn::CTR_DATA_TYPE_CLEARENCE_FLAG,
    kDataTracking = 0,
    kDataHandoff = 0,
};

// How the simulated client behaves where the real client's behaviour is known only in part. The
// first value of each is the default: the real client's behaviour as far as it is known.
struct ClientBehaviour {
    // The connection type that the client reports while connected (CONNECTION_TYPE_DIRECT ...
    // CONNECTION_TYPE_SWEATBOX); CONNECTION_TYPE_NO after a logoff.
    int connectionType = EuroScopePlugIn::CONNECTION_TYPE_DIRECT;
    // Whether the own logoff calls OnControllerDisconnect for the own controller.
    enum class OwnDisconnect {
        kNotReported,
        kReported
    } ownDisconnect = OwnDisconnect::kNotReported;
    // When the changes that the plug-in's own calls make reach it: once the callback that made
    // them returns, or from inside the call itself, re-entrantly.
    enum class Reports { kAfterCallback, kWithinCall } reports = Reports::kAfterCallback;
    // Whether tracking and handoff changes are reported, with the data type 0, or not at all.
    enum class TrackingReports { kDataType0, kNone } trackingReports = TrackingReports::kDataType0;
    // Which ground-state words the client reads back: STUP ... PARK, the word written staying in
    // the scratch pad; or the old ST-UP, the word taken up and the scratch pad left as it was.
    enum class GroundStates { kCurrent, kOld } groundStates = GroundStates::kCurrent;
    // What OnFlightPlanDisconnect hands: a valid handle that gives the flight's callsign and
    // nothing else (empty texts, zeros, false; every action refused); or a null handle, which
    // gives what any handle to nothing gives (kNullHandleCallsign, never the flight's callsign).
    enum class DisconnectingFlightPlan {
        kCallsignOnly,
        kNull
    } disconnectingFlightPlan = DisconnectingFlightPlan::kCallsignOnly;
};

// The callsign that a handle to no flight gives.
inline constexpr const char* kNullHandleCallsign = "";

// The code page in which the host hands texts to the plug-in and takes them from it.
enum class CodePage { kWindows1252, kLatin1, kUtf8 };

class Host;

// The host that a record belongs to, which a handle reaches through the record. Copying a
// record's data onto another record (from a scenario, say) leaves each where it belongs.
class RecordOwner {
public:
    RecordOwner() = default;
    RecordOwner(const RecordOwner&) {}
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment): it copies nothing, itself included
    RecordOwner& operator=(const RecordOwner&) { return *this; }
    Host* host = nullptr;
    size_t slot = 0;            // the record's place in the host's list
    bool disconnected = false;  // set while OnFlightPlanDisconnect reports the record gone: its
                                // handle gives only the callsign
};

struct Flight {
    std::string callsign;
    std::string origin;
    std::string destination;
    std::string route;
    std::string sid;
    std::string departureRwy;
    std::string eobt;
    std::string planType;
    char aircraftType = '\0';
    std::string aircraftFPType;
    int trueAirspeed = 0;
    int finalAltitude = 0;
    std::string squawk;
    std::string scratchPad;
    std::optional<std::string> groundState;  // nullopt: none (the client gives "")
    bool cleared = false;
    std::string trackedBy;  // controller callsign, "" for nobody
    std::string handoffTo;  // controller callsign, "" for none
    RecordOwner owner;
};

struct Controller {
    std::string callsign;
    std::string positionId;
    int rating = 0;
    int facility = 0;
    double frequency = 0.0;
    RecordOwner owner;
};

struct Message {
    std::string handler;
    std::string sender;
    std::string text;
    bool flags[5] = {};
};

class RAVELIN_HOST_API Host {
public:
    using InitFn = void (*)(EuroScopePlugIn::CPlugIn**);
    using ExitFn = void (*)();

    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // The host that plug-in bases attach to; null when there is none.
    static Host* Active();

    // --- The world -------------------------------------------------------------------------
    Flight& AddFlight(const std::string& callsign);  // returns the existing one if known
    Flight* FindFlight(const std::string& callsign);
    const std::vector<std::unique_ptr<Flight>>& Flights() const { return m_flights; }

    Controller& AddController(const std::string& callsign);  // returns the existing one if known
    Controller* FindController(const std::string& callsign);
    const std::vector<std::unique_ptr<Controller>>& Controllers() const { return m_controllers; }

    // Makes the controller with this callsign the own one (adding it if unknown); "" for none.
    void SetMe(const std::string& callsign);
    Controller* Me() const { return m_me; }

    // Scratch pad texts that the host takes up as a ground state, NSTS clearing it.
    std::vector<std::string> groundStates{"ST-UP", "PUSH", "TAXI", "DEPA", "NSTS"};
    ClientBehaviour client;
    CodePage codePage = CodePage::kWindows1252;  // what scenario texts are converted to
    // CONNECTION_TYPE_NO after a logoff; the client's connection type while connected.
    int ConnectionType() const {
        return m_connected ? client.connectionType : EuroScopePlugIn::CONNECTION_TYPE_NO;
    }
    // While set, the host answers no to everything that the plug-in asks of a flight or a
    // controller: null texts, zeros, false, and every action refused. Lookups still find them.
    bool answersNo = false;

    // --- Loading -----------------------------------------------------------------------------
    // Opens a plug-in library and finds its entry points by their decorated names.
    bool LoadLibrary(const std::string& path, std::string& error);
    // Loads a plug-in that is linked into this program.
    void LoadEntryPoints(InitFn init, ExitFn exit);
    // Closes every open display, calls the exit entry point and closes the library.
    void Unload();
    EuroScopePlugIn::CPlugIn* PlugIn() const { return m_plugIn; }
    bool Loaded() const { return m_exit != nullptr; }

    // --- Events: each is one callback, followed by the reports of the changes it caused -------
    void FlightPlanDataUpdate(const std::string& callsign);
    void AssignedDataUpdate(const std::string& callsign, int dataType);
    void FlightPlanDisconnect(const std::string& callsign);  // removes the flight
    void ControllerPositionUpdate(const std::string& callsign);
    void ControllerDisconnect(const std::string& callsign);  // removes the controller
    // Renames a controller; the own controller stays the own one.
    void RenameController(const std::string& from, const std::string& to);
    // The own connection ends: the connection type becomes CONNECTION_TYPE_NO; the own controller
    // is reported gone only with `ownDisconnect: reported`.
    void Logoff();
    // The own connection is made again under the same callsign: the own controller comes back,
    // with a position update.
    void Logon();
    bool Connected() const { return m_connected; }
    bool OpenDisplay(const std::string& name);  // true when the plug-in created a display
    bool CloseDisplay();                        // closes the newest open display
    bool CloseDisplayAt(size_t index);          // closes an open display, 0 the oldest
    size_t OpenDisplays() const { return m_displays.size(); }
    void Timer();
    // A command line that the controller typed (it starts with a dot): handed to each plug-in's
    // OnCompileCommand until one takes it. False when none did.
    bool Command(const std::string& text);

    // --- What the plug-in did ------------------------------------------------------------------
    // The message window: the last messageLimit messages, as the client's window keeps only so
    // many; messagesShown counts every message, and messageCounts those of each handler.
    std::deque<Message> messages;
    size_t messageLimit = 10000;
    size_t messagesShown = 0;
    std::map<std::string, size_t> messageCounts;
    // The plug-ins' settings (SaveDataToSettings), by plug-in name and variable name, as the
    // client keeps them in its settings file between sessions.
    struct Setting {
        std::string value;
        std::string description;
    };
    std::map<std::string, std::map<std::string, Setting>> settings;
    std::function<void(const Message&)> onMessage;
    // Every host operation that the plug-in called, one line each, while recordCalls is set.
    bool recordCalls = false;
    std::vector<std::string> calls;
    std::function<void(const std::string&)> onCall;
    std::string aselAircraft;
    std::vector<std::string> registeredDisplayTypes;
    std::string plugInName;
    std::string plugInVersion;
    int compatibilityCode = 0;
    // Exceptions that left a callback or an entry point (the real client would crash).
    std::vector<std::string> escapedFailures;

    // --- Used by the interface implementation ---------------------------------------------------
    bool Tracing() const { return recordCalls || onCall != nullptr; }
    void Trace(const std::string& line);
    // A change that the plug-in's own call made, reported as the client behaviour says.
    void QueueReport(const std::string& callsign, int dataType);
    // Time spent inside the host's interface operations that the plug-in calls (the callbacks
    // that those make re-entrantly left out), while timeCalls is set.
    bool timeCalls = false;
    double callSeconds = 0;
    void BeginCall();
    void EndCall();
    // A ground-state word of the scratch pad as the client reads it back ("" for NSTS).
    std::string GroundStateOfWord(const std::string& word) const;
    void AttachPlugIn(EuroScopePlugIn::CPlugIn* base, int code, const char* name,
                      const char* version);
    size_t IndexOf(const Flight* flight) const;
    size_t IndexOf(const Controller* controller) const;
    bool IsMe(const std::string& callsign) const;
    void ToggleCleared(const std::string& callsign);

private:
    void Start(InitFn init, ExitFn exit);  // the init entry point of a library already open
    template <class F>
    void Dispatch(const char* what, F&& callback);
    void DrainReports();
    void Report(Flight* flight, int dataType);
    std::unique_ptr<Flight> Unlist(size_t slot);  // out of the list, the index kept right

    std::vector<std::unique_ptr<Flight>> m_flights;
    std::unordered_map<std::string, Flight*> m_flightIndex;
    std::vector<std::unique_ptr<Controller>> m_controllers;
    Controller* m_me = nullptr;
    bool m_connected = true;
    std::optional<Controller> m_loggedOff;  // the own controller as it was at the logoff
    EuroScopePlugIn::CPlugIn* m_plugIn = nullptr;
    InitFn m_init = nullptr;
    ExitFn m_exit = nullptr;
    void* m_library = nullptr;
    std::vector<EuroScopePlugIn::CRadarScreen*> m_displays;
    std::vector<std::pair<std::string, int>> m_reports;
    int m_depth = 0;
    int m_timerCounter = 0;
    int m_callDepth = 0;  // host operations of the plug-in under way
    std::chrono::steady_clock::time_point m_callStart;
};

// Text conversions between UTF-8 and the code pages in which a Windows client hands texts out.
// A character that the code page lacks becomes '?'.
RAVELIN_HOST_API std::string Utf8ToLatin1(const std::string& utf8);
RAVELIN_HOST_API std::string Utf8ToWindows1252(const std::string& utf8);
RAVELIN_HOST_API std::string Windows1252ToUtf8(const std::string& text);
// A scenario's UTF-8 text in the host's code page, and a host text back in UTF-8.
RAVELIN_HOST_API std::string ToCodePage(CodePage page, const std::string& utf8);
RAVELIN_HOST_API std::string FromCodePage(CodePage page, const std::string& text);

}  // namespace ravelin::sim
