// The client's interface as the plug-in includes it. EuroScope's own header takes the Windows
// types of its signatures (HDC, POINT, RECT, COLORREF) as already declared, so on Windows
// <windows.h> comes first; our own header of the interface works either way.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include <EuroScopePlugIn.h>
