#include "exchange_directory.h"

#include "exchange_paths.h"
#include "file_entry.h"
#include "system_message.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace ravelin {

namespace {

std::string Reason(std::errc code) {
    return std::make_error_code(code).message();
}

// Whether a new file can be made in the directory. On Windows, where a directory's read-only
// attribute means nothing and access is decided by its permissions, one is made and gone at once
// (deleted on close); elsewhere the permissions are asked, which also says a read-only mount.
std::optional<std::string> RefusesNewFiles(const std::string& directory) {
#if defined(_WIN32)
    const std::string probe =
        ExchangePath(directory, "ravelin-probe-" + std::to_string(GetCurrentProcessId()) + ".tmp");
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_EXISTS) return std::nullopt;
        return SystemMessage(code);
    }
    CloseHandle(file);
    return std::nullopt;
#else
    if (access(directory.c_str(), W_OK | X_OK) != 0) return std::string(std::strerror(errno));
    return std::nullopt;
#endif
}

}  // namespace

std::optional<std::string> FileSystem::DirectoryProblem(const std::string& directory) {
    return PlatformExchangeDirectoryProblem(directory);
}

std::optional<std::string> PlatformExchangeDirectoryProblem(const std::string& directory) {
    // The files are the directory's text, the separator and the name: an empty one is the root.
    const std::string where = directory.empty() ? std::string(1, kPathSeparator) : directory;
    // Every file that the plug-in writes there must fit the platform's length of a path, the
    // response with the longest name included.
    if (!PathFits(ExchangePath(directory, LongestExchangeFileName()))) return PathTooLong();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(where, ec);
    if (status.type() == std::filesystem::file_type::not_found)
        return Reason(std::errc::no_such_file_or_directory);
    if (ec) return ec.message();
    if (status.type() != std::filesystem::file_type::directory)
        return Reason(std::errc::not_a_directory);
    return RefusesNewFiles(where);
}

}  // namespace ravelin
