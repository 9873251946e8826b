/*
 * Plays the client for one plug-in: it owns the flights and controllers and turns simulated events
 * into callbacks. An event method finds its record, wraps it in a handle and goes through
 * Dispatch, which records exceptions in escapedFailures. m_depth counts the calls into the plug-in
 * that are under way; reports queued meanwhile by QueueReport are delivered by DrainReports once
 * it is back at zero. Loading a plug-in first unloads the one before. The last part converts texts
 * between UTF-8 and the single-byte code pages.
 */
#include "host.h"

#include "entry_names.h"
#include "handle_access.h"

#include <algorithm>
#include <exception>
#include <sstream>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace ravelin::sim {

namespace {
// The host that was constructed, or that started a plug-in, last. Handles without a record of
// their own are resolved through it.
Host* g_active = nullptr;
}

Host::Host() {
    g_active = this;
}

Host::~Host() {
    // Unloading runs plug-in code, so it happens while this host is still the active one and its
    // records still exist.
    Unload();
    if (g_active == this) g_active = nullptr;
}

Host* Host::Active() {
    return g_active;
}

Flight& Host::AddFlight(const std::string& callsign) {
    // Adding a known callsign returns the existing flight unchanged, so the callsigns in the index
    // stay unique.
    if (Flight* known = FindFlight(callsign)) return *known;
    // Flights are held by pointer so that their addresses survive growth of the list; the index
    // and the handles keep those addresses.
    m_flights.push_back(std::make_unique<Flight>());
    Flight& f = *m_flights.back();
    f.callsign = callsign;
    f.owner.host = this;
    f.owner.slot = m_flights.size() - 1;
    m_flightIndex.emplace(callsign, &f);
    return f;
}

Flight* Host::FindFlight(const std::string& callsign) {
    auto it = m_flightIndex.find(callsign);
    return it == m_flightIndex.end() ? nullptr : it->second;
}

// Takes a flight off the list and the index and gives its ownership to the caller. The slot must
// be in range. Later flights move up and are renumbered: with slot 1 of four removed, the former
// slots 2 and 3 become 1 and 2.
std::unique_ptr<Flight> Host::Unlist(size_t slot) {
    std::unique_ptr<Flight> gone = std::move(m_flights[slot]);
    m_flightIndex.erase(gone->callsign);
    m_flights.erase(m_flights.begin() + static_cast<std::ptrdiff_t>(slot));
    for (size_t i = slot; i < m_flights.size(); ++i) m_flights[i]->owner.slot = i;
    return gone;
}

Controller& Host::AddController(const std::string& callsign) {
    if (Controller* known = FindController(callsign)) return *known;
    m_controllers.push_back(std::make_unique<Controller>());
    m_controllers.back()->callsign = callsign;
    m_controllers.back()->owner.host = this;
    return *m_controllers.back();
}

Controller* Host::FindController(const std::string& callsign) {
    for (auto& c : m_controllers)
        if (c->callsign == callsign) return c.get();
    return nullptr;
}

void Host::SetMe(const std::string& callsign) {
    // An own controller that is not listed yet is added; an empty callsign leaves the host without
    // one.
    m_me = callsign.empty() ? nullptr : &AddController(callsign);
}

bool Host::IsMe(const std::string& callsign) const {
    return m_me != nullptr && !callsign.empty() && callsign == m_me->callsign;
}

size_t Host::IndexOf(const Flight* flight) const {
    const size_t slot = flight->owner.slot;
    // The pointer is compared as well, since a flight taken off the list keeps its old slot
    // number, which may now belong to another. Such a flight gets the size of the list, meaning
    // "not found". The record itself must still be alive.
    return slot < m_flights.size() && m_flights[slot].get() == flight ? slot : m_flights.size();
}

size_t Host::IndexOf(const Controller* controller) const {
    for (size_t i = 0; i < m_controllers.size(); ++i)
        if (m_controllers[i].get() == controller) return i;
    return m_controllers.size();
}

void Host::Trace(const std::string& line) {
    if (recordCalls) calls.push_back(line);
    if (onCall) onCall(line);
}

void Host::QueueReport(const std::string& callsign, int dataType) {
    if (dataType == kDataTracking &&
        client.trackingReports == ClientBehaviour::TrackingReports::kNone)
        return;
    if (client.reports == ClientBehaviour::Reports::kWithinCall) {
        // Here the plug-in is called back before its own call has returned, so its code must
        // expect re-entry.
        if (Flight* f = FindFlight(callsign)) Report(f, dataType);
        return;
    }
    // The callsign is queued rather than a pointer, because the flight may be gone when the report
    // is delivered.
    m_reports.emplace_back(callsign, dataType);
}

