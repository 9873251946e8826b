// Faults of the world around the plug-in: an exchange directory that is missing, read-only or a
// file; exchange files replaced by directories; writes that fail part-way on a full disk; a client
// that answers no to everything; texts that are not UTF-8, hold control characters or run to
// 64 KB. In each, nothing reaches the client, a failure is shown as the boundary shows it (or not
// at all, where the protocol says so), and once the fault is gone the files come back whole.

#include "exchange/exchange_directory.h"
#include "exchange/file_system.h"
#include "requests/petition.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mount.h>
#endif
#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

using nlohmann::json;
using ravelin::test::FileExists;
using ravelin::test::WriteFile;
using ::testing::Contains;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

const char* const kFlightPlans = "flight_plans_rvln.json";
const char* const kController = "controller_rvln.json";
const char* const kControllersList = "controllers_list.json";
const char* const kPetition = "petition_rvln.json";
const char* const kResponse = "petition_rvln.json.response";
const char* const kPublished[] = {kFlightPlans, kController, kControllersList};
const char* const kNoSpace = "write failed: No space left on device";

// The file operations of a disk that is full: a write gets part of its text onto the disk, then
// fails, as fwrite does when the disk fills up.
class FullDisk : public ravelin::FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        if (!ravelin::PlatformFiles().WriteText(path, text.substr(0, text.size() / 2)))
            return false;
        throw ravelin::ExchangeFileError(path, kNoSpace);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }
};

// A directory that only root could write to: as root the platform would not refuse, so the
// refusals are made here. Nothing opens for writing and nothing can be deleted.
class ReadOnlyDirectory : public ravelin::FileSystem {
public:
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> WriteProblem(const std::string&) override {
        return std::string(std::strerror(EACCES));
    }
    bool Remove(const std::string&) override { return false; }
    std::optional<std::string> DirectoryProblem(const std::string&) override {
        return std::string(std::strerror(EACCES));
    }
};

// One file that refuses to be written, as one that a strip application holds open for a moment;
// the directory and every other file are fine.
class HeldFile : public ravelin::FileSystem {
public:
    explicit HeldFile(std::string path) : m_path(std::move(path)) {}
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        return path != m_path && ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override { return ravelin::PlatformFiles().Remove(path); }

private:
    std::string m_path;
};

std::string Reason(std::errc code) {
    return std::make_error_code(code).message();
}

class Faults : public ravelin::test::PluginTest {
protected:
    void SetUp() override {
        host.SetMe("LEMD_TWR");
        host.FindController("LEMD_TWR")->positionId = "TWR";
        host.AddController("LECM_CTR").frequency = 132.155;
        AddFlight("IBE3101", "LEMD", "LEBL").scratchPad = "GRP/S/T4S12";
        AddFlight("AEA1001", "LEBL", "LEMD");
        AddFlight("VLG2202", "LEBL", "LFPG");
    }

    ravelin::sim::Flight& AddFlight(const std::string& callsign, const char* origin,
                                    const char* destination) {
        ravelin::sim::Flight& f = host.AddFlight(callsign);
        f.origin = origin;
        f.destination = destination;
        f.aircraftType = 'M';
        return f;
    }

    // What a session does to the exchange files: every kind of write the plug-in makes.
    void Session() {
        host.FlightPlanDataUpdate("IBE3101");
        host.AssignedDataUpdate("AEA1001", ravelin::sim::kDataScratchPad);
        host.FlightPlanDisconnect("VLG2202");
        host.ControllerPositionUpdate("LEMD_TWR");
        AdvanceMs(5000);
        host.Timer();
        AdvanceMs(1000);
        host.Timer();
    }

    static std::string FileIn(const std::string& directory, const char* name) {
        return ravelin::ExchangePath(directory, name);
    }

    std::vector<std::string> Published(const std::string& directory) const {
        std::vector<std::string> present;
        for (const char* name : kPublished)
            if (FileExists(FileIn(directory, name))) present.push_back(name);
        return present;
    }

