#include "exchange_file.h"

#include "exchange_text.h"

#include <nlohmann/json.hpp>

#include <map>

namespace ravelin {

std::optional<nlohmann::json> ReadExchangeFile(const std::string& path) {
    std::optional<std::string> text = Files().ReadText(path, kLargestExchangeFile);
    if (!text) return std::nullopt;
    return ParseExchangeText(*text, path);
}

bool WriteExchangeFile(const std::string& path, const nlohmann::json& document) {
    // Serialised before the file is opened: a failure here leaves the file as it was.
    return WriteExchangeText(path, WithPlatformLineBreaks(SerializeExchangeDocument(document)));
}

namespace {
std::map<std::string, unsigned long long>& FailedWriteCounts() {
    static std::map<std::string, unsigned long long> counts;
    return counts;
}
}  // namespace

bool WriteExchangeText(const std::string& path, const std::string& text) {
    bool written = false;
    try {
        written = Files().WriteText(path, text);
    } catch (...) {
        ++FailedWriteCounts()[path];
        throw;
    }
    if (!written) ++FailedWriteCounts()[path];
    return written;
}

FileSystem::Replacement ReplaceExchangeTextIfUnchanged(
    const std::string& path, const std::string& expected,
    const std::function<FileSystem::ReplacementText()>& replacement) {
    try {
        return Files().ReplaceIfUnchanged(path, expected, replacement);
    } catch (const ExchangeFileError&) {
        ++FailedWriteCounts()[path];
        throw;
    }
}

unsigned long long FailedWrites(const std::string& path) {
    const auto& counts = FailedWriteCounts();
    const auto found = counts.find(path);
    return found != counts.end() ? found->second : 0;
}

bool RemoveExchangeFile(const std::string& path) {
    return Files().Remove(path);
}

}  // namespace ravelin
