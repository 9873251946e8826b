/*
 * Builds the plug-in object, decides whether this instance writes the exchange files, answers dot
 * commands and hands out the display. Construction has a fixed order: the own callsign and
 * airport, then the file holders placed in the exchange directory, and last the look for the
 * publisher role, which may write everything at once. Gaining that role leads to PublishWhole; a
 * logoff or a replay leads to WithdrawAllFiles. A failure inside RunContained ends only that
 * block, so results that later steps need are kept in variables declared before it.
 */
#include "FilterIcaoPlugin.h"

#include "InvisibleRadarScreen.h"
#include "base/client_text.h"
#include "base/excerpt.h"
#include "exchange/exchange_directory.h"
#include "exchange/exchange_file.h"
#include "exchange/exchange_paths.h"
#include "filter/airport_filter.h"
#include "plugin/message_window.h"

#include <cstring>
#include <optional>

namespace {
const char* const kPlugInName = "Ravelin";
const char* const kPlugInVersion = "1.0";
const char* const kPlugInAuthor = "The Ravelin developers";
const char* const kPlugInCopyright = "Free to use with any strip application";
// Used both to register the display type and to recognise it in OnRadarScreenCreated, so the two
// always agree.
const char* const kDisplayTypeName = "Ravelin Connector";
// The client's setting that keeps `.ravelin debug on|off`.
const char* const kDebugSetting = "debug";
const char* const kDebugSettingDescription =
    "Ravelin: the DEBUG message of every record, on or off";
}  // namespace

FilterIcaoPlugin::FilterIcaoPlugin()
    : CPlugIn(EuroScopePlugIn::COMPATIBILITY_CODE, kPlugInName, kPlugInVersion, kPlugInAuthor,
              kPlugInCopyright),
      display(std::make_shared<DisplaySlot>()) {
    // Of the four flags only the last, CanBeCreated, is set: the display needs no radar content,
    // is not georeferenced and is not saved.
    RegisterDisplayType(kDisplayTypeName, false, false, false, true);
    lastControllersListSave = ravelin::WallClockNow();

    // Stays empty if the client call fails, and the constructor then skips the look for the
    // publisher role. It is read before the own controller, so a failure there does not lose it.
    std::optional<int> connectionType;
    RunContained([&] {
        connectionType = GetConnectionType();
        EuroScopePlugIn::CController me = ControllerMyself();
        // Without a valid own controller, callsign and airport stay empty and the announcement
        // below ends after its colon.
        if (me.IsValid()) {
            myCallsign = ravelin::CallsignOf(me);
            icao = ExtractIcao(myCallsign);
        }
    });

    // The holders below all take their paths from this one value and replace their
    // default-constructed members, so this must come before the directory check and the role look.
    const std::string exchange = ravelin::ExchangeDirectoryFromEnvironment();
    flightPlans =
        ravelin::FlightPlansFile(ravelin::ExchangePath(exchange, ravelin::kFlightPlansFileName));
    controllerFile =
        ravelin::ExchangeFile(ravelin::ExchangePath(exchange, ravelin::kControllerFileName));
    controllersListFile =
        ravelin::ExchangeFile(ravelin::ExchangePath(exchange, ravelin::kControllersListFileName));
    petitions = ravelin::PetitionDesk(ravelin::ExchangePath(exchange, ravelin::kPetitionFileName));
    directory = ravelin::DirectoryWatch(exchange);
    publisher = ravelin::PublisherRole(exchange);
    RunContained([&] {
        const char* debug = GetDataFromSettings(kDebugSetting);
        // Only the exact text "off" disables the messages: a missing setting, "on" or "OFF" leaves
        // them enabled. If the read fails, the member's default of true remains.
        debugMessages = debug == nullptr || std::strcmp(debug, "off") != 0;
    });

    const std::string announcement = "Filtrando FPLs para aeropuerto: " + icao;
    ravelin::ShowMessage(*this, kPlugInName, "", announcement, ravelin::kAlert);
    CheckExchangeDirectory();

    // The publisher writes every file whole as it loads; a quiet instance writes none.
    if (connectionType) LookForPublisherRole(*connectionType);
}