    // Each published file as a whole republication writes it, the flight plans file in the order
    // of the updates (a flight updated since the last full rewrite stands at the end); it holds
    // that many records.
    void ExpectWholeFiles(const std::string& directory, size_t flights) {
        std::vector<std::optional<std::string>> found;
        for (const char* name : kPublished)
            found.push_back(ravelin::test::ReadFile(FileIn(directory, name)));
        Plugin().SaveControllerInfo();
        Plugin().SaveAllMatchingFlightPlans();
        Plugin().SaveControllersList();
        for (size_t i = 0; i < found.size(); ++i) {
            SCOPED_TRACE(kPublished[i]);
            ASSERT_TRUE(found[i].has_value());
            const std::optional<std::string> whole =
                ravelin::test::ReadFile(FileIn(directory, kPublished[i]));
            if (i == 0)
                EXPECT_EQ(ByCallsign(*found[i]), ByCallsign(whole.value_or("[]")));
            else
                EXPECT_EQ(found[i], whole);
        }
        EXPECT_EQ(json::parse(*found[0]).size(), flights);
    }
    static std::vector<std::string> ByCallsign(const std::string& plans) {
        std::vector<std::string> records;
        for (const json& record : json::parse(plans)) records.push_back(record.dump());
        std::sort(records.begin(), records.end());
        return records;
    }
    // The same for the flights of LEMD in the fixture's exchange directory.
    void ExpectWholeFiles() { ExpectWholeFiles(dir.Path(), 2); }

    void RemoveAll(const std::string& path) {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// --- The exchange directory ----------------------------------------------------------------------

TEST_F(Faults, AnUnusableExchangeDirectoryHoldsNothingUntilItIsUsableAndThenEverything) {
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> breakIt;
        std::function<void(const std::string& path)> mendIt;
        bool readOnly;
        std::string reason;
    };
    const Case cases[] = {
        {"missing", [](const std::string&) {},
         [](const std::string& path) { fs::create_directory(path); }, false,
         Reason(std::errc::no_such_file_or_directory)},
        {"a file", [](const std::string& path) { WriteFile(path, "not a directory"); },
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         },
         false, Reason(std::errc::not_a_directory)},
        {"read-only", [](const std::string& path) { fs::create_directory(path); },
         [](const std::string&) {}, true, std::strerror(EACCES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string exchange = dir.File(std::string("exchange-") + c.name);
        c.breakIt(exchange);
        ravelin::test::ScopedEnv elsewhere("TEMP", exchange);
        std::optional<ReadOnlyDirectory> readOnly;
        std::optional<ravelin::test::ScopedFileSystem> files;
        if (c.readOnly) files.emplace(readOnly.emplace());
        host.messages.clear();
        Load();

        Session();
        Session();
        EXPECT_TRUE(Published(exchange).empty());
        // Said once, at load, with the system's reason; the files that do not open are not.
        EXPECT_EQ(Errors(),
                  std::vector<std::string>{exchange +
                                           ": cannot be used as the exchange "
                                           "directory: " +
                                           c.reason + "; nothing is published until it can"});
        EXPECT_EQ(fs::is_directory(exchange), c.readOnly);

        files.reset();
        c.mendIt(exchange);
        host.messages.clear();
        AdvanceMs(5000);
        host.Timer();
        EXPECT_THAT(
            MessageLines(),
            Contains("[Ravelin] " + exchange +
                     ": the exchange directory can be used again; the files are published"));
        ExpectWholeFiles(exchange, 2);
        Unload();
        EXPECT_TRUE(Published(exchange).empty());
    }
}

// Said when the directory goes, and when it comes back, once each however long it stays; a file
// that refuses one write (held by a strip application) is no news of the directory.
TEST_F(Faults, TheExchangeDirectoryIsSaidOnceWhenItGoesAndOnceWhenItComesBack) {
    const std::string exchange = dir.File("exchange");
    fs::create_directory(exchange);
    ravelin::test::ScopedEnv elsewhere("TEMP", exchange);
    Load();
    {
        HeldFile held(FileIn(exchange, kControllersList));
        ravelin::test::ScopedFileSystem holding(held);
        Session();
    }
    EXPECT_THAT(Errors(), ::testing::IsEmpty());

    RemoveAll(exchange);
    for (int i = 0; i < 3; ++i) Session();
    EXPECT_EQ(Errors(),
              std::vector<std::string>{exchange + ": cannot be used as the exchange directory: " +
                                       Reason(std::errc::no_such_file_or_directory) +
                                       "; nothing is published until it can"});

    fs::create_directory(exchange);
    for (int i = 0; i < 3; ++i) Session();
    const std::string back = "[Ravelin] " + exchange +
                             ": the exchange directory can be used again; the files are published";
    const std::vector<std::string> lines = MessageLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), back), 1);
    EXPECT_EQ(Errors().size(), 1u);
    ExpectWholeFiles(exchange, 2);
}

