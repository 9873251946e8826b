#include "petition_desk.h"

#include "exchange/exchange_file.h"
#include "exchange/exchange_paths.h"
#include "exchange/exchange_text.h"

#include <exception>
#include <utility>

namespace ravelin {

PetitionDesk::PetitionDesk(std::string petitionPath) : m_path(std::move(petitionPath)) {}

std::optional<std::string> PetitionDesk::Poll(const Perform& perform) {
    FileSystem& files = Files();
    const std::string responsePath = m_path + kResponseSuffix;
    std::string text;
    bool performed = false;
    std::optional<std::string> failure;
    // The refusal to say once, with whether the petition went.
    std::optional<std::string> refusal;
    // Complete and closed before the petition goes: a strip application that finds the petition
    // gone finds the whole answer.
    const auto answer = [&](const nlohmann::json& result) {
        try {
            // Checked before the action; another program may have taken the place since.
            if (!WriteExchangeFile(responsePath, result))
                failure = responsePath + ": does not open for writing; the petition " + m_path +
                          " got no response";
        } catch (const ExchangeFileError& e) {
            // Half an answer would be taken for one being written; a full disk is the user's.
            files.Remove(responsePath);
            failure = e.what();
        }
    };
    try {
        std::optional<std::string> read = files.ReadText(m_path, kLargestPetition);
        if (!read) {
            // Gone: whatever comes next is a new petition.
            Forget();
            m_refused.reset();
            return std::nullopt;
        }
        text = std::move(*read);

        // Held open by the strip application: performed already, and a cleared flag performed
        // again would toggle back.
        if (m_undeleted && text == *m_undeleted) {
            if (files.Remove(m_path)) Forget();
            return std::nullopt;
        }
        Forget();

        const Petition petition = ReadPetition(ParseExchangeText(text, m_path));
        m_refused.reset();
        if (!petition.action.empty()) {
            // Performed only when it can be answered: an action that the strip application never
            // hears of would be taken for one that was not performed.
            if (const std::optional<std::string> problem = files.WriteProblem(responsePath)) {
                files.Remove(m_path);
                return m_path + ": not performed, since its response " + responsePath +
                       " cannot be written: " + *problem;
            }
            nlohmann::json result;
            if (const std::optional<std::string> parameter =
                    ParameterWithControlCharacter(petition.parameters)) {
                result = ControlCharacterResult(petition.action, *parameter);
            } else {
                result = perform(petition);
                performed = true;
            }
            answer(AnswerWithId(result, petition.id));
        }
    } catch (const ExchangeFileRefused& e) {
        // Too large, too deep, not a file or not readable: no request at all. Answered with why
        // and said once; while the same thing stays in the place, only its removal is tried again.
        const bool again = m_refused == std::string(e.what());
        m_refused = e.what();
        if (!again) {
            answer(FailedActionResult("", e.what()));
            if (!failure) refusal = e.what();
        }
    } catch (const std::exception&) {
        // A petition that cannot be read or answered is discarded without a response.
    }

    const bool removed = files.Remove(m_path);
    // A refusal is held back only while its cause stays in the place: a petition written there
    // after one that went is new, and is answered.
    if (removed) m_refused.reset();
    if (refusal)
        failure = *refusal + (removed ? "; removed, not performed"
                                      : "; not performed, and it cannot be removed");
    if (removed || !performed) return failure;
    // Kept only while the file still holds it: another text there is a new petition.
    try {
        const std::optional<std::string> still = files.ReadText(m_path, kLargestPetition);
        if (!still || *still != text) return failure;
    } catch (const std::exception&) {
        // Unreadable now: the safe side is not to perform it again.
    }
    m_undeleted = std::move(text);
    return failure;
}

}  // namespace ravelin
