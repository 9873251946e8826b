// The petition file and its response file.

#include "exchange/exchange_file.h"
#include "exchange/exchange_paths.h"
#include "exchange/exchange_text.h"
#include "plugin/FilterIcaoPlugin.h"
#include "requests/petition.h"

#include <exception>
#include <optional>

void FilterIcaoPlugin::ProcessPetitionFile() {
    ravelin::FileSystem& files = ravelin::Files();
    std::string text;
    bool performed = false;
    try {
        std::optional<std::string> read = files.ReadText(petitionFilePath);
        if (!read) {
            // Gone or refused: whatever comes next is a new petition.
            hasUndeletedPetition = false;
            undeletedPetition.clear();
            return;
        }
        text = std::move(*read);

        // The strip application may hold the file open so that it cannot be deleted. The
        // petition in it was performed already; performing it again would, for the cleared
        // flag, toggle it back.
        if (hasUndeletedPetition && text == undeletedPetition) {
            if (files.Remove(petitionFilePath)) {
                hasUndeletedPetition = false;
                undeletedPetition.clear();
            }
            return;
        }
        hasUndeletedPetition = false;
        undeletedPetition.clear();

        const ravelin::Petition petition =
            ravelin::ReadPetition(ravelin::ParseExchangeText(text, petitionFilePath));
        if (!petition.action.empty()) {
            const nlohmann::json result = ExecuteAction(petition.action, petition.parameters);
            performed = true;
            // Every change reported before the petition is on disk before its response; the
            // action's own, which the host reports once this callback returns, is written at once.
            Contained([&] { WritePendingFlightPlans(); });
            lastFlightPlansWrite.reset();
            const auto callsign = petition.parameters.is_object()
                                      ? petition.parameters.find("callsign")
                                      : petition.parameters.end();
            if (callsign != petition.parameters.end() && callsign->is_string())
                // As the host takes it: up to a NUL, if any.
                WriteEffectsAtOnce(ravelin::TrimBlanks(callsign->get<std::string>()).c_str());
            // The response is complete and closed before the petition goes: once the strip
            // application sees the petition gone, the answer it finds is the whole answer.
            const std::string responsePath = petitionFilePath + ravelin::kResponseSuffix;
            try {
                ravelin::WriteExchangeFile(responsePath, result);
            } catch (const ravelin::ExchangeFileError& e) {
                // Half an answer is worse than none: the strip application would take it for one
                // still being written. A full disk is the user's to know of, not a bad petition.
                files.Remove(responsePath);
                failures.Report(*this, e.what());
            }
        }
    } catch (const std::exception&) {
        // A petition that cannot be read or answered is discarded without a response.
    }

    if (files.Remove(petitionFilePath) || !performed) return;
    // Remember the petition only while the file still holds it: a file that went away on its
    // own, or now holds another text, carries a new petition at the next poll.
    try {
        const std::optional<std::string> still = files.ReadText(petitionFilePath);
        if (!still || *still != text) return;
    } catch (const std::exception&) {
        // Unreadable now: keep to the safe side and do not perform it again.
    }
    undeletedPetition = std::move(text);
    hasUndeletedPetition = true;
}
