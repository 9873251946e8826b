// The strip side's reading of the published files: only regular files, never past the bound,
// never waiting on one that is not a file, never nested past the depth limit.

#include "strip_side/strip_side.h"
#include "strip_side/files.h"
#include "support/files.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using ::testing::HasSubstr;

TEST(PublishedFiles, AreReadOnlyWhenRegularWithinTheBoundAndTheDepth) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& path)> make;  // false: not possible here
        std::string problem;                                // "": read
        bool quick = true;  // never waited on: read or refused at once
    };
    const std::string tooLarge =
        "larger than " + std::to_string(ravelin::sim::kMostPublishedBytes) + " bytes";
    // The plug-in's file at a busy airport: 20,000 flights with long routes.
    const auto busyAirport = [](const std::string& p) {
        const std::string record = "{\"callsign\":\"IBE0000\",\"flightRoute\":\"" +
                                   std::string(1150, 'R') + "\",\"assumed\":false},";
        std::string text = "[";
        for (int i = 0; i < 20000; ++i) text += record;
        text.back() = ']';
        return ravelin::test::WriteFile(p, text), true;
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {"an ordinary file",
         [](const std::string& p) { return ravelin::test::WriteFile(p, "[]"), true; }, ""},
        {"nested 64 deep",
         [](const std::string& p) {
             return ravelin::test::WriteFile(
                        p, std::string(64, '[') + "\"[[[\"" + std::string(64, ']')),
                    true;
         },
         ""},
        {"nested 100,000 deep",
         [&](const std::string& p) { return ravelin::test::WriteFile(p, deep), true; },
         "nested deeper than 64 levels"},
        {"20,000 flights with long routes", busyAirport, "", false},
        {"200 MB",
         [](const std::string& p) {
             ravelin::test::WriteFile(p, "[");
             std::filesystem::resize_file(p, 200u * 1024 * 1024);
             return true;
         },
         tooLarge},
        {"a directory", [](const std::string& p) { return std::filesystem::create_directory(p); },
         ""},
#if !defined(_WIN32)
        {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; },
         "not a regular file"},
        {"a link to /dev/zero",
         [](const std::string& p) {
             std::error_code ec;
             std::filesystem::create_symlink("/dev/zero", p, ec);
             return !ec;
         },
         ravelin::kLinkRefused},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ravelin::test::TempDir dir;
        const std::string path = dir.File("flight_plans_rvln.json");
        if (!c.make(path)) continue;
        const auto start = std::chrono::steady_clock::now();
        const ravelin::sim::PublishedTexts texts = ravelin::sim::ReadPublishedFiles(dir.Path());
        if (c.quick) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        }
        if (std::string(c.name) == "a directory") {
            EXPECT_FALSE(texts.flightPlans);
            EXPECT_FALSE(texts.flightPlansProblem.empty());
        } else if (c.problem.empty()) {
            EXPECT_TRUE(texts.flightPlans);
            EXPECT_EQ(texts.flightPlansProblem, "");
        } else {
            EXPECT_FALSE(texts.flightPlans);
            EXPECT_EQ(texts.flightPlansProblem, c.problem);
        }
        EXPECT_FALSE(texts.controller);
        EXPECT_EQ(texts.controllerProblem, "");  // missing is not refused
    }
}

