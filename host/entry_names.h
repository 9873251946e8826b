// The decorated names under which a plug-in exports its two entry points, per compiler family.
#pragma once

namespace ravelin::sim {

#if defined(_MSC_VER)
inline constexpr const char* kInitEntryName =
    "?EuroScopePlugInInit@@YAXPAPAVCPlugIn@EuroScopePlugIn@@@Z";
inline constexpr const char* kExitEntryName = "?EuroScopePlugInExit@@YAXXZ";
#else
// The Itanium C++ ABI, used by GCC and Clang on Linux and by MinGW on Windows.
inline constexpr const char* kInitEntryName =
    "_Z19EuroScopePlugInInitPPN15EuroScopePlugIn7CPlugInE";
inline constexpr const char* kExitEntryName = "_Z19EuroScopePlugInExitv";
#endif

}  // namespace ravelin::sim