void FilterIcaoPlugin::LookForPublisherRole(int connectionType, bool publishWhole) {
    std::optional<ravelin::PublisherRole::Change> change;
    const bool stops = connectionType == EuroScopePlugIn::CONNECTION_TYPE_NO ||
                       connectionType == EuroScopePlugIn::CONNECTION_TYPE_PLAYBACK;
    // The files go before the lock does, so that the next publisher's are never removed.
    if (stops && Publishes()) RunContained([&] { WithdrawAllFiles(); });
    // Contained apart from the withdrawal above, so that a failed withdrawal does not prevent the
    // role from being looked at.
    RunContained([&] {
        change = publisher.Look(connectionType != EuroScopePlugIn::CONNECTION_TYPE_NO,
                                connectionType == EuroScopePlugIn::CONNECTION_TYPE_PLAYBACK);
        // Leaves only the lambda: a change without a notice is still seen by the publishWhole test
        // below.
        if (!change || change->notice.empty()) return;
        // Noted as well as shown, so that Status can report it later.
        if (change->problem) failures.Note(change->notice);
        ravelin::ShowMessage(*this, kPlugInName, change->problem ? "Error" : "", change->notice,
                             change->problem ? ravelin::kAlert : ravelin::kNotice);
    });
    if (change && change->publishes && publishWhole) PublishWhole();
}

// Makes no role check itself and relies on the Save methods for it, since the publish command also
// gets here on a quiet instance.
void FilterIcaoPlugin::PublishWhole() {
    // A failing writer does not stop the others: each is contained on its own.
    RunContained([&] { SaveControllerInfo(); });
    RunContained([&] { SaveAllMatchingFlightPlans(); });
    RunContained([&] { SaveControllersList(); });
}

// Returns whether the command was taken; null input, or a failure before the reply exists, returns
// false.
bool FilterIcaoPlugin::OnCompileCommand(const char* sCommandLine) {
    bool taken = false;
    RunContained([&] {
        if (sCommandLine == nullptr) return;
        const ravelin::CommandReply reply =
            ravelin::AnswerCommand(ravelin::ClientTextUtf8(sCommandLine), [&] { return Status(); });
        // Set before the action runs, so a command that fails midway still counts as taken.
        taken = reply.taken;
        switch (reply.action) {
            case ravelin::CommandAction::kDebugOn:
            case ravelin::CommandAction::kDebugOff:
                // Changed in memory first, so the choice applies to this session even if saving it
                // fails.
                debugMessages = reply.action == ravelin::CommandAction::kDebugOn;
                SaveDataToSettings(kDebugSetting, kDebugSettingDescription,
                                   debugMessages ? "on" : "off");
                break;
            case ravelin::CommandAction::kPublish:
                // Contains its own failures, so the reply lines below are still shown after a
                // failed write.
                PublishWhole();
                break;
            case ravelin::CommandAction::kNone:
                break;
        }
        for (const std::string& line : reply.lines)
            ravelin::ShowMessage(*this, kPlugInName, "", line, ravelin::kNotice);
    });
    return taken;
}

ravelin::RavelinStatus FilterIcaoPlugin::Status() {
    ravelin::RavelinStatus s;
    s.version = kPlugInVersion;
    s.airport = icao;
    s.callsign = myCallsign;
    s.directory = directory.Directory();
    // Examined afresh for each status, not taken from the last notice of the directory watch.
    s.directoryProblem = ravelin::ExchangeDirectoryProblem(directory.Directory());
    s.publishes = Publishes();
    s.role = publisher.Describe();
    for (const std::string* path :
         {&controllerFile.Path(), &controllersListFile.Path(), &flightPlans.Path()})
        s.files.push_back(ravelin::LookAtPublishedFile(*path));
    s.lastPetition = lastPetition;
    s.displayOpen = display->open != nullptr;
    // Read once, so that the failure count and the status refer to the same moment.
    s.now = ravelin::WallClockNow();
    s.failuresLastHour = failures.InLastHour(s.now);
    s.lastFailure = failures.Last();
    s.debugMessages = debugMessages;
    return s;
}

