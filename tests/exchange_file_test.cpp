// The one reader and writer of the exchange files: the output form strip applications parse, and
// what a missing, empty, malformed or unwritable file does.

#include "exchange/exchange_file.h"
#include "exchange/exchange_text.h"
#include "support/test_world.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#if !defined(_WIN32)
#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

using nlohmann::json;
using ::testing::HasSubstr;

TEST(ExchangeFileForm, PrettyFourSpacesSortedKeysAndNoFinalLineBreak) {
    json doc = json::array();
    json record;
    record["zeta"] = "ü";  // non-ASCII text is written as it is
    record["alpha"] = 1;
    record["Beta"] = true;
    record["list"] = json::array();
    record["integral"] = 121.0;
    record["fraction"] = 118.155;
    record["nan"] = std::numeric_limits<double>::quiet_NaN();
    record["inf"] = std::numeric_limits<double>::infinity();
    doc.push_back(record);

    EXPECT_EQ(ravelin::SerializeExchangeDocument(doc),
              "[\n"
              "    {\n"
              "        \"Beta\": true,\n"
              "        \"alpha\": 1,\n"
              "        \"fraction\": 118.155,\n"
              "        \"inf\": null,\n"
              "        \"integral\": 121.0,\n"
              "        \"list\": [],\n"
              "        \"nan\": null,\n"
              "        \"zeta\": \"ü\"\n"
              "    }\n"
              "]");
    EXPECT_EQ(ravelin::SerializeExchangeDocument(json::array()), "[]");
}

TEST(ExchangeFileForm, InvalidUtf8IsReplacedNotRefused) {
    json doc = {{"scratchPad", std::string("GRP/S/B12 caf\xE9")}, {"route", "ok"}};
    EXPECT_EQ(ravelin::SerializeExchangeDocument(doc),
              "{\n    \"route\": \"ok\",\n    \"scratchPad\": \"GRP/S/B12 caf\xEF\xBF\xBD\"\n}");
}

TEST(ExchangeFileRead, ParsesTheFirstValueOfTheFile) {
    struct Case {
        const char* text;
        const char* value;
    };
    const Case cases[] = {
        {"[]", "[]"},
        {" \n\t{\"a\": 1}", "{\"a\":1}"},
        {"{\"a\": 1} trailing text, not examined", "{\"a\":1}"},
        {"\xEF\xBB\xBF{\"a\": 1}", "{\"a\":1}"},  // a byte-order mark
        {"null", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ravelin::ParseExchangeText(c.text, "f.json").dump(), c.value);
    }
}

TEST(ExchangeFileRead, AnEmptyOrMalformedFileFailsNamingTheFile) {
    for (const char* text : {"", "   ", "[{\"callsign\": \"IBE", "not json"}) {
        SCOPED_TRACE(text);
        try {
            ravelin::ParseExchangeText(text, "/x/flight_plans_rvln.json");
            ADD_FAILURE() << "parsed";
        } catch (const ravelin::ExchangeFileError& e) {
            EXPECT_THAT(e.what(), HasSubstr("/x/flight_plans_rvln.json: "));
            EXPECT_THAT(e.what(), HasSubstr("parse_error.101"));
        }
    }
}

TEST(ExchangeFileIo, MissingFilesReadAsNothingAndUnopenableWritesAreSkipped) {
    ravelin::test::TempDir dir;
    EXPECT_FALSE(ravelin::ReadExchangeFile(dir.File("absent.json")).has_value());
    EXPECT_FALSE(ravelin::WriteExchangeFile(dir.File("no/such/dir/f.json"), json::array()));
    EXPECT_FALSE(ravelin::RemoveExchangeFile(dir.File("absent.json")));

    ASSERT_TRUE(ravelin::WriteExchangeFile(dir.File("f.json"), json{{"k", 1}}));
    EXPECT_EQ(ravelin::test::FromDisk(ravelin::test::ReadFile(dir.File("f.json"))),
              "{\n    \"k\": 1\n}");
    EXPECT_EQ(ravelin::ReadExchangeFile(dir.File("f.json"))->dump(), "{\"k\":1}");
    // A rewrite replaces the whole content.
    ASSERT_TRUE(ravelin::WriteExchangeFile(dir.File("f.json"), json::array()));
    EXPECT_EQ(ravelin::test::ReadFile(dir.File("f.json")), "[]");
    EXPECT_TRUE(ravelin::RemoveExchangeFile(dir.File("f.json")));
    EXPECT_FALSE(ravelin::test::FileExists(dir.File("f.json")));
}

