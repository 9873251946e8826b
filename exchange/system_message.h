// The system's own text for an error: what the exchange files' reader, writer and directory check
// put into their messages.
#pragma once

#include <string>

namespace ravelin {

#if defined(_WIN32)
// The text of a Windows error code, without its final period and line break.
std::string SystemMessage(unsigned long code);
#endif

}  // namespace ravelin
