// The simulated host loads the plug-in library as the client does: by its decorated entry points.

#include "entry_names.h"
#include "host.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {

class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/ravelin-loader-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        setenv("TEMP", m_dir.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TEMP");
        std::filesystem::remove_all(m_dir);
    }
    std::string m_dir;
};

TEST_F(Loader, ThePlugInExportsBothEntryPointsByTheirDecoratedNames) {
    void* lib = dlopen(RAVELIN_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    EXPECT_NE(dlsym(lib, rvsim::kInitEntryName), nullptr);
    EXPECT_NE(dlsym(lib, rvsim::kExitEntryName), nullptr);
    // C++ linkage: there are no undecorated names.
    EXPECT_EQ(dlsym(lib, "EuroScopePlugInInit"), nullptr);
    EXPECT_EQ(dlsym(lib, "EuroScopePlugInExit"), nullptr);
    dlclose(lib);
}

TEST_F(Loader, TheHostLoadsDrivesAndUnloadsThePlugIn) {
    rvsim::Host host;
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
    EXPECT_TRUE(host.escapedFailures.empty());
}

TEST_F(Loader, ALibraryWithoutTheEntryPointsIsRefused) {
    rvsim::Host host;
    std::string error;
    std::string hostLibrary =
        (std::filesystem::path(RAVELIN_PLUGIN_PATH).parent_path() / "libravelin_host.so").string();
    EXPECT_FALSE(host.LoadLibrary(hostLibrary, error));
    EXPECT_NE(error.find(rvsim::kInitEntryName), std::string::npos) << error;
    EXPECT_FALSE(host.LoadLibrary(m_dir + "/no-such-plugin.so", error));
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
    EXPECT_EQ(host.PlugIn(), nullptr);
}

}  // namespace
