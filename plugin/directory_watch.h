// The exchange directory's watch: what the controller is told about the directory.
//
// Invariants:
// - The controller hears once of each change of the directory: unusable, usable again.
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
    explicit DirectoryWatch(std::string directory);

    const std::string& Directory() const { return m_directory; }

    // Looks at the directory: a notice when it has changed (at the first look: when unusable). A
    // directory usable again has every file written whole, which makes every failed write good.
    std::optional<Notice> Check();

private:
    std::string m_directory;
    bool m_usable = true;
};

}  // namespace ravelin
