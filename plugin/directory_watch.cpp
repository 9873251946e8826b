/*
 * Tracks whether the exchange directory can be used and which count of failed controller-file
 * writes has been dealt with. Check, ControllerFileOwed and ControllerFileWithdrawn each move that
 * mark up to the current count, so only later failures are owed.
 */
#include "directory_watch.h"

#include "exchange/exchange_directory.h"
#include "exchange/exchange_file.h"

#include <utility>

namespace ravelin {

DirectoryWatch::DirectoryWatch(std::string directory, std::string controllerFile)
    : m_directory(std::move(directory)),
      m_controllerFile(std::move(controllerFile)),
      m_controllerWritesMadeGood(FailedWrites(m_controllerFile)) {}

std::optional<DirectoryWatch::Notice> DirectoryWatch::Check() {
    const std::optional<std::string> problem = ExchangeDirectoryProblem(m_directory);
    // Equal means no change; m_usable starts true, so a good first look is silent.
    if (m_usable == !problem) return std::nullopt;
    m_usable = !problem;
    if (!problem) m_controllerWritesMadeGood = FailedWrites(m_controllerFile);
    if (problem)
        return Notice{true, m_directory + ": cannot be used as the exchange directory: " +
                                *problem + "; nothing is published until it can"};
    return Notice{
        false, m_directory + ": the exchange directory can be used again; the files are published"};
}

bool DirectoryWatch::ControllerFileOwed() {
    const unsigned long long failures = FailedWrites(m_controllerFile);
    if (failures == m_controllerWritesMadeGood) return false;
    // Marked before the caller writes: a failure counted during that write makes the file owed
    // again.
    m_controllerWritesMadeGood = failures;
    return true;
}

void DirectoryWatch::ControllerFileWithdrawn() {
    m_controllerWritesMadeGood = FailedWrites(m_controllerFile);
}

}  // namespace ravelin
