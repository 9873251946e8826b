// Loading and unloading the plug-in, its display, its paths and its failure boundary.

#include "InvisibleRadarScreen.h"
#include "exchange/exchange_paths.h"
#include "exchange/exchange_text.h"
#include "exchange/file_system.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ravelin::test::FileExists;
using ravelin::test::PluginTest;
using ravelin::test::WriteFile;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class Lifecycle : public PluginTest {};

TEST_F(Lifecycle, RegistersAndAnnouncesTheAirportOfTheOwnCallsign) {
    host.SetMe("LEMD_TWR");
    // Recording has to be on before Load, since the display type is registered during it.
    host.recordCalls = true;
    Load();

    EXPECT_EQ(Plugin().Icao(), "LEMD");
    EXPECT_EQ(Plugin().MyCallsign(), "LEMD_TWR");
    EXPECT_EQ(host.compatibilityCode, 16);
    EXPECT_EQ(host.plugInName, "Ravelin");
    EXPECT_EQ(host.plugInVersion, "1.0");
    EXPECT_THAT(host.calls, Contains("CPlugIn.RegisterDisplayType(\"Ravelin Connector\", false, "
                                     "false, false, true)"));
    // Asserted, not expected: front() of an empty container is undefined.
    ASSERT_FALSE(host.messages.empty());
    const ravelin::sim::Message& m = host.messages.front();
    EXPECT_EQ(m.handler, "Ravelin");
    EXPECT_EQ(m.sender, "");
    EXPECT_EQ(m.text, "Filtrando FPLs para aeropuerto: LEMD");
    EXPECT_THAT(std::vector<bool>(m.flags, m.flags + 5),
                ElementsAre(true, true, true, false, false));
}

TEST_F(Lifecycle, WithoutAnOwnControllerTheAirportStaysEmpty) {
    // Another controller is online, so an airport taken from just any controller would show up
    // here as LEBL.
    host.AddController("LEBL_TWR");
    host.recordCalls = true;
    Load();

    EXPECT_EQ(Plugin().Icao(), "");
    EXPECT_EQ(Plugin().MyCallsign(), "");
    EXPECT_EQ(host.messages.front().text, "Filtrando FPLs para aeropuerto: ");
    // The own handle is valid before the client knows the own position, as the client's {null,
    // "myself"} is: it is asked its callsign only, and its empty callsign publishes nothing.
    for (const auto& call : host.calls) {
        // Any other question put to the invalid handle would appear as a different line and fail
        // the comparison.
        if (call.find("CController(invalid)") != std::string::npos) {
            EXPECT_EQ(call, "CController(invalid).GetCallsign() -> \"\"");
        }
    }
    EXPECT_FALSE(FileExists(ExchangeFile("controller_rvln.json")));
}

TEST_F(Lifecycle, FilePathsLieInTheExchangeDirectory) {
    host.SetMe("LEMD_TWR");
    Load();
    EXPECT_EQ(Plugin().FlightPlansFilePath(), dir.File("flight_plans_rvln.json"));
    EXPECT_EQ(Plugin().ControllerFilePath(), dir.File("controller_rvln.json"));
    EXPECT_EQ(Plugin().ControllersListFilePath(), dir.File("controllers_list.json"));
    EXPECT_EQ(Plugin().PetitionFilePath(), dir.File("petition_rvln.json"));
}

