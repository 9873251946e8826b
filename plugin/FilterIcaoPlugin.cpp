/*
 * Handles the plug-in's start, its end and the creation of its display. Construction reads the
 * host's view of the own controller first, then derives the file paths, builds the three
 * state-holders from them, and only then checks the directory and writes the files. The directory
 * check can also trigger writes itself, when the directory becomes usable again. Destruction
 * removes three of the four exchange files.
 */
#include "FilterIcaoPlugin.h"

#include "InvisibleRadarScreen.h"
#include "client_text.h"
#include "exchange/exchange_file.h"
#include "exchange/exchange_paths.h"

#include <cstring>
#include <optional>

namespace {
const char* const kPlugInName = "Ravelin";
const char* const kPlugInVersion = "1.0";
const char* const kPlugInAuthor = "The Ravelin developers";
const char* const kPlugInCopyright = "Free to use with any strip application";
const char* const kDisplayTypeName = "Ravelin Connector";
}  // namespace

FilterIcaoPlugin::FilterIcaoPlugin()
    : CPlugIn(EuroScopePlugIn::COMPATIBILITY_CODE, kPlugInName, kPlugInVersion, kPlugInAuthor,
              kPlugInCopyright) {
    // The host may let the user create this display, but it needs no radar content, is not
    // geo-referenced and is not saved. OnRadarScreenCreated compares against the same name.
    RegisterDisplayType(kDisplayTypeName, false, false, false, true);
    lastControllersListSave = ravelin::WallClockNow();

    // Without a valid own controller, callsign and airport stay empty and loading goes on; the
    // announcement below then ends after its colon.
    Contained([&] {
        connected = GetConnectionType() != EuroScopePlugIn::CONNECTION_TYPE_NO;
        EuroScopePlugIn::CController me = ControllerMyself();
        if (me.IsValid()) {
            myCallsign = ravelin::ClientText(me.GetCallsign());
            icao = ExtractIcao(myCallsign);
        }
    });

    const std::string exchange = ravelin::ExchangeDirectoryFromEnvironment();
    flightPlansFilePath = ravelin::ExchangePath(exchange, ravelin::kFlightPlansFileName);
    controllerFilePath = ravelin::ExchangePath(exchange, ravelin::kControllerFileName);
    petitionFilePath = ravelin::ExchangePath(exchange, ravelin::kPetitionFileName);
    controllersListFilePath = ravelin::ExchangePath(exchange, ravelin::kControllersListFileName);
    flightPlans = ravelin::FlightPlansFile(flightPlansFilePath);
    petitions = ravelin::PetitionDesk(petitionFilePath);
    directory = ravelin::DirectoryWatch(exchange, controllerFilePath);

    const std::string announcement = "Filtrando FPLs para aeropuerto: " + icao;
    DisplayUserMessage(kPlugInName, "", announcement.c_str(), true, true, true, false, false);
    CheckExchangeDirectory();

    // A failing writer does not stop the plug-in from loading: each is contained on its own.
    Contained([&] { SaveControllerInfo(); });
    Contained([&] { SaveAllMatchingFlightPlans(); });
    Contained([&] { SaveControllersList(); });
}

// No notice means nothing to do, and a problem is only shown. The flag is set last, so the files
// are rewritten only once the good news has been displayed, each write in its own boundary.
void FilterIcaoPlugin::CheckExchangeDirectory() {
    bool usableAgain = false;
    Contained([&] {
        const std::optional<ravelin::DirectoryWatch::Notice> notice = directory.Check();
        if (!notice) return;
        if (notice->problem) {
            DisplayUserMessage("Ravelin", "Error", notice->text.c_str(), true, true, true, false,
                               false);
            return;
        }
        // Unlike a problem, this message is not forced to unread while the user is busy.
        DisplayUserMessage("Ravelin", "", notice->text.c_str(), true, true, false, false, false);
        usableAgain = true;
    });
    if (!usableAgain) return;
    Contained([&] { SaveControllerInfo(); });
    Contained([&] { SaveAllMatchingFlightPlans(); });
}

FilterIcaoPlugin::~FilterIcaoPlugin() {
    // The petition file and its response stay; displays belong to the host. Changes that wait
    // for a write are dropped.
    ravelin::RemoveExchangeFile(flightPlansFilePath);
    ravelin::RemoveExchangeFile(controllerFilePath);
    ravelin::RemoveExchangeFile(controllersListFilePath);
}

EuroScopePlugIn::CRadarScreen* FilterIcaoPlugin::OnRadarScreenCreated(const char* sDisplayName,
                                                                      bool, bool, bool, bool) {
    EuroScopePlugIn::CRadarScreen* created = nullptr;
    Contained([&] {
        // A null or different name, even in letter case alone, yields null.
        if (sDisplayName == nullptr || std::strcmp(sDisplayName, kDisplayTypeName) != 0) return;
        auto* screen = new InvisibleRadarScreen();
        // This pointer does not own the display, and a later creation replaces it.
        radarScreen = screen;
        created = screen;
    });
    return created;
}