void Host::BeginCall() {
    // Operations can nest; only the outermost one starts the clock, and EndCall adds its time when
    // the depth returns to zero.
    if (timeCalls && m_callDepth++ == 0) m_callStart = std::chrono::steady_clock::now();
}

void Host::EndCall() {
    if (!timeCalls || m_callDepth == 0) return;
    if (--m_callDepth == 0)
        callSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_callStart).count();
}

// Words with the same meaning become one stored state: "NSTS" is the empty state, and "ST-UP"
// becomes "STUP" only under the current behaviour. Other words are kept as they are.
std::string Host::GroundStateOfWord(const std::string& word) const {
    if (word == "NSTS") return "";
    if (word == "ST-UP" && client.groundStates == ClientBehaviour::GroundStates::kCurrent)
        return "STUP";
    return word;
}

void Host::ToggleCleared(const std::string& callsign) {
    Flight* f = FindFlight(callsign);
    // A flight that another controller tracks is not this client's to change.
    if (f != nullptr && (f->trackedBy.empty() || IsMe(f->trackedBy))) {
        f->cleared = !f->cleared;
        QueueReport(callsign, kDataClearance);
    }
}

void Host::AttachPlugIn(EuroScopePlugIn::CPlugIn* base, int code, const char* name,
                        const char* version) {
    // When this runs inside the entry point, the plug-in is already known for callbacks; Start
    // afterwards replaces the pointer with the one handed over.
    m_plugIn = base;
    compatibilityCode = code;
    plugInName = name ? name : "";
    plugInVersion = version ? version : "";
}

// Runs one callback into the plug-in. Nothing may escape a callback into the real client; here an
// escaped exception is recorded so that tests and the simulator can tell. A callback made from
// inside one of the host's operations (a report within the call) is not timed as the operation's.
template <class F>
void Host::Dispatch(const char* what, F&& callback) {
    if (m_plugIn == nullptr) return;
    const int callDepth = m_callDepth;
    if (callDepth > 0) {
        // The time up to the callback is added and the clock stopped. An operation that runs 2 ms,
        // calls back, then runs 3 ms counts 5 ms, however long the callback took. With the depth
        // at zero, calls made inside the callback are timed on their own.
        callSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_callStart).count();
        m_callDepth = 0;
    }
    ++m_depth;
    try {
        callback(*m_plugIn);
    } catch (const std::exception& e) {
        escapedFailures.push_back(std::string(what) + ": " + e.what());
    } catch (...) {
        escapedFailures.push_back(std::string(what) + ": unknown exception");
    }
    --m_depth;
    if (callDepth > 0) {
        m_callDepth = callDepth;
        // The interrupted operation continues with a fresh start time, as its earlier part has
        // been added already.
        m_callStart = std::chrono::steady_clock::now();
    }
    // Only the outermost callback drains; a nested one leaves the queue for it.
    if (m_depth == 0) DrainReports();
}

void Host::Report(Flight* flight, int dataType) {
    Dispatch("OnFlightPlanControllerAssignedDataUpdate", [&](EuroScopePlugIn::CPlugIn& p) {
        p.OnFlightPlanControllerAssignedDataUpdate(
            HandleAccess::Make<EuroScopePlugIn::CFlightPlan>(flight), dataType);
    });
}

// Changes that the plug-in's own calls caused reach it after the callback that caused them.
void Host::DrainReports() {
    while (!m_reports.empty() && m_plugIn != nullptr) {
        auto [callsign, type] = m_reports.front();
        // The entry is copied and removed before delivery. Report goes through Dispatch, which
        // drains again on its way out, so an entry still in the queue would be delivered over and
        // over. The inner drain usually empties the queue and this loop then ends.
        m_reports.erase(m_reports.begin());
        // A report for a flight that has left the list meanwhile is dropped.
        if (Flight* f = FindFlight(callsign)) Report(f, type);
    }
}

namespace {
// A library that lacks an entry point, named as the user knows it rather than decorated.
std::string NotAPlugIn(const std::string& path, bool lacksInit) {
    return path + ": not a EuroScope plug-in: no " +
           (lacksInit ? "EuroScopePlugInInit" : "EuroScopePlugInExit") + " entry point";
}
}  // namespace