// The platform's own answer, for what the platform can be made to refuse here.
TEST(ExchangeDirectory, ThePlatformSaysWhyADirectoryCannotBeUsed) {
    ravelin::test::TempDir dir;
    WriteFile(dir.File("a-file"), "not a directory");
    EXPECT_EQ(ravelin::PlatformExchangeDirectoryProblem(dir.Path()), std::nullopt);
    EXPECT_EQ(ravelin::PlatformExchangeDirectoryProblem(dir.File("missing")),
              Reason(std::errc::no_such_file_or_directory));
    EXPECT_EQ(ravelin::PlatformExchangeDirectoryProblem(dir.File("a-file")),
              Reason(std::errc::not_a_directory));
#if !defined(_WIN32)
    // Root writes where the permissions say no: only another user sees the refusal.
    if (geteuid() != 0) {
        const std::string readOnly = dir.File("read-only");
        fs::create_directory(readOnly);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(ravelin::PlatformExchangeDirectoryProblem(readOnly),
                  std::string(std::strerror(EACCES)));
        fs::permissions(readOnly, fs::perms::owner_all);
    }
#endif
}

// No response can be written there: the petition waits, unperformed, and is performed and
// answered once the directory takes files again.
TEST_F(Faults, APetitionInAReadOnlyDirectoryIsPerformedOnlyOnceItCanBeAnswered) {
    Load();
    host.FindFlight("IBE3101")->trackedBy = "LEMD_TWR";
    WriteFile(
        ExchangeFile(kPetition),
        R"({"action": "handoff", "parameters": {"callsign": "IBE3101", "controller": "LECM_CTR"}})");
    ReadOnlyDirectory readOnly;
    auto files = std::make_unique<ravelin::test::ScopedFileSystem>(readOnly);
    for (int poll = 0; poll < 3; ++poll) {
        AdvanceMs(1000);
        host.Timer();
    }
    EXPECT_EQ(host.FindFlight("IBE3101")->handoffTo, "");
    EXPECT_FALSE(FileExists(ExchangeFile(kResponse)));
    EXPECT_TRUE(FileExists(ExchangeFile(kPetition)));
    EXPECT_THAT(Errors(), ::testing::Contains(::testing::StartsWith(
                              ExchangeFile(kPetition) + ": not performed, since its response " +
                              ExchangeFile(kResponse) + " cannot be written: ")));

    files.reset();
    AdvanceMs(1000);
    host.Timer();
    EXPECT_FALSE(FileExists(ExchangeFile(kPetition)));
    EXPECT_EQ(host.FindFlight("IBE3101")->handoffTo, "LECM_CTR");
    EXPECT_TRUE(FileExists(ExchangeFile(kResponse)));
}

// --- Exchange files replaced by directories
// --------------------------------------------------------

// A flight plans file larger, deeper or other than any the plug-in writes is not its own: the
// update that meets it writes nothing made on it and shows nothing, and the next timer call writes
// the client's whole set over it.
TEST_F(Faults, AFlightPlansFileThatIsNoExchangeFileIsReplacedByTheWholeSet) {
    Load();
    const std::string path = ExchangeFile(kFlightPlans);
    for (const ravelin::test::RefusedFile& c :
         ravelin::test::RefusedFiles(ravelin::kLargestExchangeFile)) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        AdvanceMs(60'000);  // past the quiet period, so that each case's failure is shown
        fs::remove(path);
        c.make(path);

        host.FlightPlanDataUpdate("IBE3101");
        EXPECT_THAT(Errors(), ::testing::IsEmpty());

        // A FIFO goes as an entry like anything else that is no file of the plug-in's own.
        AdvanceMs(1000);
        host.Timer();
        ExpectWholeFiles();
    }
}

