// The one reader and the one writer of the exchange files, with the count of each file's failed
// writes. A read gives the document of the bytes on disk; a write serialises the document first,
// then puts its bytes in one write.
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

// ReplaceIfUnchanged of the file operations in use; an ExchangeFileError from it counts as a
// failed write.
FileSystem::Replacement ReplaceExchangeTextIfUnchanged(
    const std::string& path, const std::string& expected,
    const std::function<FileSystem::ReplacementText()>& replacement);

// Deletes an exchange file; a file that is already gone is no error.
bool RemoveExchangeFile(const std::string& path);

// How many writes of the file have not gone through in this process. A writer that finds the
// number moved knows that the file may be missing, stale or cut short.
unsigned long long FailedWrites(const std::string& path);

}  // namespace ravelin
