// What another program puts in the exchange directory: links, files with other names, FIFOs,
// sockets, petitions that cannot be read or answered, parameters with control characters. No
// file outside the exchange directory is written, created or deleted, whatever links it holds.

#include "exchange/exchange_directory.h"
#include "exchange/exchange_paths.h"
#include "exchange/file_entry.h"
#include "exchange/file_system.h"
#include "requests/petition_desk.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

const char* const kOutsideText = "a file of another program";

// A directory outside the exchange directory, with one file that links may name and another
// name that a dangling link names; its whole content can be compared before and after.
class Outside {
public:
    Outside() { ravelin::test::WriteFile(Target(), kOutsideText); }
    std::string Target() const { return m_dir.File("target.json"); }
    std::string Absent() const { return m_dir.File("absent.json"); }

    // Every entry's name and bytes.
    std::map<std::string, std::string> Content() const {
        std::map<std::string, std::string> content;
        for (const auto& entry : fs::directory_iterator(m_dir.Path()))
            content[entry.path().filename().string()] =
                ravelin::test::ReadFile(entry.path().string()).value_or("<unreadable>");
        return content;
    }
    std::map<std::string, std::string> Untouched() const { return {{"target.json", kOutsideText}}; }

private:
    ravelin::test::TempDir m_dir;
};

// Something that another program puts in a file's place; false when this platform cannot make
// it (Wine makes hard links, not symbolic links).
struct Foreign {
    std::string name;
    std::function<bool(const std::string& path, const Outside& outside)> make;
    bool readable;  // a read takes it (a file with other names is read, never written)
    // A write removes it and makes a file of its own there. Under Wine a Unix link cannot be
    // removed without deleting what it names: it stays, and nothing is written through it.
    bool removable = true;
};

#if defined(_WIN32)
// Whether the tests run under Wine, which opens what a Unix link names.
bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Whether the directory lists the entry (a dangling link is not listed under Wine).
bool Listed(const std::string& path) {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

bool Eventually(const std::function<bool()>& condition);
std::string UnixPath(const std::string& path);

// Runs a Unix shell command, true when it succeeds (Wine starts a Unix program natively, with
// no handle to wait on: a file that the command makes at its end says how it ended).
bool RunUnix(const std::string& command, const std::string& besideWindowsPath) {
    const std::string yes = besideWindowsPath + ".succeeded";
    const std::string no = besideWindowsPath + ".failed";
    std::string line = "/bin/sh -c \"if " + command + "; then touch " + UnixPath(yes) +
                       "; else touch " + UnixPath(no) + "; fi\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    Eventually([&] { return Listed(yes) || Listed(no); });
    const bool succeeded = Listed(yes);
    DeleteFileA(yes.c_str());
    DeleteFileA(no.c_str());
    return succeeded;
}

// Whether the condition holds within 5 s.
bool Eventually(const std::function<bool()>& condition) {
    for (int look = 0; look < 500; ++look) {
        if (condition()) return true;
        Sleep(10);
    }
    return false;
}

// The Unix path of a Windows one, as Wine maps its drives.
std::string UnixPath(const std::string& path) {
    using ToUnix = char*(CDECL*)(const WCHAR*);
    const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    const std::wstring wide(path.begin(), path.end());
    char* unix = toUnix != nullptr ? toUnix(wide.c_str()) : nullptr;
    if (unix == nullptr) return path;
    std::string mapped = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return mapped;
}

// A Unix symbolic link, made by the system's own `ln`: Wine makes none itself.
bool UnixSymlink(const std::string& target, const std::string& path) {
    return RunUnix("ln -s " + UnixPath(target) + " " + UnixPath(path), path);
}
#else
bool MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return bound;
}
#endif

