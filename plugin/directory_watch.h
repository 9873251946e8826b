// The exchange directory's watch: what the controller is told about the directory, and which
// failed writes of the controller file a whole write has made good.
//
// Invariants:
// - The controller hears once of each change of the directory: unusable, usable again.
// - Each run of failed writes of the controller file is made good by one whole write.
// - A directory that is usable again may have come back empty: every file is written whole.
#pragma once

#include <optional>
#include <string>

namespace ravelin {

class DirectoryWatch {
public:
    // A line for the message window.
    struct Notice {
        bool problem = false;  // an error; else usable again, and every file is to be written whole
        std::string text;
    };

    DirectoryWatch() = default;
    DirectoryWatch(std::string directory, std::string controllerFile);

    const std::string& Directory() const { return m_directory; }

    // Looks at the directory: a notice when it has changed (at the first look: when unusable). A
    // directory usable again has every file written whole, which makes every failed write good.
    std::optional<Notice> Check();
    // True when the controller file has failed writes since its last whole write; they then count
    // as made good, by the whole write that the caller makes.
    bool ControllerFileOwed();
    // The controller file was withdrawn on purpose: what failed before is not to be made good.
    void ControllerFileWithdrawn();

private:
    std::string m_directory;
    std::string m_controllerFile;
    bool m_usable = true;
    unsigned long long m_controllerWritesMadeGood = 0;
};

}  // namespace ravelin
