/*
 * Picks the exchange directory from the environment and joins file names to it as plain text.
 */
#include "exchange_paths.h"

#include <cstdlib>

namespace ravelin {

std::string ChooseExchangeDirectory(const char* temp, const char* tmp) {
    if (temp != nullptr) return temp;
    if (tmp != nullptr) return tmp;
    return ".";
}

std::string ExchangeDirectoryFromEnvironment() {
    return ChooseExchangeDirectory(std::getenv("TEMP"), std::getenv("TMP"));
}

std::string ExchangePath(const std::string& directory, const std::string& fileName) {
    // An empty directory still gets the separator, giving a path at the root.
    std::string path = directory;
    path += kPathSeparator;
    path += fileName;
    return path;
}

}  // namespace ravelin
