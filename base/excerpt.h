// Another program's text as it may be shown to the controller: a short excerpt of printable
// ASCII, whatever the text held.
#pragma once

#include <cstddef>
#include <string>

namespace ravelin {

// How much of another program's text a message shows.
inline constexpr std::size_t kExcerptLength = 60;

// The first `most` characters of the text, each byte outside printable ASCII (a control
// character, a byte of a longer character) shown as '?', and "..." after them when the text is
// longer.
std::string Excerpt(const std::string& text, std::size_t most);

}  // namespace ravelin