std::vector<Foreign> ForeignThings() {
    std::vector<Foreign> things = {
        {"a hard link to a file outside",
         [](const std::string& path, const Outside& outside) {
#if defined(_WIN32)
             return CreateHardLinkA(path.c_str(), outside.Target().c_str(), nullptr) != 0;
#else
             return ::link(outside.Target().c_str(), path.c_str()) == 0;
#endif
         },
         true},
    };
#if defined(_WIN32)
    if (UnderWine()) {
        things.push_back({"a Unix symbolic link to a file outside",
                          [](const std::string& path, const Outside& outside) {
                              return UnixSymlink(outside.Target(), path);
                          },
                          false, false});
        things.push_back({"a dangling Unix symbolic link to a name outside",
                          [](const std::string& path, const Outside& outside) {
                              return UnixSymlink(outside.Absent(), path);
                          },
                          false, false});
    }
#else
    things.push_back({"a symbolic link to a file outside",
                      [](const std::string& path, const Outside& outside) {
                          return ::symlink(outside.Target().c_str(), path.c_str()) == 0;
                      },
                      false});
    things.push_back({"a dangling symbolic link to a name outside",
                      [](const std::string& path, const Outside& outside) {
                          return ::symlink(outside.Absent().c_str(), path.c_str()) == 0;
                      },
                      false});
    things.push_back({"a link loop",
                      [](const std::string& path, const Outside&) {
                          return ::symlink(path.c_str(), path.c_str()) == 0;
                      },
                      false});
    things.push_back({"a symbolic link to /dev/zero",
                      [](const std::string& path, const Outside&) {
                          return ::symlink("/dev/zero", path.c_str()) == 0;
                      },
                      false});
    things.push_back(
        {"a FIFO without a reader",
         [](const std::string& path, const Outside&) { return ::mkfifo(path.c_str(), 0600) == 0; },
         false});
    things.push_back({"a socket",
                      [](const std::string& path, const Outside&) { return MakeSocket(path); },
                      false});
#endif
    return things;
}

// Whether the entry itself is a regular file with one name.
bool IsOwnFile(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    return !ec && status.type() == fs::file_type::regular && fs::hard_link_count(path, ec) == 1 &&
           !ec;
}

// Whether the directory lists the entry, a dangling link included.
bool EntryExists(const std::string& path) {
#if defined(_WIN32)
    // Wine lists no dangling link: the system's own `test` sees it.
    return Listed(path) || (UnderWine() && RunUnix("test -L " + UnixPath(path), path));
#else
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
#endif
}

// Removes the entry as the test's own clean-up. Under Wine a deletion of a Unix link deletes what
// it names: the system's own `rm` takes the link.
void RemoveThing(const std::string& path) {
#if defined(_WIN32)
    if (UnderWine()) {
        RunUnix("rm -f " + UnixPath(path), path);
        return;
    }
#endif
    std::error_code ec;
    fs::remove(path, ec);
}

// --- The file operations ----------------------------------------------------------------------

// Each operation on each thing: a write removes the entry and makes a file of its own there, a
// removal takes the entry, a read refuses what it does not take, and nothing outside changes.
TEST(ForeignEntries, TheFileOperationsNeverGoThroughAnEntryOfAnotherProgram) {
    ravelin::FileSystem& files = ravelin::PlatformFiles();
    for (const Foreign& thing : ForeignThings()) {
        SCOPED_TRACE(thing.name);
        ravelin::test::TempDir exchange;
        Outside outside;
        const std::string path = exchange.File("controller_rvln.json");
        if (!thing.make(path, outside)) {
            ADD_FAILURE() << "not made here";
            continue;
        }

        // Refused, or nothing there: never what a link names.
        std::optional<std::string> read;
        try {
            read = files.ReadText(path, 1000);
        } catch (const ravelin::ExchangeFileRefused&) {
        }
        EXPECT_EQ(read, thing.readable ? std::optional<std::string>(kOutsideText) : std::nullopt);
        const std::string replacement = "[]";
        const auto make = [&] { return ravelin::FileSystem::ReplacementText{&replacement, 0}; };
        try {
            EXPECT_NE(files.ReplaceIfUnchanged(path, kOutsideText, make),
                      ravelin::FileSystem::Replacement::kWritten);
        } catch (const ravelin::ExchangeFileRefused&) {
        }
        EXPECT_EQ(outside.Content(), outside.Untouched());

        if (!thing.removable) {
            // Left as it is: nothing written through it, nothing deleted through it.
            EXPECT_NE(files.WriteProblem(path), std::nullopt);
            EXPECT_FALSE(files.WriteText(path, "[1]"));
            EXPECT_FALSE(files.Remove(path));
            EXPECT_TRUE(EntryExists(path));
            EXPECT_EQ(outside.Content(), outside.Untouched());
            RemoveThing(path);
            continue;
        }

        EXPECT_TRUE(files.WriteText(path, "[1]"));
        ASSERT_TRUE(IsOwnFile(path));  // read only then: a link may name /dev/zero
        EXPECT_EQ(ravelin::test::ReadFile(path), "[1]");
        EXPECT_EQ(outside.Content(), outside.Untouched());

        ASSERT_TRUE(files.Remove(path));
        thing.make(path, outside);
        EXPECT_TRUE(files.Remove(path));
        EXPECT_FALSE(EntryExists(path));
        EXPECT_EQ(outside.Content(), outside.Untouched());

        // The check before a response makes the place ready: a file of its own, empty.
        thing.make(path, outside);
        EXPECT_EQ(files.WriteProblem(path), std::nullopt);
        ASSERT_TRUE(IsOwnFile(path));  // read only then: a link may name /dev/zero
        EXPECT_EQ(ravelin::test::ReadFile(path), "");
        EXPECT_EQ(outside.Content(), outside.Untouched());
    }
}

