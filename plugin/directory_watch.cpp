/*
 * Turns repeated looks at the exchange directory into notices of change, by comparing each look
 * with the remembered m_usable.
 */
#include "directory_watch.h"

#include "exchange/exchange_directory.h"

#include <utility>

namespace ravelin {

DirectoryWatch::DirectoryWatch(std::string directory) : m_directory(std::move(directory)) {}

std::optional<DirectoryWatch::Notice> DirectoryWatch::Check() {
    const std::optional<std::string> problem = ExchangeDirectoryProblem(m_directory);
    // m_usable starts true, so a first look that finds no problem returns nothing, as does a
    // second look at the same problem.
    if (m_usable == !problem) return std::nullopt;
    m_usable = !problem;
    if (problem)
        return Notice{true, m_directory + ": cannot be used as the exchange directory: " +
                                *problem + "; nothing is published until it can"};
    return Notice{
        false, m_directory + ": the exchange directory can be used again; the files are published"};
}

}  // namespace ravelin
