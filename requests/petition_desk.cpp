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
    std::string text;
    bool performed = false;
    std::optional<std::string> failure;
    // Complete and closed before the petition goes: a strip application that finds the petition
    // gone finds the whole answer.
    const auto answer = [&](const nlohmann::json& result) {
        const std::string responsePath = m_path + kResponseSuffix;
        try {
            WriteExchangeFile(responsePath, result);
        } catch (const ExchangeFileError& e) {
            // Half an answer would be taken for one being written; a full disk is the user's.
            files.Remove(responsePath);
            failure = e.what();
        }
    };
    try {
        std::optional<std::string> read = files.ReadText(m_path, kLargestPetition);
        if (!read) {
            // Gone or refused: whatever comes next is a new petition.
            Forget();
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
        if (!petition.action.empty()) {
            const nlohmann::json result = AnswerWithId(perform(petition), petition.id);
            performed = true;
            answer(result);
        }
    } catch (const ExchangeFileRefused& e) {
        // Too large, too deep or not a file: no request at all, answered with why.
        answer(FailedActionResult("", e.what()));
    } catch (const std::exception&) {
        // A petition that cannot be read or answered is discarded without a response.
    }

    if (files.Remove(m_path) || !performed) return failure;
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