TEST(PublishedFiles, TheDepthIsCountedOutsideStringsOnly) {
    EXPECT_FALSE(ravelin::NestedDeeperThan(R"([{"a": "[[[[[[", "b": "\"[[[["}])", 2));
    EXPECT_TRUE(ravelin::NestedDeeperThan(R"([{"a": [[]]}])", 3));
    EXPECT_FALSE(ravelin::NestedDeeperThan(R"([{"a": [[]]}])", 4));
    EXPECT_FALSE(ravelin::sim::ParsePublished(std::string(65, '[') + std::string(65, ']')));
    EXPECT_TRUE(ravelin::sim::ParsePublished(std::string(64, '[') + std::string(64, ']')));
}

TEST(BoundedFile, AFileThatIsNotThereIsMissingNotRefused) {
    ravelin::test::TempDir dir;
    EXPECT_EQ(ravelin::sim::ReadBoundedFile(dir.File("none"), 10).outcome,
              ravelin::sim::FileRead::Outcome::kMissing);
    EXPECT_EQ(
        ravelin::sim::ReadBoundedFile(dir.File("none") + ravelin::kPathSeparator + "x", 10).outcome,
        ravelin::sim::FileRead::Outcome::kMissing);
    ravelin::test::WriteFile(dir.File("ten"), "0123456789");
    EXPECT_EQ(ravelin::sim::ReadBoundedFile(dir.File("ten"), 10).text, "0123456789");
    EXPECT_EQ(ravelin::sim::ReadBoundedFile(dir.File("ten"), 9).outcome,
              ravelin::sim::FileRead::Outcome::kRefused);
    EXPECT_THAT(ravelin::sim::ReadBoundedFile(dir.File("ten"), 9).problem,
                HasSubstr("larger than 9"));
}

TEST(BoundedFile, ANewFileIsCreatedOnlyWhereNothingIs) {
    ravelin::test::TempDir dir;
    EXPECT_EQ(ravelin::sim::CreateNewFile(dir.File("new"), "text"), std::nullopt);
    EXPECT_EQ(ravelin::test::ReadFile(dir.File("new")), "text");
    EXPECT_NE(ravelin::sim::CreateNewFile(dir.File("new"), "other"), std::nullopt);
    EXPECT_EQ(ravelin::test::ReadFile(dir.File("new")), "text");
}

// A link that another program puts in the petition's place, naming a file with this petition's
// text: the petition is withdrawn at the timeout only as a directory entry, and the file that the
// link names keeps its text.
TEST(PetitionExchange, AWithdrawalNeverDeletesWhatALinkInThePetitionsPlaceNames) {
    struct Link {
        const char* name;
        std::function<bool(const std::string& target, const std::string& path)> make;
    };
    const std::vector<Link> links = {
        {"a hard link",
         [](const std::string& target, const std::string& path) {
             std::error_code ec;
             std::filesystem::create_hard_link(target, path, ec);
             return !ec;
         }},
#if !defined(_WIN32)
        {"a symbolic link",
         [](const std::string& target, const std::string& path) {
             return ::symlink(target.c_str(), path.c_str()) == 0;
         }},
#endif
    };
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        ravelin::test::TempDir dir;
        ravelin::test::TempDir outside;
        const std::string target = outside.File("kept.json");
        std::string petition;
        const ravelin::sim::PetitionExchange r = ravelin::sim::ExchangePetition(
            dir.Path(), "assume", {{"callsign", "IBE3101"}}, 0.5, nullptr,
            [&](const ravelin::sim::PetitionExchange& placed) {
                petition = placed.petition;
                ravelin::test::WriteFile(target, placed.petition);
                std::filesystem::remove(placed.petitionPath);
                ASSERT_TRUE(link.make(target, placed.petitionPath));
            });
        EXPECT_NE(r.result, ravelin::sim::PetitionExchange::Result::kAnswered);
        EXPECT_EQ(ravelin::test::ReadFile(target), petition);
    }
}

#if !defined(_WIN32)
// A response that is a FIFO is refused at once; the sender is not held waiting for a writer.
TEST(PetitionExchange, ARefusedResponseIsAFileFailureNotAWait) {
    ravelin::test::TempDir dir;
    const std::string petition = dir.File("petition_rvln.json");
    std::atomic<bool> answered{false};
    std::thread plugIn([&] {
        for (int i = 0; i < 500 && !ravelin::test::FileExists(petition); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string response = petition + ".response";
        mkfifo(response.c_str(), 0600);
        std::filesystem::remove(petition);
        // A reader still waiting on the FIFO after 3 s is let go, so that the test fails, not
        // hangs.
        for (int i = 0; i < 30 && !answered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int writer = open(response.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
    });
    const auto start = std::chrono::steady_clock::now();
    const ravelin::sim::PetitionExchange r =
        ravelin::sim::ExchangePetition(dir.Path(), "assume", {{"callsign", "IBE3101"}}, 5);
    answered = true;
    plugIn.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(r.result, ravelin::sim::PetitionExchange::Result::kFileFailed);
    EXPECT_THAT(r.problem, HasSubstr("not a regular file"));
}
#endif

}  // namespace

namespace {

// Sets the file's modification time this many seconds back.
void Age(const std::string& path, int seconds) {
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds));
}

}  // namespace

// A watcher beside files that do not change reads none of them again; a change of the text, of
// the time or of the file (another one renamed into its place) is read, and parsed once.
TEST(PublishedWatch, ReadsAFileAgainOnlyWhenItsSizeTimeOrIdentityChanged) {
    ravelin::test::TempDir dir;
    const std::string plans = dir.File("flight_plans_rvln.json");
    const std::string controller = dir.File("controller_rvln.json");
    ravelin::test::WriteFile(plans, R"([{"callsign": "IBE3101"}])");
    ravelin::test::WriteFile(controller, R"({"callsign": "LEMD_TWR", "id": "TWR"})");
    Age(plans, 10);
    Age(controller, 10);
    ravelin::sim::PublishedWatch watch(dir.Path());
    EXPECT_TRUE(watch.Look());
    EXPECT_TRUE(watch.Moved(2));
    ASSERT_TRUE(watch.FlightPlans());
    EXPECT_EQ((*watch.FlightPlans())[0]["callsign"], "IBE3101");
    EXPECT_EQ(watch.Texts().controllers, std::nullopt);
    const std::size_t read = watch.Reads();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(watch.Look());
    EXPECT_EQ(watch.Reads(), read);

    // The same size, another text, an old time: read again.
    ravelin::test::WriteFile(plans, R"([{"callsign": "IBE3102"}])");
    Age(plans, 20);
    EXPECT_TRUE(watch.Look());
    EXPECT_TRUE(watch.Moved(2));
    EXPECT_FALSE(watch.Moved(0));
    EXPECT_EQ((*watch.FlightPlans())[0]["callsign"], "IBE3102");
    EXPECT_EQ(watch.Reads(), read + 1);

    // Another file renamed into its place, with the same text and time: read, and the same.
    const std::string other = dir.File("other.json");
    ravelin::test::WriteFile(other, R"([{"callsign": "IBE3102"}])");
    Age(other, 20);
    std::filesystem::rename(other, plans);
    EXPECT_FALSE(watch.Look());
    EXPECT_EQ(watch.Reads(), read + 2);

    // Another program's text that does not parse, left there: read once, not at every look.
    ravelin::test::WriteFile(plans, std::string(4 * 1024 * 1024, '{'));
    Age(plans, 30);
    EXPECT_TRUE(watch.Look());
    EXPECT_EQ(watch.FlightPlans(), std::nullopt);
    const std::size_t broken = watch.Reads();
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(watch.Look());
    EXPECT_EQ(watch.Reads(), broken);

    // Gone, then a file that was just written: read at every look while it may still change.
    std::filesystem::remove(controller);
    EXPECT_TRUE(watch.Look());
    EXPECT_EQ(watch.Texts().controller, std::nullopt);
    ravelin::test::WriteFile(controller, R"({"callsign": "LEMD_GND", "id": "GND"})");
    EXPECT_TRUE(watch.Look());
    const std::size_t fresh = watch.Reads();
    EXPECT_FALSE(watch.Look());
    EXPECT_GT(watch.Reads(), fresh);
}
