// The petition file's desk: each petition is performed once, answered, and deleted.
//
// Invariants:
// - A petition whose file could not be deleted after it was performed is not performed again.
// - A response is on disk whole before its petition goes, or not at all.
// - A petition too large, too deep, not a regular file (a link, a FIFO, a socket, a device) or
//   not readable is never performed: it is answered with the problem, deleted as an entry, and
//   the problem is given to show once while the same thing stays in the place.
// - A petition is performed only when its response can be written; otherwise it is deleted and
//   the failure names the response file.
// - A petition with a control character inside a parameter is answered with an error result
//   naming the parameter, and not performed.
// - Every change of this state is made before the action is performed.
#pragma once

#include "requests/petition.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace ravelin {

class PetitionDesk {
public:
    // Performs the petition's action and gives its response.
    using Perform = std::function<nlohmann::json(const Petition&)>;

    PetitionDesk() = default;
    explicit PetitionDesk(std::string petitionPath);

    // Looks at the petition file and deals with a new petition; gives the failure to show the
    // controller (the petition was refused, or its response could not be written), or nullopt.
    std::optional<std::string> Poll(const Perform& perform);

    const std::string& Path() const { return m_path; }

private:
    void Forget() { m_undeleted.reset(); }

    std::string m_path;
    // The bytes of the last petition performed whose file could not be deleted.
    std::optional<std::string> m_undeleted;
    // The refusal last given for what stands in the petition's place.
    std::optional<std::string> m_refused;
};

}  // namespace ravelin