// The strip side's reader is the same one: a link is refused, and the file is read shared for
// deleting.
TEST(ForeignEntries, TheBoundedReaderTellsWhatItFound) {
    ravelin::test::TempDir exchange;
    Outside outside;
    const std::string path = exchange.File("flight_plans_rvln.json");
    std::string text = "storage of an earlier read";
    using Outcome = ravelin::BoundedRead::Outcome;
    EXPECT_EQ(ravelin::ReadBoundedFile(path, text, 10).outcome, Outcome::kMissing);
    fs::create_directory(path);
    EXPECT_EQ(ravelin::ReadBoundedFile(path, text, 10).outcome, Outcome::kDirectory);
    fs::remove(path);
    ravelin::test::WriteFile(path, "0123456789");
    for (const ravelin::DeleteSharing sharing :
         {ravelin::DeleteSharing::kRefused, ravelin::DeleteSharing::kAllowed}) {
        const ravelin::BoundedRead read = ravelin::ReadBoundedFile(path, text, 10, sharing);
        EXPECT_EQ(read.outcome, Outcome::kRead);
        EXPECT_EQ(text, "0123456789");
    }
    const ravelin::BoundedRead over = ravelin::ReadBoundedFile(path, text, 9);
    EXPECT_EQ(over.outcome, Outcome::kRefused);
    EXPECT_EQ(over.problem, "larger than 9 bytes");
    EXPECT_EQ(text, "");
#if !defined(_WIN32)
    fs::remove(path);
    ASSERT_EQ(::symlink(outside.Target().c_str(), path.c_str()), 0);
    const ravelin::BoundedRead link = ravelin::ReadBoundedFile(path, text, 1000);
    EXPECT_EQ(link.outcome, Outcome::kRefused);
    EXPECT_EQ(link.problem, ravelin::kLinkRefused);
#endif
    // 20,000 flights with long routes, at about 1.2 KB each.
    EXPECT_GE(ravelin::kLargestPublishedFile, 20'000u * 1'200u);
}

// --- The plug-in's files ------------------------------------------------------------------------

const char* const kFlightPlans = "flight_plans_rvln.json";
const char* const kController = "controller_rvln.json";
const char* const kControllersList = "controllers_list.json";
const char* const kPetition = "petition_rvln.json";
const char* const kResponse = "petition_rvln.json.response";
const char* const kAssume = R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})";

class ForeignInPlace : public ravelin::test::PluginTest {
protected:
    void SetUp() override {
        host.SetMe("LEMD_TWR");
        host.AddController("LECM_CTR");
        ravelin::sim::Flight& f = host.AddFlight("IBE3101");
        f.origin = "LEMD";
        f.destination = "LEBL";
    }

    // Every kind of write: the flight plans, both controller files, a petition's response.
    void Session() {
        host.FlightPlanDataUpdate("IBE3101");
        host.ControllerPositionUpdate("LEMD_TWR");
        host.ControllerPositionUpdate("LECM_CTR");
        ravelin::test::WriteFile(ExchangeFile(kPetition), kAssume);
        for (int second = 0; second < 6; ++second) {
            AdvanceMs(1000);
            host.Timer();
        }
    }

    ravelin::sim::Flight& Flight() { return *host.FindFlight("IBE3101"); }
};

