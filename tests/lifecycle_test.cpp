#include "support/test_world.h"

namespace {
using rvtest::PluginTest;
class Lifecycle : public PluginTest {};
TEST_F(Lifecycle, Loads) {
    host.SetMe("LEMD_TWR");
    Load();
    EXPECT_EQ(Plugin().Icao(), "LEMD");
}
}  // namespace