TEST_F(Faults, APublishedFileReplacedByADirectoryComesBackWholeOnceTheDirectoryIsGone) {
    Load();
    for (const char* name : kPublished) {
        SCOPED_TRACE(name);
        host.messages.clear();
        const std::string path = ExchangeFile(name);
        fs::remove(path);
        fs::create_directory(path);
        WriteFile(path + "/keep", "so that the directory cannot be removed");

        Session();
        AdvanceMs(60'000);  // past the quiet period, so the next one's failure is shown
        // A directory does not open, as a missing file.
        EXPECT_THAT(Errors(), ::testing::IsEmpty());
        EXPECT_TRUE(fs::is_directory(path));

        RemoveAll(path);
        AdvanceMs(5000);
        host.Timer();
        ExpectWholeFiles();
    }
}

// The exchange directory renamed away, an update whose write fails, the directory made again
// empty, another update: at every timing the file comes back with every flight, both updates in.
TEST_F(Faults, AfterTheDirectoryGoesAndComesBackEmptyTheFlightPlansFileHoldsEveryFlight) {
    const std::string exchange = dir.File("exchange");
    ravelin::test::ScopedEnv elsewhere("TEMP", exchange);
    for (const long long back : {2300, 2500, 2999, 3000, 3001, 3300}) {
        for (const long long after : {10, 50, 150, 700}) {
            SCOPED_TRACE("made again at " + std::to_string(back) + " ms, update " +
                         std::to_string(after) + " ms later");
            fs::create_directory(exchange);
            for (const char* callsign : {"IBE1", "IBE2", "IBE3"})
                AddFlight(callsign, "LEMD", "LEBL");
            Load();
            const ravelin::TimePoint start = now;
            // The events of the run in order of time; a timer call at each whole second.
            const std::vector<std::pair<long long, std::function<void()>>> events = {
                {1500, [&] { fs::rename(exchange, exchange + "-away"); }},
                {2000,
                 [&] {
                     host.FindFlight("IBE1")->squawk = "7001";
                     host.FlightPlanDataUpdate("IBE1");
                 }},
                {back, [&] { fs::create_directory(exchange); }},
                {back + after,
                 [&] {
                     host.FindFlight("IBE2")->squawk = "7002";
                     host.FlightPlanDataUpdate("IBE2");
                 }},
            };
            size_t next = 0;
            for (long long ms = 0; ms <= 12000; ++ms) {
                now = start + ms * ravelin::kTicksPerMillisecond;
                while (next < events.size() && events[next].first <= ms) events[next++].second();
                if (ms % 1000 == 0) host.Timer();
            }
            const std::optional<std::string> found =
                ravelin::test::ReadFile(FileIn(exchange, kFlightPlans));
            ASSERT_TRUE(found.has_value());
            Plugin().SaveAllMatchingFlightPlans();
            EXPECT_EQ(ByCallsign(*found),
                      ByCallsign(ravelin::test::ReadFile(FileIn(exchange, kFlightPlans)).value()));
            EXPECT_EQ(json::parse(*found).size(), 5u);
            Unload();
            for (const char* callsign : {"IBE1", "IBE2", "IBE3"})
                host.FlightPlanDisconnect(callsign);
            RemoveAll(exchange);
            RemoveAll(exchange + "-away");
        }
    }
}

// No write failed while the directory was away, but the check saw it go: the check that finds
// it back writes every file whole.
TEST_F(Faults, ADirectoryThatComesBackEmptyHasEveryFileWrittenByTheCheckThatFindsIt) {
    const std::string exchange = dir.File("exchange");
    fs::create_directory(exchange);
    ravelin::test::ScopedEnv elsewhere("TEMP", exchange);
    Load();
    AdvanceMs(4500);
    fs::rename(exchange, exchange + "-away");
    AdvanceMs(500);
    host.Timer();
    AdvanceMs(1000);
    fs::create_directory(exchange);
    for (int call = 0; call < 3; ++call) {
        AdvanceMs(1000);
        host.Timer();
    }
    EXPECT_THAT(Published(exchange), ::testing::IsEmpty());
    AdvanceMs(1000);
    host.Timer();
    ExpectWholeFiles(exchange, 2);
    Unload();
}

TEST_F(Faults, AfterAFailedWriteTheNextWriteIsWholeAtTheNextTimerCall) {
    // While the writes failed, a flight came (RYR7PL) and another one changed: the file may hold
    // anything, and no event writes it on top of that; the next timer call writes it whole, as
    // the writes would have left it.
    const std::pair<const char*, std::function<void()>> nextEvents[] = {
        {"update", [&] { host.FlightPlanDataUpdate("AEA1001"); }},
        {"disconnect", [&] { host.FlightPlanDisconnect("AEA1001"); }},
    };
    for (const auto& [name, nextEvent] : nextEvents) {
        SCOPED_TRACE(name);
        AddFlight("AEA1001", "LEBL", "LEMD");
        Load();
        AdvanceMs(1000);
        {
            FullDisk full;
            ravelin::test::ScopedFileSystem failing(full);
            AddFlight("RYR7PL", "LEMD", "LEMG");
            host.FlightPlanDataUpdate("RYR7PL");
        }
        const std::optional<std::string> cut = ReadExchange(kFlightPlans);
        host.FlightPlanDataUpdate("IBE3101");
        AdvanceMs(1000);
        nextEvent();
        EXPECT_EQ(ReadExchange(kFlightPlans), cut);
        host.Timer();
        const json plans = json::parse(ReadExchange(kFlightPlans).value());
        std::vector<std::string> callsigns;
        for (const json& record : plans) callsigns.push_back(record["callsign"]);
        if (std::string(name) == "update")
            EXPECT_EQ(callsigns, (std::vector<std::string>{"RYR7PL", "IBE3101", "AEA1001"}));
        else
            EXPECT_EQ(callsigns, (std::vector<std::string>{"RYR7PL", "IBE3101"}));

        // Once whole again, an update changes the file in place, before its callback returns.
        AdvanceMs(1000);
        host.FlightPlanDataUpdate("RYR7PL");
        const json updated = json::parse(ReadExchange(kFlightPlans).value());
        EXPECT_EQ(updated.back()["callsign"], "RYR7PL");
        Unload();
        host.FlightPlanDisconnect("RYR7PL");
    }
}

// The flight plans file refused at every write (a strip application holding it without sharing):
// the whole write is tried once a timer period, from the text kept, so that no record is built
// again, and never for an event that would not have written the file.
TEST_F(Faults, AFileThatKeepsRefusingIsTriedOnceATimerPeriodWithoutRebuildingRecords) {
    class Refusing : public ravelin::FileSystem {
    public:
        explicit Refusing(std::string path) : m_path(std::move(path)) {}
        std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
            return ravelin::PlatformFiles().ReadText(path, largest);
        }
        bool WriteText(const std::string& path, const std::string& text) override {
            if (path != m_path) return ravelin::PlatformFiles().WriteText(path, text);
            ++tries;
            return !refusing && ravelin::PlatformFiles().WriteText(path, text);
        }
        bool Remove(const std::string& path) override {
            return ravelin::PlatformFiles().Remove(path);
        }
        int tries = 0;
        bool refusing = true;

    private:
        std::string m_path;
    };
    for (int i = 0; i < 50; ++i) AddFlight("DEP" + std::to_string(i), "LEMD", "LEBL");
    AddFlight("AFR1", "LFPG", "EGLL");
    Load();
    Refusing files(ExchangeFile(kFlightPlans));
    ravelin::test::ScopedFileSystem scoped(files);
    const auto debugMessages = [&] {
        return std::count_if(host.messages.begin(), host.messages.end(),
                             [](const ravelin::sim::Message& m) { return m.handler == "DEBUG"; });
    };

    AdvanceMs(1000);
    host.FlightPlanDataUpdate("DEP7");  // refused: from now on the file is owed whole
    EXPECT_EQ(files.tries, 1);
    host.messages.clear();
    host.FlightPlanDataUpdate("AFR1");
    host.AssignedDataUpdate("AFR1", ravelin::sim::kDataSquawk);
    EXPECT_EQ(debugMessages(), 0);
    EXPECT_EQ(files.tries, 1);
    for (int call = 0; call < 4; ++call) {
        AdvanceMs(1000);
        host.Timer();
    }
    EXPECT_EQ(debugMessages(), 0);
    EXPECT_EQ(files.tries, 5);

    host.FlightPlanDataUpdate("DEP3");
    EXPECT_EQ(debugMessages(), 1);  // its own record only
    EXPECT_EQ(files.tries, 5);
    files.refusing = false;
    AdvanceMs(1000);
    host.Timer();
    EXPECT_EQ(files.tries, 6);
    const json plans = json::parse(ReadExchange(kFlightPlans).value());
    ASSERT_EQ(plans.size(), 52u);  // IBE3101, AEA1001 and the 50
    EXPECT_EQ(plans[50]["callsign"], "DEP7");
    EXPECT_EQ(plans[51]["callsign"], "DEP3");
    EXPECT_EQ(debugMessages(), 1);
}

