// The nesting depth of a JSON text, found without parsing it: plain functions on the text, for the
// plug-in and for the strip application's side alike.
#pragma once

#include <cstddef>
#include <string>

namespace ravelin {

// The deepest nesting of arrays and objects in an exchange document: far above the files' own,
// far below what overflows a stack in the library's recursive copy.
inline constexpr std::size_t kDeepestExchangeDocument = 64;

// Whether the first JSON value of the text nests arrays and objects deeper than `deepest`,
// counted on its brackets outside strings, without parsing.
bool NestedDeeperThan(const std::string& text, std::size_t deepest);

}  // namespace ravelin
