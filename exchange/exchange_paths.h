// Where the exchange files live: the exchange directory (TEMP, else TMP, else ".") followed by the
// platform's separator and the file's name, by plain concatenation.
#pragma once

#include <string>

namespace ravelin {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

inline constexpr const char* kFlightPlansFileName = "flight_plans_rvln.json";
inline constexpr const char* kControllerFileName = "controller_rvln.json";
inline constexpr const char* kPetitionFileName = "petition_rvln.json";
inline constexpr const char* kControllersListFileName = "controllers_list.json";
inline constexpr const char* kResponseSuffix = ".response";

// The longest name of a file that the plug-in writes: the petition's response.
inline std::string LongestExchangeFileName() {
    return std::string(kPetitionFileName) + kResponseSuffix;
}

// The exchange directory from the values of TEMP and TMP (null when unset). Only absence counts:
// an empty value is taken as it is.
std::string ChooseExchangeDirectory(const char* temp, const char* tmp);

// The exchange directory from this process's environment.
std::string ExchangeDirectoryFromEnvironment();

// The directory, the separator and the name; nothing is added or removed.
std::string ExchangePath(const std::string& directory, const std::string& fileName);

}  // namespace ravelin
