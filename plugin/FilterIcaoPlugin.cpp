#include "FilterIcaoPlugin.h"

#include "InvisibleRadarScreen.h"
#include "exchange/exchange_directory.h"
#include "exchange/exchange_file.h"
#include "exchange/exchange_paths.h"
#include "host_text.h"

#include <cstring>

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
    RegisterDisplayType(kDisplayTypeName, false, false, false, true);
    lastControllersListSave = ravelin::WallClockNow();

    Contained([&] {
        EuroScopePlugIn::CController me = ControllerMyself();
        if (me.IsValid()) {
            myCallsign = ravelin::HostText(me.GetCallsign());
            icao = ExtractIcao(myCallsign);
        }
    });

    exchangeDirectory = ravelin::ExchangeDirectoryFromEnvironment();
    const std::string& directory = exchangeDirectory;
    flightPlansFilePath = ravelin::ExchangePath(directory, ravelin::kFlightPlansFileName);
    controllerFilePath = ravelin::ExchangePath(directory, ravelin::kControllerFileName);
    petitionFilePath = ravelin::ExchangePath(directory, ravelin::kPetitionFileName);
    controllersListFilePath = ravelin::ExchangePath(directory, ravelin::kControllersListFileName);
    controllerWritesMadeGood = ravelin::FailedWrites(controllerFilePath);

    const std::string announcement = "Filtrando FPLs para aeropuerto: " + icao;
    DisplayUserMessage(kPlugInName, "", announcement.c_str(), true, true, true, false, false);
    CheckExchangeDirectory();

    // A failing writer does not stop the plug-in from loading: each is contained on its own.
    Contained([&] { SaveControllerInfo(); });
    Contained([&] { SaveAllMatchingFlightPlans(); });
    Contained([&] { SaveControllersList(); });
}

void FilterIcaoPlugin::CheckExchangeDirectory() {
    Contained([&] {
        directoryReports.Report(*this, exchangeDirectory,
                                ravelin::ExchangeDirectoryProblem(exchangeDirectory));
    });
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
        if (sDisplayName == nullptr || std::strcmp(sDisplayName, kDisplayTypeName) != 0) return;
        auto* screen = new InvisibleRadarScreen();
        radarScreen = screen;
        created = screen;
    });
    return created;
}
