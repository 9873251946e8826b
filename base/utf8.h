// Whether bytes are UTF-8: for the plug-in's texts from the client and the simulator's arguments.
#pragma once

#include <string_view>

namespace ravelin {

// True when the bytes are valid UTF-8 (no overlong form, surrogate or value above U+10FFFF).
bool IsUtf8(std::string_view text);

}  // namespace ravelin
