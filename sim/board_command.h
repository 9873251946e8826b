// `ravelin-sim board`: its options, and the run of the board server until Ctrl-C.
#pragma once

#include <string>
#include <vector>

namespace ravelin::sim {

extern const char* const kBoardUsage;

// The command with its arguments (after `board`); returns the exit status.
int BoardCommand(const std::vector<std::string>& args);

}  // namespace ravelin::sim
