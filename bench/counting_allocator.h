// The heap in use, counted by a replacement of the global operator new and delete that is linked
// into the benchmark program only (requested bytes, as the program asks for them): the footprint of
// what the plug-in keeps, and the highest point that one event reaches.
#pragma once

#include <cstddef>

namespace ravelin::bench {

std::size_t HeapInUse();
// The highest HeapInUse since the last ResetHeapPeak.
std::size_t HeapPeak();
void ResetHeapPeak();

}  // namespace ravelin::bench