// Each thing in the place of each file that the plug-in writes, before it loads: the session
// writes a file of its own there, the unload deletes only that, and nothing outside changes.
TEST_F(ForeignInPlace, EachPublishedFileAndTheResponseIsWrittenAsAFileOfItsOwn) {
    for (const char* name : {kFlightPlans, kController, kControllersList, kResponse}) {
        for (const Foreign& thing : ForeignThings()) {
            SCOPED_TRACE(std::string(name) + ": " + thing.name);
            Outside outside;
            const std::string path = ExchangeFile(name);
            ASSERT_TRUE(thing.make(path, outside));
            Flight().trackedBy.clear();

            Load();
            Session();
            if (!thing.removable) {
                // Not written, and a petition that it would answer is not performed.
                EXPECT_TRUE(EntryExists(path));
                if (name == kResponse) {
                    EXPECT_EQ(Flight().trackedBy, "");
                }
                Unload();
                EXPECT_EQ(outside.Content(), outside.Untouched());
                RemoveThing(path);
                std::error_code ec;
                fs::remove(ExchangeFile(kResponse), ec);
                continue;
            }
            ASSERT_TRUE(IsOwnFile(path));  // read only then: a link may name /dev/zero
            EXPECT_TRUE(json::accept(ravelin::test::ReadFile(path).value_or("")));
            EXPECT_EQ(Flight().trackedBy, "LEMD_TWR");
            EXPECT_EQ(outside.Content(), outside.Untouched());

            // Put back while the plug-in runs: replaced again at its next write.
            RemoveThing(path);
            ASSERT_TRUE(thing.make(path, outside));
            Session();
            ASSERT_TRUE(IsOwnFile(path));  // read only then: a link may name /dev/zero
            EXPECT_EQ(outside.Content(), outside.Untouched());

            // And once more before the unload, which removes the entry only.
            if (name != kResponse) {
                RemoveThing(path);
                ASSERT_TRUE(thing.make(path, outside));
            }
            Unload();
            if (name != kResponse) {
                EXPECT_FALSE(EntryExists(path));
            }
            EXPECT_EQ(outside.Content(), outside.Untouched());
            std::error_code ec;
            fs::remove(ExchangeFile(kResponse), ec);
        }
    }
}