bool Host::LoadLibrary(const std::string& path, std::string& error) {
    // The old plug-in is unloaded even if loading the new one then fails.
    Unload();
#if defined(_WIN32)
    HMODULE lib = ::LoadLibraryA(path.c_str());
    if (lib == nullptr) {
        error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto init =
        reinterpret_cast<InitFn>(reinterpret_cast<void*>(GetProcAddress(lib, kInitEntryName)));
    auto exit =
        reinterpret_cast<ExitFn>(reinterpret_cast<void*>(GetProcAddress(lib, kExitEntryName)));
    // Both entry points are checked before either runs, so a library that lacks one is released
    // without having been started.
    if (init == nullptr || exit == nullptr) {
        error = NotAPlugIn(path, init == nullptr);
        FreeLibrary(lib);
        return false;
    }
#else
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
    // later callback.
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        // dlerror clears the message as it returns it, so it is asked once and the result kept.
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    auto init = reinterpret_cast<InitFn>(dlsym(lib, kInitEntryName));
    auto exit = reinterpret_cast<ExitFn>(dlsym(lib, kExitEntryName));
    if (init == nullptr || exit == nullptr) {
        error = NotAPlugIn(path, init == nullptr);
        dlclose(lib);
        return false;
    }
#endif
    // Stored before the start, so Unload releases the library even when the entry point throws.
    // That case still returns true; the failure shows in escapedFailures.
    m_library = reinterpret_cast<void*>(lib);
    Start(init, exit);
    return true;
}

void Host::LoadEntryPoints(InitFn init, ExitFn exit) {
    Unload();
    Start(init, exit);
}

void Host::Start(InitFn init, ExitFn exit) {
    // Another host may have been made since; handles without a record that the entry point uses
    // must resolve to this one.
    g_active = this;
    m_init = init;
    m_exit = exit;
    EuroScopePlugIn::CPlugIn* instance = nullptr;
    // The raised depth holds back the draining of reports until the entry point has returned and
    // m_plugIn is final.
    ++m_depth;
    try {
        init(&instance);
    } catch (const std::exception& e) {
        escapedFailures.push_back(std::string("EuroScopePlugInInit: ") + e.what());
    } catch (...) {
        escapedFailures.push_back("EuroScopePlugInInit: unknown exception");
    }
    --m_depth;
    // The plug-in object is the one that the entry point handed over (null if it failed).
    m_plugIn = instance;
    DrainReports();
}

// The order matters: displays are closed while the plug-in still exists, then its exit function
// runs, and the library that holds all this code goes last. With nothing loaded, the call has no
// effect beyond clearing the queue.
void Host::Unload() {
    while (!m_displays.empty()) CloseDisplay();
    if (m_exit != nullptr) {
        ExitFn exit = m_exit;
        // Cleared before the call, so that an Unload reached from the exit function does not run
        // it a second time.
        m_exit = nullptr;
        m_init = nullptr;
        try {
            exit();
        } catch (const std::exception& e) {
            escapedFailures.push_back(std::string("EuroScopePlugInExit: ") + e.what());
        } catch (...) {
            escapedFailures.push_back("EuroScopePlugInExit: unknown exception");
        }
    }
    m_plugIn = nullptr;
    // Reports meant for this plug-in must not reach the next one.
    m_reports.clear();
    if (m_library != nullptr) {
#if defined(_WIN32)
        FreeLibrary(reinterpret_cast<HMODULE>(m_library));
#else
        dlclose(m_library);
#endif
        m_library = nullptr;
    }
}

void Host::FlightPlanDataUpdate(const std::string& callsign) {
    Flight* f = FindFlight(callsign);
    if (f == nullptr) return;
    Dispatch("OnFlightPlanFlightPlanDataUpdate", [&](EuroScopePlugIn::CPlugIn& p) {
        p.OnFlightPlanFlightPlanDataUpdate(HandleAccess::Make<EuroScopePlugIn::CFlightPlan>(f));
    });
}

void Host::AssignedDataUpdate(const std::string& callsign, int dataType) {
    Flight* f = FindFlight(callsign);
    if (f == nullptr) return;
    Dispatch("OnFlightPlanControllerAssignedDataUpdate", [&](EuroScopePlugIn::CPlugIn& p) {
        p.OnFlightPlanControllerAssignedDataUpdate(
            HandleAccess::Make<EuroScopePlugIn::CFlightPlan>(f), dataType);
    });
}

void Host::FlightPlanDisconnect(const std::string& callsign) {
    Flight* f = FindFlight(callsign);
    if (f == nullptr) return;
    // The flight leaves the host's list first. During the call its handle is valid and gives
    // only its callsign, or is null (`disconnectingFlightPlan: null`): IsValid is the client's
    // inline null test, so no handle that refers to the flight can report itself invalid.
    std::unique_ptr<Flight> gone = Unlist(f->owner.slot);
    gone->owner.disconnected = true;
    Flight* handed =
        client.disconnectingFlightPlan == ClientBehaviour::DisconnectingFlightPlan::kNull
            ? nullptr
            : gone.get();
    Dispatch("OnFlightPlanDisconnect", [&](EuroScopePlugIn::CPlugIn& p) {
        p.OnFlightPlanDisconnect(HandleAccess::Make<EuroScopePlugIn::CFlightPlan>(handed));
    });
}

void Host::ControllerPositionUpdate(const std::string& callsign) {
    Controller* c = FindController(callsign);
    if (c == nullptr) return;
    Dispatch("OnControllerPositionUpdate", [&](EuroScopePlugIn::CPlugIn& p) {
        p.OnControllerPositionUpdate(HandleAccess::MakeController(c));
    });
}

void Host::ControllerDisconnect(const std::string& callsign) {
    auto it = std::find_if(m_controllers.begin(), m_controllers.end(),
                           [&](const auto& c) { return c->callsign == callsign; });
    if (it == m_controllers.end()) return;
    // The controller leaves the host's list first; its handle stays valid during the call.
    std::unique_ptr<Controller> gone = std::move(*it);
    m_controllers.erase(it);
    // The host knows no own controller during the callback, so a handle from ControllerMyself then
    // names none.
    if (m_me == gone.get()) m_me = nullptr;
    Dispatch("OnControllerDisconnect", [&](EuroScopePlugIn::CPlugIn& p) {
        p.OnControllerDisconnect(HandleAccess::MakeController(gone.get()));
    });
}

void Host::Logoff() {
    if (!m_connected) return;
    m_connected = false;
    if (m_me == nullptr) return;
    // Copied first, because a reported disconnect destroys the record. Logon restores the own
    // controller from this copy.
    m_loggedOff = *m_me;
    if (client.ownDisconnect == ClientBehaviour::OwnDisconnect::kReported)
        ControllerDisconnect(m_me->callsign);
}

void Host::Logon() {
    if (m_connected) return;
    m_connected = true;
    if (!m_loggedOff) return;
    // Moved to a local and reset before the callback, so that a Logoff made inside it can store a
    // new copy.
    const Controller own = *m_loggedOff;
    m_loggedOff.reset();
    // The controller is still listed when the logoff was not reported or it has been added again;
    // that record is then kept as it is.
    if (FindController(own.callsign) == nullptr) AddController(own.callsign) = own;
    SetMe(own.callsign);
    ControllerPositionUpdate(own.callsign);
}

void Host::RenameController(const std::string& from, const std::string& to) {
    Controller* c = FindController(from);
    if (c == nullptr || from == to || FindController(to) != nullptr) return;
    for (auto& f : m_flights) {
        // Flights refer to controllers by callsign, so tracking and pending handoffs must follow
        // the new name. A name already in use is refused, which keeps these references
        // unambiguous.
        if (f->trackedBy == from) f->trackedBy = to;
        if (f->handoffTo == from) f->handoffTo = to;
    }
    c->callsign = to;
}

bool Host::OpenDisplay(const std::string& name) {
    EuroScopePlugIn::CRadarScreen* screen = nullptr;
    Dispatch("OnRadarScreenCreated", [&](EuroScopePlugIn::CPlugIn& p) {
        screen = p.OnRadarScreenCreated(name.c_str(), false, false, false, true);
    });
    // Null when no plug-in is loaded, when the callback threw, or when the plug-in offers no
    // display of that name.
    if (screen == nullptr) return false;
    HandleAccess::Attach(screen, this, m_plugIn);
    m_displays.push_back(screen);
    return true;
}

bool Host::CloseDisplay() {
    return !m_displays.empty() && CloseDisplayAt(m_displays.size() - 1);
}

bool Host::CloseDisplayAt(size_t index) {
    if (index >= m_displays.size()) return false;
    EuroScopePlugIn::CRadarScreen* screen = m_displays[index];
    // Taken off the list before the call, since the screen may be deleted when it returns and must
    // not be touched again.
    m_displays.erase(m_displays.begin() + static_cast<std::ptrdiff_t>(index));
    // The display destroys itself when told that it closes.
    ++m_depth;
    try {
        screen->OnAsrContentToBeClosed();
    } catch (const std::exception& e) {
        escapedFailures.push_back(std::string("OnAsrContentToBeClosed: ") + e.what());
    } catch (...) {
        escapedFailures.push_back("OnAsrContentToBeClosed: unknown exception");
    }
    --m_depth;
    if (m_depth == 0) DrainReports();
    return true;
}

void Host::Timer() {
    int counter = ++m_timerCounter;
    Dispatch("OnTimer", [&](EuroScopePlugIn::CPlugIn& p) { p.OnTimer(counter); });
}

bool Host::Command(const std::string& text) {
    // Stays false when no plug-in is loaded or the callback throws.
    bool taken = false;
    Dispatch("OnCompileCommand",
             [&](EuroScopePlugIn::CPlugIn& p) { taken = p.OnCompileCommand(text.c_str()); });
    return taken;
}

namespace {

// The characters of Windows-1252's bytes 0x80 to 0x9F; the five bytes that it leaves undefined
// stand for the control characters of the same value, as Windows converts them.
const char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each code point of a UTF-8 text handed to `put`, with 0xFFFFFFFF for a byte that starts no
// valid sequence.
template <class Put>
void EachCodePoint(const std::string& utf8, Put&& put) {
    for (size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            put(static_cast<unsigned>(c));
            ++i;
            continue;
        }
        int len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
        unsigned cp = (len == 2) ? (c & 0x1Fu) : (len == 3) ? (c & 0x0Fu) : (c & 0x07u);
        // A sequence cut off by the end of the text is invalid. For the bytes C3 B3 the length is
        // 2, the lead byte gives 3, and (3 << 6) | 0x33 is 0xF3.
        bool ok = len > 1 && i + len <= utf8.size();
        for (int k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
            if ((cc & 0xC0) != 0x80) ok = false;
            cp = (cp << 6) | (cc & 0x3Fu);
        }
        put(ok ? cp : 0xFFFFFFFFu);
        // After an invalid sequence only one byte is skipped, so C3 41 yields the error mark and
        // then "A".
        i += ok ? len : 1;
    }
}

// Writes at most three bytes, which is enough for its callers: they pass single bytes or 16-bit
// table entries. 0x20AC becomes E2 82 AC.
void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string Utf8ToLatin1(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    // Latin-1 bytes equal the first 256 code points. A larger one becomes a single "?", whatever
    // its length in UTF-8, and so does each error mark.
    EachCodePoint(utf8, [&](unsigned cp) { out += cp <= 0xFF ? static_cast<char>(cp) : '?'; });
    return out;
}

std::string Utf8ToWindows1252(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    EachCodePoint(utf8, [&](unsigned cp) {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            return;
        }
        // The position in the table gives the byte: 0x20AC stands first and becomes 0x80. A code
        // point not found, such as 0x80 itself, ends as "?".
        for (unsigned b = 0; b < 32; ++b)
            if (kWindows1252High[b] == cp) {
                out += static_cast<char>(0x80 + b);
                return;
            }
        out += '?';
    });
    return out;
}

std::string Windows1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        unsigned b = static_cast<unsigned char>(ch);
        // Bytes outside 0x80 to 0x9F are their own code points; those inside are looked up, so
        // 0x85 gives entry 5, which is 0x2026.
        PutUtf8(out, b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
    }
    return out;
}

std::string ToCodePage(CodePage page, const std::string& utf8) {
    switch (page) {
        case CodePage::kWindows1252:
            return Utf8ToWindows1252(utf8);
        case CodePage::kLatin1:
            return Utf8ToLatin1(utf8);
        case CodePage::kUtf8:
            break;
    }
    return utf8;
}

std::string FromCodePage(CodePage page, const std::string& text) {
    if (page == CodePage::kUtf8) return text;
    if (page == CodePage::kWindows1252) return Windows1252ToUtf8(text);
    std::string out;
    // A Latin-1 byte is its own code point. The cast to unsigned char keeps bytes from 0x80 up
    // from turning into huge values where char is signed.
    for (char ch : text) PutUtf8(out, static_cast<unsigned char>(ch));
    return out;
}

}  // namespace ravelin::sim
