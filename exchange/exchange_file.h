// The one reader and the one writer of the exchange files. A read gives the document of the bytes
// on disk; a write serialises the document first, then puts its bytes in one write. A published
// file (`ExchangeFile`) knows whether a write of it is owed.
#pragma once

#include "file_system.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace ravelin {

// Reads an exchange file: nullopt when it does not open; an empty or malformed file throws
// ExchangeFileError.
std::optional<nlohmann::json> ReadExchangeFile(const std::string& path);

// Writes an exchange file: false when it does not open (the file left alone); a write that fails
// part-way throws ExchangeFileError.
bool WriteExchangeFile(const std::string& path, const nlohmann::json& document);

// Writes bytes already in the form on disk, as WriteExchangeFile does.
bool WriteExchangeText(const std::string& path, const std::string& text);

// Deletes an exchange file's entry; a file that is already gone is no error.
bool RemoveExchangeFile(const std::string& path);

// One file that the plug-in publishes: its path, and whether a write of it has not gone through
// since the last one that did, so that its writer knows the file may be missing, stale or cut
// short.
class ExchangeFile {
public:
    ExchangeFile() = default;
    explicit ExchangeFile(std::string path);

    const std::string& Path() const { return m_path; }
    // True after a write that did not go through, until one does or the file is withdrawn.
    bool WriteOwed() const { return m_writeOwed; }

    // WriteExchangeFile and WriteExchangeText of this file.
    bool Write(const nlohmann::json& document);
    bool WriteText(const std::string& text);
    // ReplaceIfUnchanged of the file operations in use; an ExchangeFileError from it is a write
    // that did not go through.
    FileSystem::Replacement ReplaceTextIfUnchanged(
        const std::string& expected,
        const std::function<FileSystem::ReplacementText()>& replacement);
    // Deletes the file's entry on purpose: no write of it is owed any more.
    bool Withdraw();

private:
    // Runs a write: owed when it throws or gives false, no longer owed when it goes through.
    bool RunWrite(const std::function<bool()>& write);

    std::string m_path;
    bool m_writeOwed = false;
};

}  // namespace ravelin
