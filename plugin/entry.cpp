// The two entry points that the client looks up in the DLL.

#include "FilterIcaoPlugin.h"

#include "client_interface.h"

#if defined(_WIN32)
#define RAVELIN_EXPORT __declspec(dllexport)
#else
#define RAVELIN_EXPORT __attribute__((visibility("default")))
#endif

FilterIcaoPlugin* pluginInstance = nullptr;

RAVELIN_EXPORT void EuroScopePlugInInit(EuroScopePlugIn::CPlugIn** ppPlugInInstance) {
    // The constructor contains the failures of its writers; what is left to fail here is memory.
    // Nothing may leave into the client: on failure the client's variable is not written.
    try {
        if (pluginInstance == nullptr) pluginInstance = new FilterIcaoPlugin();
        *ppPlugInInstance = pluginInstance;
    } catch (...) {
        pluginInstance = nullptr;
    }
}

RAVELIN_EXPORT void EuroScopePlugInExit(void) {
    FilterIcaoPlugin* instance = pluginInstance;
    pluginInstance = nullptr;
    delete instance;
}