TEST_F(Faults, APetitionOrResponseThatIsADirectoryIsNoPetitionOrNoResponse) {
    Load();
    const std::string petition = ExchangeFile(kPetition);
    fs::create_directory(petition);
    WriteFile(petition + "/keep", "so that the directory cannot be removed");
    for (int poll = 0; poll < 3; ++poll) {
        AdvanceMs(1000);
        host.Timer();
    }
    EXPECT_TRUE(fs::is_directory(petition));
    EXPECT_FALSE(FileExists(ExchangeFile(kResponse)));
    RemoveAll(petition);

    EXPECT_THAT(Errors(), ::testing::IsEmpty());

    // A petition that could not be answered is not performed: deleted, and said.
    const std::string response = ExchangeFile(kResponse);
    fs::create_directory(response);
    WriteFile(petition, R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})");
    AdvanceMs(1000);
    host.Timer();
    EXPECT_EQ(host.FindFlight("IBE3101")->trackedBy, "");
    EXPECT_FALSE(FileExists(petition));
    EXPECT_TRUE(fs::is_directory(response));
    EXPECT_THAT(Errors(), ::testing::ElementsAre(::testing::StartsWith(
                              petition + ": not performed, since its response " + response +
                              " cannot be written: ")));
    RemoveAll(response);

    WriteFile(petition, R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})");
    AdvanceMs(1000);
    host.Timer();
    EXPECT_EQ(ReadExchange(kResponse),
              "{\n    \"callsign\": \"IBE3101\",\n    \"success\": true\n}");
    EXPECT_EQ(host.FindFlight("IBE3101")->trackedBy, "LEMD_TWR");
}