// A petition that cannot be read is answered with why, removed as an entry, and said once.
TEST_F(ForeignInPlace, APetitionThatCannotBeReadIsRemovedAndSaidOnce) {
    std::vector<Foreign> things;
    for (const Foreign& thing : ForeignThings())
        if (!thing.readable && thing.removable) things.push_back(thing);
#if !defined(_WIN32)
    // Root reads every file whatever its permissions.
    if (::geteuid() != 0)
        things.push_back({"a file without read permission",
                          [](const std::string& path, const Outside&) {
                              ravelin::test::WriteFile(path, kAssume);
                              return ::chmod(path.c_str(), 0200) == 0;
                          },
                          false});
#else
    // Wine gives no path for a FIFO's handle, so it cannot be told from a link to one: it stays,
    // answered and said once.
    if (UnderWine())
        things.push_back({"a Unix FIFO without a writer",
                          [](const std::string& path, const Outside&) {
                              return RunUnix("mkfifo " + UnixPath(path), path);
                          },
                          false, false});
#endif
    if (things.empty()) GTEST_SKIP() << "no unreadable petition can be made here";
    Load();
    const std::string petition = ExchangeFile(kPetition);
    for (const Foreign& thing : things) {
        SCOPED_TRACE(thing.name);
        host.messages.clear();
        Outside outside;
        ASSERT_TRUE(thing.make(petition, outside));

        AdvanceMs(60'000);  // past the quiet period of a text already shown
        host.Timer();

        EXPECT_EQ(EntryExists(petition), !thing.removable);
        const json answer = json::parse(ReadExchange(kResponse).value_or("null"));
        EXPECT_EQ(answer["action"], "");
        EXPECT_THAT(answer["error"].get<std::string>(), StartsWith(petition + ": "));
        EXPECT_THAT(Errors(),
                    ElementsAre(HasSubstr(thing.removable ? "; removed, not performed"
                                                          : "; not performed, and it cannot be "
                                                            "removed")));
        EXPECT_EQ(outside.Content(), outside.Untouched());
        if (!thing.removable) {
            // Staying, it is neither answered nor said again.
            ravelin::test::WriteFile(ExchangeFile(kResponse), "{}");
            AdvanceMs(60'000);
            host.Timer();
            EXPECT_EQ(ReadExchange(kResponse), "{}");
            EXPECT_EQ(Errors().size(), 1u);
            RemoveThing(petition);
        }

        ravelin::test::WriteFile(petition, kAssume);
        AdvanceMs(1000);
        host.Timer();
        EXPECT_EQ(Flight().trackedBy, "LEMD_TWR");
        Flight().trackedBy.clear();
    }
}

// The file operations, except that a petition cannot be removed (held by another program).
class Unremovable : public ravelin::FileSystem {
public:
    explicit Unremovable(std::string path) : m_path(std::move(path)) {}
    int responses = 0;

    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        ++responses;
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override {
        return path != m_path && ravelin::PlatformFiles().Remove(path);
    }

private:
    std::string m_path;
};

// What stays in the petition's place is answered and said once, not once a second.
TEST(PetitionDeskRefusals, WhatCannotBeReadAndStaysIsSaidOnce) {
    ravelin::test::TempDir exchange;
    const std::string petition = exchange.File(kPetition);
    ravelin::test::WriteFile(petition, std::string(ravelin::kLargestPetition + 1, ' '));
    Unremovable files(petition);
    ravelin::test::ScopedFileSystem scoped(files);
    ravelin::PetitionDesk desk(petition);
    int performed = 0;
    const auto perform = [&](const ravelin::Petition&) {
        ++performed;
        return json::object();
    };
    std::vector<std::string> said;
    for (int poll = 0; poll < 4; ++poll)
        if (const auto failure = desk.Poll(perform)) said.push_back(*failure);
    EXPECT_THAT(said,
                ElementsAre(petition +
                            ": larger than 65536 bytes; not performed, and it cannot be removed"));
    EXPECT_EQ(files.responses, 1);
    EXPECT_EQ(performed, 0);

    // Something else there is said again.
    ravelin::test::WriteFile(petition, std::string(30'000, '['));
    EXPECT_THAT(desk.Poll(perform),
                std::optional<std::string>(petition + ": nested deeper than 64 levels; not "
                                                      "performed, and it cannot be removed"));
}

// What stands in the response's place decides whether the petition is performed: one that could
// not be answered is not, and the message window names the response.
TEST_F(ForeignInPlace, APetitionIsPerformedOnlyWhenItsResponseCanBeWritten) {
    struct Case {
        std::string name;
        std::function<bool(const std::string& response)> make;
        bool performed;
    };
    const std::vector<Case> cases = {
        {"nothing", [](const std::string&) { return true; }, true},
        {"a response of its own",
         [](const std::string& p) { return ravelin::test::WriteFile(p, "{}"), true; }, true},
        {"a directory",
         [](const std::string& p) {
             return fs::create_directory(p) &&
                    (ravelin::test::WriteFile(p + ravelin::kPathSeparator + "keep", ""), true);
         },
         false},
#if !defined(_WIN32)
        {"a FIFO without a reader",
         [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, true},
#endif
    };
    Load();
    const std::string petition = ExchangeFile(kPetition);
    const std::string response = ExchangeFile(kResponse);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        Flight().trackedBy.clear();
        ASSERT_TRUE(c.make(response));
        ravelin::test::WriteFile(petition, kAssume);

        AdvanceMs(60'000);
        host.Timer();

        EXPECT_FALSE(EntryExists(petition));
        EXPECT_EQ(Flight().trackedBy, c.performed ? "LEMD_TWR" : "");
        if (c.performed) {
            EXPECT_TRUE(IsOwnFile(response));
            EXPECT_THAT(Errors(), IsEmpty());
        } else {
            EXPECT_THAT(Errors(), ElementsAre(StartsWith(petition +
                                                         ": not performed, since its "
                                                         "response " +
                                                         response + " cannot be written: ")));
        }
        std::error_code ec;
        fs::remove_all(response, ec);
    }
}

// A directory whose response path is beyond the platform's length: the petition, which fits, is
// not performed; the directory's own check reports it as unusable.
TEST(PetitionDeskRefusals, AResponsePathBeyondThePlatformsLengthIsNotPerformed) {
    ravelin::test::TempDir base;
    const std::size_t response = std::string(kResponse).size();
#if defined(_WIN32)
    const std::size_t longest = MAX_PATH - 1;
#else
    const std::size_t longest = PATH_MAX - 1;
#endif
    // A directory that leaves room for the petition's name and not for the response's.
    const std::size_t length = longest - response;
    std::string directory = base.Path();
    while (directory.size() < length) {
        const std::size_t room = length - directory.size() - 1;
        directory += ravelin::kPathSeparator + std::string(std::min<std::size_t>(room, 200), 'd');
        ASSERT_TRUE(fs::create_directory(directory)) << directory.size();
    }
    ASSERT_EQ(directory.size(), length);
    const std::string petition = ravelin::ExchangePath(directory, kPetition);
    ASSERT_TRUE(ravelin::PathFits(petition));
    ASSERT_FALSE(ravelin::PathFits(petition + ravelin::kResponseSuffix));
    ravelin::test::WriteFile(petition, kAssume);
    ASSERT_TRUE(ravelin::test::FileExists(petition));

    ravelin::PetitionDesk desk(petition);
    bool performed = false;
    const std::optional<std::string> failure = desk.Poll([&](const ravelin::Petition&) {
        performed = true;
        return json::object();
    });
    EXPECT_FALSE(performed);
    EXPECT_EQ(failure, petition + ": not performed, since its response " + petition +
                           ravelin::kResponseSuffix +
                           " cannot be written: " + ravelin::PathTooLong());
    EXPECT_FALSE(ravelin::test::FileExists(petition));

    EXPECT_EQ(ravelin::PlatformExchangeDirectoryProblem(directory), ravelin::PathTooLong());
    const std::string shorter = directory.substr(0, directory.size() - 1);
    EXPECT_NE(ravelin::PlatformExchangeDirectoryProblem(shorter), ravelin::PathTooLong());
    fs::remove_all(base.Path() + ravelin::kPathSeparator + std::string(200, 'd'));
}

// A control character inside a parameter refuses the petition with an error result naming the
// parameter; blanks around a text are no part of it.
TEST_F(ForeignInPlace, AControlCharacterInsideAParameterIsRefusedAndNothingPerformed) {
    struct Case {
        const char* name;
        json petition;
        std::string refused;  // the parameter named, or "" when performed
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"a NUL in a callsign",
         {{"action", "assume"}, {"parameters", {{"callsign", "IBE3101\0XYZ"s}}}},
         "callsign"},
        {"a NUL in a status",
         {{"action", "set_ground_status"},
          {"parameters", {{"callsign", "IBE3101"}, {"status", "PUSH\0junk"s}}}},
         "status"},
        {"an escape in a controller",
         {{"action", "handoff"},
          {"parameters", {{"callsign", "IBE3101"}, {"controller", "LECM\x1B[2J_CTR"}}}},
         "controller"},
        {"a DEL",
         {{"action", "assume"},
          {"parameters",
           {{"callsign",
             "IBE\x7F"
             "3101"}}}},
         "callsign"},
        {"a line break inside",
         {{"action", "assume"}, {"parameters", {{"callsign", "IBE\n3101"}}}},
         "callsign"},
        {"blanks around",
         {{"action", "assume"},
          {"parameters", {{"callsign", "IBE3101"}, {"controller", " LECM_CTR\r\n"}}}},
         ""},
    };
    Load();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Flight().trackedBy.clear();
        Flight().groundState.reset();
        ravelin::test::WriteFile(ExchangeFile(kPetition), c.petition.dump());
        AdvanceMs(1000);
        host.Timer();
        const json answer = json::parse(ReadExchange(kResponse).value_or("null"));
        if (c.refused.empty()) {
            EXPECT_EQ(answer["success"], true);
            EXPECT_EQ(Flight().trackedBy, "LEMD_TWR");
        } else {
            EXPECT_EQ(
                answer,
                (json{{"action", c.petition["action"]},
                      {"error", "the parameter \"" + c.refused + "\" holds a control character"}}));
            EXPECT_EQ(Flight().trackedBy, "");
            EXPECT_EQ(Flight().groundState, std::nullopt);
            EXPECT_EQ(Flight().handoffTo, "");
        }
    }
}

}  // namespace
