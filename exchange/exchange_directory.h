// Whether the exchange directory can hold the exchange files at all: it exists, is a directory,
// and takes new files. A file that refuses a single write (held open by a strip application for
// a moment) says nothing about the directory; this does.
#pragma once

#include "file_system.h"

#include <optional>
#include <string>

namespace ravelin {

// Why the directory cannot be used, as the system puts it ("No such file or directory", "Not a
// directory", "Permission denied", "Read-only file system"), or nullopt when it can. Goes through
// the file operations in use (Files()), so that tests can stand in for the platform.
inline std::optional<std::string> ExchangeDirectoryProblem(const std::string& directory) {
    return Files().DirectoryProblem(directory);
}

// The platform's own answer, without any stand-in (the simulator's check of the directories it
// is given).
std::optional<std::string> PlatformExchangeDirectoryProblem(const std::string& directory);

}  // namespace ravelin