// --- A full disk
// -------------------------------------------------------------------------------------

TEST_F(Faults, WritesThatFailPartWayAreShownOnceAMinuteAndRepairedWhenTheDiskHasRoom) {
    Load();
    host.OpenDisplay("Ravelin Connector");
    std::optional<FullDisk> full;
    std::optional<ravelin::test::ScopedFileSystem> files;
    full.emplace();
    files.emplace(*full);

    Session();
    WriteFile(ExchangeFile(kPetition),
              R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})");
    AdvanceMs(1000);
    host.Timer();

    // Each file's failure once; what the half-written flight plans file does to the updates that
    // read it is shown too.
    std::vector<std::string> errors = Errors();
    for (const char* name : {kController, kFlightPlans, kControllersList, kResponse}) {
        const std::string failure = ExchangeFile(name) + ": " + kNoSpace;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), failure), 1) << failure;
    }
    EXPECT_TRUE(host.FindFlight("IBE3101")->cleared);
    EXPECT_FALSE(FileExists(ExchangeFile(kPetition)));
    // A response cut short is no response: the strip application must not find half an answer.
    EXPECT_FALSE(FileExists(ExchangeFile(kResponse)));

    // Within the minute the same failures are not shown again; after it they are.
    auto writeFailures = [&] {
        const std::vector<std::string> all = Errors();
        return std::count_if(all.begin(), all.end(),
                             [](const std::string& e) { return e.find(kNoSpace) != e.npos; });
    };
    const auto shown = writeFailures();
    Session();
    EXPECT_EQ(writeFailures(), shown);
    AdvanceMs(60'000);
    Session();
    EXPECT_GT(writeFailures(), shown);

    files.reset();
    AdvanceMs(5000);
    host.Timer();
    ExpectWholeFiles();
    WriteFile(ExchangeFile(kPetition),
              R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})");
    AdvanceMs(1000);
    host.Timer();
    EXPECT_EQ(ReadExchange(kResponse), "{\n    \"success\": true\n}");
    EXPECT_TRUE(host.escapedFailures.empty());
}