TEST(ExchangeDirectory, TempThenTmpThenTheCurrentDirectory) {
    struct Case {
        const char* temp;
        const char* tmp;
        const char* directory;
    };
    // A null pointer stands for an unset variable. The fourth row shows that only null falls
    // through to the next choice: an empty TEMP wins over "/t/tmp". The last row shows that an
    // ending separator is kept as it is.
    const Case cases[] = {
        {"/t/temp", "/t/tmp", "/t/temp"},  {nullptr, "/t/tmp", "/t/tmp"},
        {nullptr, nullptr, "."},           {"", "/t/tmp", ""},  // set but empty still counts
        {"/t/temp/", nullptr, "/t/temp/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        EXPECT_EQ(ravelin::ChooseExchangeDirectory(c.temp, c.tmp), c.directory);
    }
    // Plain concatenation: a directory that ends in the separator gives two in a row.
    const std::string sep(1, ravelin::kPathSeparator);
    // With "/" as the separator this is "t//petition_rvln.json", and the empty directory below
    // gives "/petition_rvln.json", a path at the root and not in the current directory.
    EXPECT_EQ(ravelin::ExchangePath("t" + sep, "petition_rvln.json"),
              "t" + sep + sep + "petition_rvln.json");
    EXPECT_EQ(ravelin::ExchangePath("", "petition_rvln.json"), sep + "petition_rvln.json");
}

class LifecycleWithTmp : public PluginTest {
protected:
    // A second directory beside the fixture's own `dir`, so that a path built from the wrong
    // variable cannot pass by chance.
    ravelin::test::TempDir tmpDir;
};

TEST_F(LifecycleWithTmp, UsesTmpWhenTempIsUnset) {
    // Both variables are set before Load, so that the plug-in finds them however early it reads
    // them. TMP ends in a separator on purpose, hence the two in a row expected below.
    ravelin::test::ScopedEnv noTemp("TEMP", std::nullopt);
    ravelin::test::ScopedEnv useTmp("TMP", tmpDir.Path() + ravelin::kPathSeparator);
    Load();
    EXPECT_EQ(Plugin().PetitionFilePath(), tmpDir.Path() + ravelin::kPathSeparator +
                                               ravelin::kPathSeparator + "petition_rvln.json");
}

TEST_F(Lifecycle, UnloadDeletesExactlyThePublishedFiles) {
    host.SetMe("LEMD_TWR");
    Load();
    // All five are written by hand after the load, so each surely exists at the unload and a
    // missing file below can only have been deleted by it.
    for (const char* name :
         {"flight_plans_rvln.json", "controller_rvln.json", "controllers_list.json",
          "petition_rvln.json", "petition_rvln.json.response"})
        WriteFile(ExchangeFile(name), "[]");
    Unload();

    EXPECT_FALSE(FileExists(ExchangeFile("flight_plans_rvln.json")));
    EXPECT_FALSE(FileExists(ExchangeFile("controller_rvln.json")));
    EXPECT_FALSE(FileExists(ExchangeFile("controllers_list.json")));
    // The petition and its response stay: the unload removes just the three files that the plug-in
    // publishes about the client's state.
    EXPECT_TRUE(FileExists(ExchangeFile("petition_rvln.json")));
    EXPECT_TRUE(FileExists(ExchangeFile("petition_rvln.json.response")));
    EXPECT_EQ(pluginInstance, nullptr);
}

TEST_F(Lifecycle, ExitWithoutAnObjectDoesNothing) {
    ASSERT_EQ(pluginInstance, nullptr);
    // Called twice, so the exit must cope with having no object the first time and must leave
    // nothing behind that trips the second.
    EuroScopePlugInExit();
    EuroScopePlugInExit();
    EXPECT_EQ(pluginInstance, nullptr);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(Lifecycle, CreatesItsDisplayOnlyForItsOwnDisplayType) {
    Load();
    // The name must match exactly: other case, a trailing space, a shorter name and an empty one
    // are all refused.
    for (const char* other : {"ravelin connector", "Ravelin Connector ", "Ravelin", ""}) {
        SCOPED_TRACE(other);
        EXPECT_FALSE(host.OpenDisplay(other));
    }
    EXPECT_EQ(Plugin().RadarScreen(), nullptr);

    ASSERT_TRUE(host.OpenDisplay("Ravelin Connector"));
    const InvisibleRadarScreen* first = Plugin().RadarScreen();
    ASSERT_NE(first, nullptr);
    // A refused request must also leave the display that is already held alone.
    EXPECT_FALSE(host.OpenDisplay("RAVELIN CONNECTOR"));
    EXPECT_EQ(Plugin().RadarScreen(), first);
}

TEST_F(Lifecycle, TheNewestDisplayIsHeldUntilItCloses) {
    Load();
    ASSERT_TRUE(host.OpenDisplay("Ravelin Connector"));
    ASSERT_TRUE(host.OpenDisplay("Ravelin Connector"));
    // Opening the second display does not close the first; the plug-in merely holds the newer one.
    EXPECT_EQ(host.OpenDisplays(), 2u);

    ASSERT_TRUE(host.CloseDisplay());  // the newest: the one held
    // The plug-in does not fall back to the first display, though that one is still open: it holds
    // none until another is opened.
    EXPECT_EQ(Plugin().RadarScreen(), nullptr);
    ASSERT_TRUE(host.OpenDisplay("Ravelin Connector"));
    EXPECT_NE(Plugin().RadarScreen(), nullptr);
}

TEST_F(Lifecycle, ClosingADisplayThatIsNotHeldKeepsTheHeldOne) {
    Load();
    ASSERT_TRUE(host.OpenDisplay("Ravelin Connector"));
    ASSERT_TRUE(host.OpenDisplay("Ravelin Connector"));
    // This is the second display, since each new one takes the place of the one held before.
    const InvisibleRadarScreen* held = Plugin().RadarScreen();
    ASSERT_TRUE(host.CloseDisplayAt(0));  // the first one, replaced in the plug-in but still open
    EXPECT_EQ(Plugin().RadarScreen(), held);
    EXPECT_EQ(host.OpenDisplays(), 1u);
}

// --- The failure boundary ----------------------------------------------------------------------

TEST_F(Lifecycle, AContainedFailureIsShownOnceAMinute) {
    Load();
    // The reporter remembers what was shown and when, so one object has to serve all calls of the
    // test; a new one would show every failure again.
    ravelin::FailureReporter reporter;
    auto fail = [] { throw std::runtime_error("flight_plans_rvln.json: write failed: No space"); };
    auto errors = [&] {
        size_t n = 0;
        for (const auto& m : host.messages)
            if (m.handler == "Ravelin" && m.sender == "Error") ++n;
        return n;
    };
    ravelin::ContainFailures(Plugin(), reporter, fail);
    EXPECT_EQ(errors(), 1u);
    EXPECT_EQ(host.messages.back().text, "flight_plans_rvln.json: write failed: No space");

    // One millisecond short of a minute after the first showing the same text is held back, while
    // a different text is shown at once.
    AdvanceMs(59'999);
    ravelin::ContainFailures(Plugin(), reporter, fail);
    EXPECT_EQ(errors(), 1u);
    ravelin::ContainFailures(Plugin(), reporter, [] { throw std::runtime_error("another"); });
    EXPECT_EQ(errors(), 2u);

    // Exactly 60,000 ms after the first showing the text appears again. The call that was held
    // back at 59,999 ms did not start the minute anew.
    AdvanceMs(1);
    ravelin::ContainFailures(Plugin(), reporter, fail);
    EXPECT_EQ(errors(), 3u);

    // An int is no std::exception and has no text, so a fixed one is shown.
    ravelin::ContainFailures(Plugin(), reporter, [] { throw 42; });
    EXPECT_EQ(host.messages.back().text, "unknown failure");
}

// Another program varies what it writes at will: failures are held back by their file and kind,
// and its text is shown only as a short, cleaned excerpt in a message under 300 characters.
TEST_F(Lifecycle, AnotherProgramsTextCannotFillTheMessageWindow) {
    Load();
    ravelin::FailureReporter reporter;
    const auto parse = [&](const std::string& path, const std::string& text) {
        ravelin::ContainFailures(Plugin(), reporter,
                                 [&] { ravelin::ParseExchangeText(text, path); });
    };
    const auto errors = [&] {
        std::vector<std::string> shown;
        for (const auto& m : host.messages)
            if (m.handler == "Ravelin" && m.sender == "Error") shown.push_back(m.text);
        return shown;
    };
    const std::string plans = "/x/flight_plans_rvln.json";
    const std::string petition = "/x/petition_rvln.json";
    // An opening quote and 3323 characters, letters and DEL by turns, with no closing quote: the
    // start reads quote, A, DEL, C, DEL, E.
    std::string junk = "\"";
    for (int i = 0; i < 3323; ++i) junk += static_cast<char>(i % 2 ? 0x7F : 'A' + i % 26);

    struct Case {
        const char* what;
        std::string path;
        std::string text;
        bool shown;
    };
    // The rows build on each other through the one reporter: rows two and three are held back
    // because row one showed the same kind of failure for the same file. Reordering them changes
    // what is expected.
    const Case cases[] = {
        {"garbage", plans, "garbage", true},
        {"other garbage, elsewhere in the file", plans, "[1, 2, garbage", false},
        {"a long string with DEL characters, unclosed", plans, junk, false},
        {"the same garbage in another file", petition, "garbage", true},
        {"another kind of failure of the first file", plans, std::string(70, '['), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the window is emptied, so that errors() counts this row alone; the reporter keeps
        // its memory. The five rows take 5 seconds, well inside the quiet period.
        host.messages.clear();
        AdvanceMs(1000);
        parse(c.path, c.text);
        EXPECT_EQ(errors().size(), c.shown ? 1u : 0u);
    }
    AdvanceMs(60'000);  // past the quiet period
    host.messages.clear();
    parse(plans, junk);
    ASSERT_EQ(errors().size(), 1u);
    const std::string shown = errors()[0];
    EXPECT_LT(shown.size(), 300u);
    // Finding the text at position 0 is a test for how the message starts: the path first, then
    // the JSON library's own name for the error.
    EXPECT_EQ(shown.rfind(plans + ": [json.exception.parse_error.101]", 0), 0u) << shown;
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(),
                            [](char ch) { return static_cast<unsigned char>(ch) < 0x20; }),
              0);
    // The excerpt: its start, cleaned, cut at 60 characters.
    const std::size_t excerpt = shown.find("last read: '");
    ASSERT_NE(excerpt, std::string::npos) << shown;
    std::string expected = junk.substr(0, 60);
    std::replace(expected.begin(), expected.end(), '\x7F', '?');
    // 12 is the length of "last read: '", so the comparison starts at the excerpt itself and runs
    // to the message's end.
    EXPECT_EQ(shown.substr(excerpt + 12), expected + "...'");

    // Every message, whatever the failure, is cut below 300 characters.
    host.messages.clear();
    ravelin::ContainFailures(Plugin(), reporter,
                             [] { throw std::runtime_error("\x1b[2J" + std::string(5000, 'x')); });
    ASSERT_EQ(errors().size(), 1u);
    // The escape byte becomes "?", and 4 + 292 + 3 characters make 299, the longest message below
    // 300.
    EXPECT_EQ(errors()[0], "?[2J" + std::string(292, 'x') + "...");
}

// File operations that fail on every write, as a full disk does.
class FailingWrites : public ravelin::FileSystem {
public:
    // Reads and removals go to the real files, so that writing is the only thing that fails.
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string&) override {
        // The failure is thrown, not returned as false, so it travels up to the plug-in's failure
        // boundary.
        throw ravelin::ExchangeFileError(path, "write failed: No space left on device");
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }
};

TEST_F(Lifecycle, FailingWritersDoNotStopTheLoad) {
    host.SetMe("LEMD_TWR");
    host.AddFlight("IBE3101").origin = "LEMD";
    // Declared before `files`, which refers to it, so that it is destroyed after it. Both must
    // stand before Load, which does the first writes.
    FailingWrites failing;
    ravelin::test::ScopedFileSystem files(failing);
    Load();

    // Loaded and working; the failure was shown, once per text, and nothing reached the client.
    ASSERT_NE(host.PlugIn(), nullptr);
    EXPECT_EQ(pluginInstance, host.PlugIn());
    EXPECT_EQ(Plugin().Icao(), "LEMD");
    std::vector<std::string> errors;
    for (const auto& m : host.messages)
        if (m.sender == "Error") errors.push_back(m.text);
    // The three texts name three files, so none of them is held back as a repeat of another.
    EXPECT_THAT(errors, Contains(HasSubstr("flight_plans_rvln.json: write failed")));
    EXPECT_THAT(errors, Contains(HasSubstr("controller_rvln.json: write failed")));
    EXPECT_THAT(errors, Contains(HasSubstr("controllers_list.json: write failed")));
    EXPECT_TRUE(host.OpenDisplay("Ravelin Connector"));
}

}  // namespace
