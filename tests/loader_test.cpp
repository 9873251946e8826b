// The simulated host loads the plug-in library as the client does: by its decorated entry points.

#include "entry_names.h"
#include "host.h"

#include "support/files.h"

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The platform's own library calls, so that the test checks what the client's loader would see.
struct Library {
    explicit Library(const std::string& path) {
#if defined(_WIN32)
        handle = LoadLibraryA(path.c_str());
#else
        // RTLD_NOW resolves every symbol at the load, so a missing one fails here and not at the
        // first call. A failed load leaves the handle null, which the destructor checks for.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
    }
    ~Library() {
#if defined(_WIN32)
        if (handle) FreeLibrary(handle);
#else
        if (handle) dlclose(handle);
#endif
    }
    // The name is looked up exactly as given, decoration included. Call it only after checking the
    // handle: with glibc a null handle makes dlsym search the whole program instead.
    bool Has(const char* name) const {
#if defined(_WIN32)
        return GetProcAddress(handle, name) != nullptr;
#else
        return dlsym(handle, name) != nullptr;
#endif
    }
#if defined(_WIN32)
    HMODULE handle;
#else
    void* handle;
#endif
};

class Loader : public ::testing::Test {
protected:
    ravelin::test::TempDir dir;
    // Initialised after `dir`, whose path it needs, so the two must keep this order. It keeps the
    // plug-in's exchange files out of the real temporary directory.
    ravelin::test::ScopedEnv temp{"TEMP", dir.Path()};
};

TEST_F(Loader, ThePlugInExportsBothEntryPointsByTheirDecoratedNames) {
    Library lib(RAVELIN_PLUGIN_PATH);
    ASSERT_NE(lib.handle, nullptr);
    EXPECT_TRUE(lib.Has(ravelin::sim::kInitEntryName));
    EXPECT_TRUE(lib.Has(ravelin::sim::kExitEntryName));
    // C++ linkage: there are no undecorated names.
    EXPECT_FALSE(lib.Has("EuroScopePlugInInit"));
    EXPECT_FALSE(lib.Has("EuroScopePlugInExit"));
}

TEST_F(Loader, TheHostLoadsDrivesAndUnloadsThePlugIn) {
    ravelin::sim::Host host;
    host.SetMe("LEMD_TWR");
    std::string error;
    ASSERT_TRUE(host.LoadLibrary(RAVELIN_PLUGIN_PATH, error)) << error;
    ASSERT_NE(host.PlugIn(), nullptr);
    EXPECT_EQ(host.plugInName, "Ravelin");
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.front().text, "Filtrando FPLs para aeropuerto: LEMD");
    EXPECT_TRUE(host.OpenDisplay("Ravelin Connector"));
    host.Timer();
    host.Unload();
    EXPECT_EQ(host.PlugIn(), nullptr);
    // Catches exceptions that the plug-in let through to the host in any of the calls above.
    EXPECT_TRUE(host.escapedFailures.empty());
}

TEST_F(Loader, ALibraryWithoutTheEntryPointsIsRefused) {
    ravelin::sim::Host host;
    std::string error;
    // This library exists and loads but lacks the entry points; the file in the second call does
    // not exist, so loading itself fails.
    EXPECT_FALSE(host.LoadLibrary(RAVELIN_HOST_LIBRARY_PATH, error));
    EXPECT_EQ(error, std::string(RAVELIN_HOST_LIBRARY_PATH) +
                         ": not a EuroScope plug-in: no EuroScopePlugInInit entry point");
    EXPECT_FALSE(host.LoadLibrary(dir.File("no-such-plugin.so"), error));
    // Only this part of the text is compared, as the reason after it depends on the platform.
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
    EXPECT_EQ(host.PlugIn(), nullptr);
}

}  // namespace