#if defined(__linux__)
// The same on a real file system that fills up: a small tmpfs, where this machine lets a test
// mount one (as root, with the capability to mount).
class FullTmpfs : public Faults {
protected:
    void SetUp() override {
        Faults::SetUp();
        m_mount = dir.File("tmpfs");
        fs::create_directory(m_mount);
        if (mount("ravelin-test", m_mount.c_str(), "tmpfs", 0, "size=64k") != 0) {
            const int error = errno;
            m_mount.clear();
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(error);
        }
    }
    void TearDown() override {
        Unload();
        if (!m_mount.empty()) umount2(m_mount.c_str(), MNT_DETACH);
    }
    std::string m_mount;
};

TEST_F(FullTmpfs, ADiskThatFillsUpIsShownAndThePublishedFilesComeBackWholeWhenItHasRoom) {
    for (int i = 0; i < 60; ++i)
        AddFlight("DEP" + std::to_string(i), "LEMD", "LEBL").route =
            "PINAR1A PINAR UN864 ZMR UN725 BLV UN861 ASTRO";
    ravelin::test::ScopedEnv elsewhere("TEMP", m_mount);
    // Leave less room than the flight plans file needs.
    const std::string filler = m_mount + "/filler";
    WriteFile(filler, std::string(64 * 1024 - 8 * 1024, 'x'));
    Load();

    std::vector<std::string> errors = Errors();
    EXPECT_THAT(errors, Contains(HasSubstr(FileIn(m_mount, kFlightPlans) + ": write failed")));
    host.FlightPlanDataUpdate("IBE3101");
    EXPECT_TRUE(host.escapedFailures.empty());

    fs::remove(filler);
    AdvanceMs(5000);
    host.Timer();
    ExpectWholeFiles(m_mount, 62);
}
#endif

// --- A client that answers no
// --------------------------------------------------------------------------

TEST_F(Faults, AClientThatAnswersNoToEverythingGetsEmptyRecordsAndRefusedActions) {
    host.answersNo = true;
    Load();
    host.OpenDisplay("Ravelin Connector");
    host.recordCalls = true;
    Session();
    const std::pair<const char*, const char*> petitions[] = {
        {R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})",
         R"({"callsign":"IBE3101","success":false})"},
        {R"({"action": "release", "parameters": {"callsign": "IBE3101"}})",
         R"({"callsign":"IBE3101","success":false})"},
        {R"({"action": "accept", "parameters": {"callsign": "IBE3101"}})",
         R"({"callsign":"IBE3101","success":true})"},
        {R"({"action": "handoff", "parameters": {"callsign": "IBE3101", "controller": "LECM_CTR"}})",
         R"({"callsign":"IBE3101","controller":"LECM_CTR","success":false})"},
        {R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})",
         R"({"success":true})"},
        {R"({"action": "set_ground_status", "parameters": {"callsign": "IBE3101", "status": "PUSH"}})",
         R"({"success":false})"},
    };
    for (const auto& [petition, result] : petitions) {
        SCOPED_TRACE(petition);
        WriteFile(ExchangeFile(kPetition), petition);
        AdvanceMs(1000);
        host.Timer();
        EXPECT_EQ(json::parse(ReadExchange(kResponse).value_or("null")).dump(), result);
    }
    EXPECT_THAT(MessageLines(),
                ::testing::Contains(
                    "[Ravelin] Debug: Scratchpad cambiado a PUSH pero GroundState actual es "));

    // Texts that the client does not give are empty; the files are whole all the same.
    const json plans = json::parse(ReadExchange(kFlightPlans).value());
    // An empty airport code takes the flights without an origin; the record of the flight that
    // the accepted actions acted on, brought up to date, replaced both (neither has a callsign).
    ASSERT_EQ(plans.size(), 1u);
    for (const json& record : plans) {
        EXPECT_EQ(record.size(), 21u);
        EXPECT_EQ(record["callsign"], "");
        EXPECT_EQ(record["turbType"], std::string(1, '\0'));
        EXPECT_EQ(record["groundState"], "");
    }
    // No own callsign: the own position is not known, and no controller file is written.
    EXPECT_FALSE(ReadExchange(kController));
    EXPECT_EQ(json::parse(ReadExchange(kControllersList).value()).size(), 2u);
    const ravelin::sim::Flight& flight = *host.FindFlight("IBE3101");
    EXPECT_TRUE(flight.trackedBy.empty() && flight.handoffTo.empty() && !flight.cleared &&
                !flight.groundState);
    EXPECT_THAT(Errors(), ::testing::IsEmpty());

    host.answersNo = false;
    host.ControllerPositionUpdate("LEMD_TWR");
    EXPECT_EQ(Plugin().Icao(), "LEMD");
    ExpectWholeFiles();
}