// The read and the write of an update in one opening: the file is written only when it holds
// the bytes expected, and the replacement is made only then.
TEST(ExchangeFileIo, AReplacementIsWrittenOnlyOverTheBytesExpected) {
    using Replacement = ravelin::FileSystem::Replacement;
    ravelin::test::TempDir dir;
    const std::string path = dir.File("f.json");
    // More than one piece of the read, to be compared piece by piece.
    const std::string big(200'000, 'x');
    struct Case {
        const char* what;
        std::string onDisk;
        std::string expected;
    };
    const Case cases[] = {
        {"the bytes expected", "[1]", "[1]"},
        {"many pieces, as expected", big, big},
        {"empty", "", "[1]"},
        {"cut short", "[1", "[1]"},
        {"longer", "[1]\n", "[1]"},
        {"one byte other", "[2]", "[1]"},
        {"the last byte of many pieces other", big.substr(0, big.size() - 1) + "y", big},
        {"one piece more", big + big, big},
        {"expected empty", "[]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ravelin::test::WriteFile(path, c.onDisk);
        int made = 0;
        const std::string replacement = "[7]";
        const Replacement r = ravelin::ExchangeFile(path).ReplaceTextIfUnchanged(c.expected, [&] {
            ++made;
            return ravelin::FileSystem::ReplacementText{&replacement, 0};
        });
        if (c.onDisk == c.expected) {
            EXPECT_EQ(r, Replacement::kWritten);
            EXPECT_EQ(made, 1);
            EXPECT_EQ(ravelin::test::ReadFile(path), replacement);
        } else {
            EXPECT_EQ(r, Replacement::kChanged);
            EXPECT_EQ(made, 0);
            EXPECT_TRUE(ravelin::test::ReadFile(path) == c.onDisk);
        }
    }

    // What does not open for reading and writing is left to the two steps: nothing is made,
    // nothing is created.
    int made = 0;
    const std::string nothing;
    const auto make = [&] {
        ++made;
        return ravelin::FileSystem::ReplacementText{&nothing, 0};
    };
    EXPECT_EQ(ravelin::ExchangeFile(dir.File("absent.json")).ReplaceTextIfUnchanged("", make),
              Replacement::kNotTried);
    EXPECT_FALSE(ravelin::test::FileExists(dir.File("absent.json")));
    EXPECT_EQ(ravelin::ExchangeFile(dir.Path()).ReplaceTextIfUnchanged("", make),
              Replacement::kNotTried);
    EXPECT_EQ(made, 0);

    // A replacement that fails leaves the file as it was.
    ravelin::test::WriteFile(path, "[1]");
    ravelin::ExchangeFile file(path);
    EXPECT_THROW(file.ReplaceTextIfUnchanged("[1]",
                                             []() -> ravelin::FileSystem::ReplacementText {
                                                 throw std::invalid_argument("no record");
                                             }),
                 std::invalid_argument);
    EXPECT_EQ(ravelin::test::ReadFile(path), "[1]");
    EXPECT_FALSE(file.WriteOwed());
}

// A replacement that keeps a start of the old text is written from there on; one that does not
// fit that (shorter, or keeping more than the old text) is written whole. The file holds the
// replacement in every case.
TEST(ExchangeFileIo, AReplacementThatKeepsTheStartIsWrittenFromWhereItParts) {
    ravelin::test::TempDir dir;
    const std::string path = dir.File("f.json");
    const std::string old = "[\n    1\n]";
    const std::string added = "[\n    1,\n    2\n]";
    struct Case {
        const char* what;
        std::string text;
        std::size_t unchanged;
    };
    const Case cases[] = {
        {"an element added", added, old.size() - 2},
        {"everything kept", old + " ", old.size()},
        {"the first element's place kept, emptied", "[]", 1},
        {"more kept than the old text holds", added, old.size() + 1},
        {"nothing kept", added, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ravelin::test::WriteFile(path, old);
        EXPECT_EQ(ravelin::ExchangeFile(path).ReplaceTextIfUnchanged(
                      old,
                      [&] {
                          return ravelin::FileSystem::ReplacementText{&c.text, c.unchanged};
                      }),
                  ravelin::FileSystem::Replacement::kWritten);
        EXPECT_EQ(ravelin::test::ReadFile(path), c.text);
    }
}

// A file size limit stops the write after its first bytes, as a full disk does.
TEST(ExchangeFileIo, AWriteThatFailsPartWayIsReported) {
#if defined(_WIN32)
    GTEST_SKIP() << "no file size limit here";
#else
    ravelin::test::TempDir dir;
    const std::string path = dir.File("f.json");
    struct rlimit before {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    void (*const handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    try {
        ravelin::WriteExchangeFile(path, json::array({1, 2, 3}));
        ADD_FAILURE() << "the failed write went unreported";
    } catch (const ravelin::ExchangeFileError& e) {
        EXPECT_THAT(e.what(), HasSubstr(path + ": write failed"));
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
#endif
}

}  // namespace

namespace {

// Files are read in binary; what is parsed is what a text-mode read gives: on Windows each CR LF
// as LF and nothing from a Ctrl-Z on, elsewhere the bytes as they are.
TEST(ExchangeFileRead, ParsesWhatATextModeReadGives) {
    struct Case {
        std::string bytes;
        std::string windows;
    };
    const Case cases[] = {
        {"[\r\n    1\r\n]", "[\n    1\n]"},
        {"[\n    1\n]\r\n", "[\n    1\n]\n"},
        {"a\rb\r\r\n", "a\rb\r\n"},
        {"[1]\x1A garbage", "[1]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
#if defined(_WIN32)
        EXPECT_EQ(ravelin::AsTextModeRead(c.bytes), c.windows);
#else
        EXPECT_EQ(ravelin::AsTextModeRead(c.bytes), c.bytes);
#endif
    }
    for (const char* text :
         {"[\r\n    {\"a\": 1}\r\n]", "[\n    {\"a\": 1}\n]", "[{\"a\": 1}]\r\n"})
        EXPECT_EQ(ravelin::ParseExchangeText(text, "f").dump(), R"([{"a":1}])");
}

TEST(ExchangeFileWrite, PutsThePlatformsLineBreaksIntoTheText) {
#if defined(_WIN32)
    EXPECT_EQ(ravelin::WithPlatformLineBreaks("[\n    1\n]"), "[\r\n    1\r\n]");
#else
    EXPECT_EQ(ravelin::WithPlatformLineBreaks("[\n    1\n]"), "[\n    1\n]");
#endif
    EXPECT_EQ(ravelin::WithPlatformLineBreaks("\"a\\nb\""), "\"a\\nb\"");
}

}  // namespace

namespace {

// Nesting is counted on the brackets of the first value outside its strings, without parsing.
TEST(ExchangeFileRead, NestingIsCountedOnTheFirstValuesBracketsOutsideItsStrings) {
    const std::string deep64 = std::string(64, '[') + std::string(64, ']');
    struct Case {
        std::string text;
        bool deeper;  // than 64
    };
    const Case cases[] = {
        {deep64, false},
        {"[" + deep64 + "]", true},
        {"{\"a\": " + deep64 + "}", true},
        {std::string(100'000, '['), true},  // never closed
        {"[\"" + std::string(100, '[') + "\"]", false},
        {"[\"\\\"" + std::string(100, '[') + "\"]", false},  // an escaped quote
        {"[\"\\\\\"" + std::string(100, '[') + "]", true},   // an escaped backslash
        {"\xEF\xBB\xBF" + std::string(65, '{'), true},       // a byte-order mark
        {deep64 + std::string(65, '['), false},              // after the first value
        {"]]]" + deep64, false},
        {"\"text\"" + std::string(65, '['), false},  // a first value that nests nothing
        {" \r\n\t" + std::string(65, '['), true},
        {"x" + std::string(65, '['), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 80));
        EXPECT_EQ(ravelin::NestedDeeperThan(c.text, 64), c.deeper);
    }
}

TEST(ExchangeFileRead, ADocumentNestedTooDeepIsRefusedBeforeItIsParsed) {
    const std::string deep = R"({"action":"assume","parameters":)" + std::string(1'000'000, '[') +
                             std::string(1'000'000, ']') + "}";
    try {
        ravelin::ParseExchangeText(deep, "/x/petition_rvln.json");
        ADD_FAILURE() << "parsed";
    } catch (const ravelin::ExchangeFileRefused& e) {
        EXPECT_STREQ(e.what(), "/x/petition_rvln.json: nested deeper than 64 levels");
    }
    const std::string limit = std::string(64, '[') + std::string(64, ']');
    EXPECT_EQ(ravelin::ParseExchangeText(limit, "f").dump(), limit);
}

// Every read of the platform refuses the file, naming the problem.
void ExpectEveryReadRefused(const std::string& path, std::size_t largest,
                            const std::string& problem) {
    try {
        ravelin::PlatformFiles().ReadText(path, largest);
        ADD_FAILURE() << "read";
    } catch (const ravelin::ExchangeFileRefused& e) {
        EXPECT_EQ(e.what(), path + ": " + problem);
    }
}

// The replacement of the file, on what is not a regular file, is refused as the reads are.
void ExpectReplacementRefused(const std::string& path) {
    const std::string text = "[]";
    const auto make = [&] { return ravelin::FileSystem::ReplacementText{&text, 0}; };
    EXPECT_THROW(ravelin::PlatformFiles().ReplaceIfUnchanged(path, "[]", make),
                 ravelin::ExchangeFileRefused);
}

// A read takes a regular file within its bound, unread beyond it.
TEST(ExchangeFileIo, AReadTakesOnlyAFileWithinItsBound) {
    ravelin::test::TempDir dir;
    const std::string path = dir.File("f.json");
    ravelin::test::WriteFile(path, "[1, 2]");
    EXPECT_EQ(ravelin::PlatformFiles().ReadText(path, 6), "[1, 2]");
    EXPECT_THROW(ravelin::PlatformFiles().ReadText(path, 5), ravelin::ExchangeFileRefused);
    ravelin::test::WriteFile(path, "[");
    std::filesystem::resize_file(path, ravelin::kLargestExchangeFile + 1);
    ExpectEveryReadRefused(
        path, ravelin::kLargestExchangeFile,
        "larger than " + std::to_string(ravelin::kLargestExchangeFile) + " bytes");
    // The replacement has no bound: a file of another size is another text, whatever its size.
    const std::string text = "[]";
    const auto make = [&] { return ravelin::FileSystem::ReplacementText{&text, 0}; };
    EXPECT_EQ(ravelin::PlatformFiles().ReplaceIfUnchanged(path, "[]", make),
              ravelin::FileSystem::Replacement::kChanged);
    const std::string same(ravelin::kLargestExchangeFile + 1, '\0');
    std::filesystem::resize_file(path, 0);
    std::filesystem::resize_file(path, same.size());
    EXPECT_EQ(ravelin::PlatformFiles().ReplaceIfUnchanged(path, same, make),
              ravelin::FileSystem::Replacement::kWritten);
    EXPECT_EQ(ravelin::test::ReadFile(path), "[]");
}

// What is not a file on disk is refused without waiting for it: a device, and on Linux a FIFO
// that no program writes.
TEST(ExchangeFileIo, AReadRefusesWhatIsNotARegularFileWithoutWaiting) {
#if defined(_WIN32)
    ExpectEveryReadRefused("NUL", 100, "not a regular file");
    ExpectReplacementRefused("NUL");
#else
    ExpectEveryReadRefused("/dev/null", 100, "not a regular file");
    ExpectReplacementRefused("/dev/null");
    ravelin::test::TempDir dir;
    const std::string fifo = dir.File("fifo.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ExpectEveryReadRefused(fifo, 100, "not a regular file");
    ExpectReplacementRefused(fifo);
#endif
}

}  // namespace
