// `ravelin-sim board`: its options, and the run of the board server until Ctrl-C.
#pragma once

#include <string>
#include <vector>

namespace rvsim {

extern const char* const kBoardUsage;

// The command with its arguments (after `board`); returns the exit status.
int BoardCommand(const std::vector<std::string>& args);

}  // namespace rvsim