// --- Texts
// -------------------------------------------------------------------------------------------

// A client text as the strip application must find it: in UTF-8, a text that is not UTF-8 read in
// the client's code page (Windows-1252).
std::string AsPublished(const std::string& text) {
    try {
        return json::parse(json(text).dump());
    } catch (const json::type_error&) {
        return ravelin::sim::Windows1252ToUtf8(text);
    }
}

TEST_F(Faults, ClientTextsInTheCodePageHoldControlCharactersOrRunTo64KbArePublishedWhole) {
    const std::string long64k = [] {
        std::string text;
        while (text.size() < 64 * 1024) text += "GRP/S/ Ñ\xE9\x01 DCT PINAR ";
        return text;
    }();
    const std::pair<const char*, std::string> texts[] = {
        {"not UTF-8", "caf\xE9 \xFF\xFE \xC3 \xED\xA0\x80 end"},
        {"control characters", std::string("\x01\x02\t\n\r\x1B\x7F\0", 8) + "after"},
        {"64 KB", long64k},
        {"64 KB stand", "GRP/S/" + std::string(64 * 1024, 'B')},
    };
    Load();
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        host.messages.clear();
        ravelin::sim::Flight& f = *host.FindFlight("IBE3101");
        f.route = f.sid = f.squawk = f.aircraftFPType = f.planType = f.departureRwy = f.eobt = text;
        f.scratchPad = text;
        f.groundState = text;
        f.aircraftType = text[0];
        ravelin::sim::Flight& named = AddFlight(text, "LEMD", "LEBL");
        ravelin::sim::Controller& c = host.AddController(text);
        c.positionId = text;
        host.FindController("LEMD_TWR")->positionId = text;

        host.FlightPlanDataUpdate("IBE3101");
        host.FlightPlanDataUpdate(text);
        host.ControllerPositionUpdate("LEMD_TWR");
        // A petition can name the flight wherever JSON can carry its callsign.
        const bool utf8 = json(text).dump(-1, ' ', false, json::error_handler_t::replace) ==
                          json(text).dump(-1, ' ', false, json::error_handler_t::ignore);
        bool refused = false;
        if (utf8) {
            const std::string petition =
                json({{"action", "assume"}, {"parameters", {{"callsign", text}}}}).dump();
            WriteFile(ExchangeFile(kPetition), petition);
            AdvanceMs(1000);
            host.Timer();
            // A petition larger than any request is refused unread.
            const bool read = petition.size() <= ravelin::kLargestPetition;
            refused = !read;
            EXPECT_EQ(named.trackedBy, read && text.c_str() == text ? "LEMD_TWR" : "");
        }

        // Only a petition refused unread is said in the message window.
        if (refused)
            EXPECT_THAT(Errors(), ::testing::ElementsAre(::testing::HasSubstr(
                                      "larger than 65536 bytes; removed, not performed")));
        else
            EXPECT_THAT(Errors(), ::testing::IsEmpty());
        const std::string published = AsPublished(text.c_str());
        const json plans = json::parse(ReadExchange(kFlightPlans).value());
        ASSERT_EQ(plans.size(), 3u);
        const json& record = plans[0];
        EXPECT_EQ(record["callsign"], "IBE3101");
        for (const char* key : {"flightRoute", "sid", "sqk", "aircraftType", "flightRules",
                                "pistaSalida", "groundState"})
            EXPECT_EQ(record[key], published) << key;
        EXPECT_EQ(plans[2]["callsign"], published);
        const json list = json::parse(ReadExchange(kControllersList).value());
        EXPECT_EQ(list.back()["callsign"], published);
        EXPECT_EQ(json::parse(ReadExchange(kController).value())["id"], published);
        if (std::string(name) == "64 KB stand") {
            EXPECT_EQ(record["stand"], text.substr(6));
        }

        host.FlightPlanDisconnect(text);
        host.ControllerDisconnect(text);
    }
}

}  // namespace