// Reduces a petition's result to one short answer, replacing the previous note only once the new
// one is complete.
void FilterIcaoPlugin::NotePetition(const std::string& action, const nlohmann::json& result) {
    // The petition's own text reaches the message window only short and printable.
    auto shown = [](const std::string& text) { return ravelin::Excerpt(text, 40); };
    ravelin::PetitionNote note;
    note.action = shown(action);
    // An "error" key wins even beside a true "success". Text is used as it is and other values are
    // dumped, so {"error": 5} gives "error: 5". Success must be the boolean true: {"success":
    // "true"}, a missing key or a result that is no object gives "success false".
    if (result.is_object() && result.contains("error"))
        note.answer =
            "error: " + shown(result["error"].is_string() ? result["error"].get<std::string>()
                                                          : result["error"].dump());
    else if (result.is_object() && result.value("success", nlohmann::json()) == true)
        note.answer = "success true";
    else
        note.answer = "success false";
    note.at = ravelin::WallClockNow();
    lastPetition = note;
}

// Reports a change in the directory's state and, when it is usable again, saves the controller and
// flight plans files. The flag carries that outcome out of the lambda, so each save is contained
// on its own.
void FilterIcaoPlugin::CheckExchangeDirectory() {
    bool usableAgain = false;
    RunContained([&] {
        const std::optional<ravelin::DirectoryWatch::Notice> notice = directory.Check();
        if (!notice) return;
        if (notice->problem) {
            failures.Note(notice->text);
            ravelin::ShowMessage(*this, kPlugInName, "Error", notice->text, ravelin::kAlert);
            return;
        }
        ravelin::ShowMessage(*this, kPlugInName, "", notice->text, ravelin::kNotice);
        usableAgain = true;
    });
    if (!usableAgain) return;
    // Saved only by the publisher (each Save checks).
    RunContained([&] { SaveControllerInfo(); });
    RunContained([&] { SaveAllMatchingFlightPlans(); });
}

// Members are destroyed after this body, which is what keeps the publisher role held while the
// files are withdrawn.
FilterIcaoPlugin::~FilterIcaoPlugin() {
    // The petition file and its response stay; displays belong to the client. Changes that wait
    // for a write are dropped. A quiet instance leaves the publisher's files alone; the lock goes
    // after the files, so that the next publisher's are never removed.
    if (Publishes()) WithdrawAllFiles();
}

// Null while no display is open.
const InvisibleRadarScreen* FilterIcaoPlugin::RadarScreen() const {
    return display->open;
}

// Returns null for a null name, another display type or a failed creation.
EuroScopePlugIn::CRadarScreen* FilterIcaoPlugin::OnRadarScreenCreated(const char* sDisplayName,
                                                                      bool, bool, bool, bool) {
    EuroScopePlugIn::CRadarScreen* created = nullptr;
    RunContained([&] {
        if (sDisplayName == nullptr || std::strcmp(sDisplayName, kDisplayTypeName) != 0) return;
        // The new display receives the shared slot, through which RadarScreen and Status see
        // whether one is open.
        created = new InvisibleRadarScreen(display);
    });
    return created;
}

std::string FilterIcaoPlugin::ExtractIcao(const std::string& callsign) {
    return ravelin::ExtractAirportCode(callsign);
}

// A flight matches by either end: a departure from the airport is settled by its origin alone,
// while an arrival costs a second read.
bool FilterIcaoPlugin::MatchIcao(const EuroScopePlugIn::CFlightPlanData& flightPlanData) const {
    EuroScopePlugIn::CFlightPlanData data = flightPlanData;
    // The destination is asked of the client only when the origin does not match.
    return ravelin::MatchesAirportWith(icao, ravelin::OriginOf(data),
                                       [&] { return ravelin::DestinationOf(data); });
}
