// The petition file's desk: each petition is performed once, answered, and deleted.
//
// Invariants:
// - A petition whose file could not be deleted after it was performed is not performed again.
// - A response is on disk whole before its petition goes, or not at all.
// - A petition too large, too deep or not a regular file is never performed: it is answered
//   with the problem, and deleted.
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
    // controller (the response could not be written), or nullopt.
    std::optional<std::string> Poll(const Perform& perform);

private:
    void Forget() { m_undeleted.reset(); }

    std::string m_path;
    // The bytes of the last petition performed whose file could not be deleted.
    std::optional<std::string> m_undeleted;
};

}  // namespace ravelin
