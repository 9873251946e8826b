// The strip side's reading of the published files: only regular files, never past the bound,
// never waiting on one that is not a file, never nested past the depth limit.

#include "strip_side/strip_side.h"
#include "strip_side/files.h"
#include "support/files.h"

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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
    };
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    const Case cases[] = {
        {"an ordinary file", [](const std::string& p) { return rvtest::WriteFile(p, "[]"), true; },
         ""},
        {"nested 64 deep",
         [](const std::string& p) {
             return rvtest::WriteFile(p, std::string(64, '[') + "\"[[[\"" + std::string(64, ']')),
                    true;
         },
         ""},
        {"nested 100,000 deep",
         [&](const std::string& p) { return rvtest::WriteFile(p, deep), true; },
         "nested deeper than 64 levels"},
        {"200 MB",
         [](const std::string& p) {
             rvtest::WriteFile(p, "[");
             std::filesystem::resize_file(p, 200u * 1024 * 1024);
             return true;
         },
         "larger than " + std::to_string(rvsim::kMostPublishedBytes) + " bytes"},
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
        rvtest::TempDir dir;
        const std::string path = dir.File("flight_plans_rvln.json");
        if (!c.make(path)) continue;
        const auto start = std::chrono::steady_clock::now();
        const rvsim::PublishedTexts texts = rvsim::ReadPublishedFiles(dir.Path());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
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
    EXPECT_FALSE(rvsim::ParsePublished(std::string(65, '[') + std::string(65, ']')));
    EXPECT_TRUE(rvsim::ParsePublished(std::string(64, '[') + std::string(64, ']')));
}

TEST(BoundedFile, AFileThatIsNotThereIsMissingNotRefused) {
    rvtest::TempDir dir;
    EXPECT_EQ(rvsim::ReadBoundedFile(dir.File("none"), 10).outcome,
              rvsim::FileRead::Outcome::Missing);
    EXPECT_EQ(rvsim::ReadBoundedFile(dir.File("none") + ravelin::kPathSeparator + "x", 10).outcome,
              rvsim::FileRead::Outcome::Missing);
    rvtest::WriteFile(dir.File("ten"), "0123456789");
    EXPECT_EQ(rvsim::ReadBoundedFile(dir.File("ten"), 10).text, "0123456789");
    EXPECT_EQ(rvsim::ReadBoundedFile(dir.File("ten"), 9).outcome,
              rvsim::FileRead::Outcome::Refused);
    EXPECT_THAT(rvsim::ReadBoundedFile(dir.File("ten"), 9).problem, HasSubstr("larger than 9"));
}

TEST(BoundedFile, ANewFileIsCreatedOnlyWhereNothingIs) {
    rvtest::TempDir dir;
    EXPECT_EQ(rvsim::CreateNewFile(dir.File("new"), "text"), std::nullopt);
    EXPECT_EQ(rvtest::ReadFile(dir.File("new")), "text");
    EXPECT_NE(rvsim::CreateNewFile(dir.File("new"), "other"), std::nullopt);
    EXPECT_EQ(rvtest::ReadFile(dir.File("new")), "text");
}

#if !defined(_WIN32)
// A response that is a FIFO is refused at once; the sender is not held waiting for a writer.
TEST(PetitionExchange, ARefusedResponseIsAFileFailureNotAWait) {
    rvtest::TempDir dir;
    const std::string petition = dir.File("petition_rvln.json");
    std::atomic<bool> answered{false};
    std::thread plugIn([&] {
        for (int i = 0; i < 500 && !rvtest::FileExists(petition); ++i)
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
    const rvsim::PetitionExchange r =
        rvsim::ExchangePetition(dir.Path(), "assume", {{"callsign", "IBE3101"}}, 5);
    answered = true;
    plugIn.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(r.result, rvsim::PetitionExchange::Result::FileFailed);
    EXPECT_THAT(r.problem, HasSubstr("not a regular file"));
}
#endif

}  // namespace
