/*
 * Reads, writes and removes exchange files through the file operations that Files() gives, leaving
 * the JSON and line-break rules to the exchange text functions. ExchangeFile adds one piece of
 * state, m_writeOwed, which its writing methods update from the outcome and Withdraw clears.
 */
#include "exchange_file.h"

#include "exchange_text.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace ravelin {

std::optional<nlohmann::json> ReadExchangeFile(const std::string& path) {
    std::optional<std::string> text = Files().ReadText(path, kLargestExchangeFile);
    // A file that does not open ends here; an empty one goes on to the parser, which throws.
    if (!text) return std::nullopt;
    return ParseExchangeText(*text, path);
}

bool WriteExchangeFile(const std::string& path, const nlohmann::json& document) {
    // Serialised before the file is opened: a failure here leaves the file as it was.
    return WriteExchangeText(path, WithPlatformLineBreaks(SerializeExchangeDocument(document)));
}

bool WriteExchangeText(const std::string& path, const std::string& text) {
    return Files().WriteText(path, text);
}

bool RemoveExchangeFile(const std::string& path) {
    return Files().Remove(path);
}

ExchangeFile::ExchangeFile(std::string path) : m_path(std::move(path)) {}

bool ExchangeFile::RunWrite(const std::function<bool()>& write) {
    try {
        const bool written = write();
        m_writeOwed = !written;
        return written;
    } catch (...) {
        // Recorded before the exception goes on, because the file may have been cut short by then.
        m_writeOwed = true;
        throw;
    }
}

bool ExchangeFile::Write(const nlohmann::json& document) {
    return RunWrite([&] { return WriteExchangeFile(m_path, document); });
}

bool ExchangeFile::WriteText(const std::string& text) {
    return RunWrite([&] { return WriteExchangeText(m_path, text); });
}

FileSystem::Replacement ExchangeFile::ReplaceTextIfUnchanged(
    const std::string& expected, const std::function<FileSystem::ReplacementText()>& replacement) {
    try {
        const FileSystem::Replacement done =
            Files().ReplaceIfUnchanged(m_path, expected, replacement);
        // Any other result leaves the flag alone: no write took place, so an earlier owed write is
        // still owed.
        if (done == FileSystem::Replacement::kWritten) m_writeOwed = false;
        return done;
    } catch (const ExchangeFileError&) {
        // Only ExchangeFileError marks a write as owed; another exception, such as one from
        // `replacement`, passes through with the flag unchanged.
        m_writeOwed = true;
        throw;
    }
}

bool ExchangeFile::Withdraw() {
    // Cleared before the removal, so it stays cleared even when the removal gives false.
    m_writeOwed = false;
    return RemoveExchangeFile(m_path);
}

}  // namespace ravelin
