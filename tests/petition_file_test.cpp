// The petition file and its response file, as the strip application sees them.

#include "exchange/file_system.h"
#include "requests/petition.h"
#include "support/stand_ins.h"
#include "support/test_world.h"

#include <optional>
#include <string>

namespace {

using ravelin::test::FileExists;
using ravelin::test::WriteFile;

const char* const kPetition = "petition_rvln.json";
const char* const kResponse = "petition_rvln.json.response";
const char* const kEarlier = "the answer to an earlier petition";

const char* const kAssume = R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})";
const char* const kAssumed = "{\n    \"callsign\": \"IBE3101\",\n    \"success\": true\n}";
const std::string kCleared = "{\n    \"success\": true\n}";

// The platform's file operations, except where a test makes them refuse: a file that the strip
// application holds open cannot be deleted, a response file that cannot be opened.
class FaultyFiles : public ravelin::FileSystem {
public:
    std::string refuseWrite;
    std::string refuseRemove;
    // The file is deleted, but by someone else just before: the deletion reports a failure.
    std::string goneBeforeRemove;
    int refusedRemovals = 0;

    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    bool WriteText(const std::string& path, const std::string& text) override {
        if (path == refuseWrite) return false;
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    bool Remove(const std::string& path) override {
        if (path == refuseRemove) {
            ++refusedRemovals;
            return false;
        }
        if (path == goneBeforeRemove) {
            ravelin::PlatformFiles().Remove(path);
            return false;
        }
        return ravelin::PlatformFiles().Remove(path);
    }
};

class PetitionFile : public ravelin::test::PluginTest {
protected:
    void SetUp() override {
        host.SetMe("LEMD_TWR");
        host.AddController("LECM_CTR");
        host.AddFlight("IBE3101");
        Load();
    }

    void Write(const std::string& petition) { WriteFile(ExchangeFile(kPetition), petition); }
    void Poll() { Plugin().ProcessPetitionFile(); }
    bool PetitionLeft() const { return FileExists(ExchangeFile(kPetition)); }
    std::optional<std::string> Response() const { return ReadExchange(kResponse); }
    ravelin::sim::Flight& Flight() { return *host.FindFlight("IBE3101"); }
};

TEST_F(PetitionFile, EachPetitionIsAnsweredOrDiscardedAndThenDeleted) {
    struct PetitionCase {
        const char* name;
        std::optional<std::string> petition;  // nullopt: no petition file
        std::optional<std::string>
            response;  // nullopt: the earlier response stays; "\n" for each line break
        bool assumed;
    };
    const std::string assumeBody = kAssume;
    const PetitionCase cases[] = {
        {"no petition file", std::nullopt, std::nullopt, false},
        {"empty file", "", std::nullopt, false},
        {"only blanks", " \r\n\t ", std::nullopt, false},
        {"malformed", R"({"action": "assume", "parameters": {"callsign": "IBE3101"})", std::nullopt,
         false},
        {"not UTF-8", "{\"action\": \"assume\xFF\"}", std::nullopt, false},
        {"array", "[" + assumeBody + "]", std::nullopt, false},
        {"action not a string", R"({"action": ["assume"], "parameters": {"callsign": "IBE3101"}})",
         std::nullopt, false},
        {"action null", R"({"action": null, "parameters": {"callsign": "IBE3101"}})", std::nullopt,
         false},
        {"empty action", R"({"action": "", "parameters": {"callsign": "IBE3101"}})", std::nullopt,
         false},
        {"no action", R"({"parameters": {"callsign": "IBE3101"}})", std::nullopt, false},

        {"assume", assumeBody, kAssumed, true},
        {"members in any order, others ignored",
         R"({"parameters": {"callsign": "IBE3101"}, "note": 7, "action": "assume"})", kAssumed,
         true},
        {"text after the petition", assumeBody + " and some more text", kAssumed, true},
        {"a second value after the petition",
         assumeBody + R"({"action": "release", "parameters": {"callsign": "IBE3101"}})", kAssumed,
         true},
        {"byte-order mark", "\xEF\xBB\xBF" + assumeBody, kAssumed, true},
        {"blanks before", "\r\n  " + assumeBody, kAssumed, true},
        {"no parameters", R"({"action": "assume"})",
         "{\n    \"callsign\": \"\",\n    \"success\": false\n}", false},
        {"handoff",
         R"({"action": "handoff", "parameters": {"callsign": "AEA999", "controller": "LECM_CTR"}})",
         "{\n    \"callsign\": \"AEA999\",\n    \"controller\": \"LECM_CTR\",\n    \"success\": "
         "false\n}",
         false},
        {"unrecognised action", R"({"action": "Assume", "parameters": {"callsign": "IBE3101"}})",
         "{\n    \"action\": \"Assume\",\n    \"error\": \"Acci\xC3\xB3n no reconocida\"\n}",
         false},
        {"parameters null", R"({"action": "assume", "parameters": null})",
         "{\n    \"action\": \"assume\",\n    \"error\": \"[json.exception.type_error.306] cannot "
         "use value() with null\"\n}",
         false},
    };

    for (const PetitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Flight().trackedBy.clear();
        WriteFile(ExchangeFile(kResponse), kEarlier);
        if (c.petition) Write(*c.petition);

        Poll();

        EXPECT_EQ(Response(), c.response ? *c.response : kEarlier);
        EXPECT_FALSE(PetitionLeft());
        EXPECT_EQ(Flight().trackedBy, c.assumed ? "LEMD_TWR" : "");
    }
}

// A petition's "id" comes back in its response unchanged, with every other member as the same
// petition without an id gets; ids that are neither a string nor a number are not answered.
TEST_F(PetitionFile, TheResponseCarriesThePetitionsId) {
    struct IdCase {
        const char* name;
        std::string body;  // the petition's members after "action"
        const char* id;    // the id member's JSON text; nullptr for none
        std::string response;
    };
    const std::string assume = R"("assume", "parameters": {"callsign": "IBE3101"})";
    const IdCase cases[] = {
        {"string id", assume, R"("a-7 \u00e9")",
         "{\n    \"callsign\": \"IBE3101\",\n    \"id\": \"a-7 \xC3\xA9\",\n    \"success\": "
         "true\n}"},
        {"integer id", assume, "18446744073709551615",
         "{\n    \"callsign\": \"IBE3101\",\n    \"id\": 18446744073709551615,\n    \"success\": "
         "true\n}"},
        {"negative fraction", assume, "-2.5",
         "{\n    \"callsign\": \"IBE3101\",\n    \"id\": -2.5,\n    \"success\": true\n}"},
        {"no id", assume, nullptr, kAssumed},
        {"id null", assume, "null", kAssumed},
        {"id an object", assume, R"({"n": 1})", kAssumed},
        {"id true", assume, "true", kAssumed},
        {"release", R"("release", "parameters": {"callsign": " IBE3101 "})", "1",
         "{\n    \"callsign\": \"IBE3101\",\n    \"id\": 1,\n    \"success\": false\n}"},
        {"accept", R"("accept", "parameters": {"callsign": "IBE3101"})", "2",
         "{\n    \"callsign\": \"IBE3101\",\n    \"id\": 2,\n    \"success\": true\n}"},
        {"handoff", R"("handoff", "parameters": {"callsign": "IBE3101", "controller": "LECM_CTR"})",
         "3",
         "{\n    \"callsign\": \"IBE3101\",\n    \"controller\": \"LECM_CTR\",\n    \"id\": 3,\n   "
         " "
         "\"success\": false\n}"},
        {"set_cleared_flag", R"("set_cleared_flag", "parameters": {"callsign": "IBE3101"})", "4",
         "{\n    \"id\": 4,\n    \"success\": false\n}"},
        {"set_ground_status",
         R"("set_ground_status", "parameters": {"callsign": "IBE3101", "status": "PUSH"})", "5",
         "{\n    \"id\": 5,\n    \"success\": true\n}"},
        {"unrecognised action", R"("Assume", "parameters": {"callsign": "IBE3101"})", R"("x")",
         "{\n    \"action\": \"Assume\",\n    \"error\": \"Acci\xC3\xB3n no reconocida\",\n    "
         "\"id\": \"x\"\n}"},
        {"callsign a number", R"("assume", "parameters": {"callsign": 3101})", R"("y")",
         "{\n    \"action\": \"assume\",\n    \"error\": \"[json.exception.type_error.302] type "
         "must be string, but is number\",\n    \"id\": \"y\"\n}"},
    };

    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.name);
        Flight().trackedBy.clear();
        Flight().groundState.reset();
        const std::string id = c.id != nullptr ? std::string(R"(, "id": )") + c.id : "";
        Write(R"({"action": )" + c.body + id + "}");

        Poll();

        EXPECT_EQ(Response(), c.response);
        EXPECT_FALSE(PetitionLeft());
    }

    // A petition that is rejected gets no response, id or not.
    WriteFile(ExchangeFile(kResponse), kEarlier);
    Write(R"({"action": 7, "id": "z"})");
    Poll();
    EXPECT_EQ(Response(), kEarlier);
}

// A petition too deep, too large or not a file is no request: it is answered with the problem,
// as an error result without an action, and deleted; the next petition is performed.
TEST_F(PetitionFile, APetitionThatCannotBeARequestIsAnsweredWithWhyAndDeleted) {
    const std::string assume = kAssume;
    for (const ravelin::test::RefusedFile& c :
         ravelin::test::RefusedFiles(ravelin::kLargestPetition)) {
        SCOPED_TRACE(c.name);
        Flight().trackedBy.clear();
        c.make(ExchangeFile(kPetition));

        Poll();

        const nlohmann::json expected = {{"action", ""},
                                         {"error", ExchangeFile(kPetition) + ": " + c.problem}};
        EXPECT_EQ(Response(), expected.dump(4));
        EXPECT_FALSE(PetitionLeft());
        EXPECT_EQ(Flight().trackedBy, "");

        Write(kAssume);
        Poll();
        EXPECT_EQ(Response(), kAssumed);
    }
    // Exactly 64 KB is a petition.
    Flight().trackedBy.clear();
    Write(assume + std::string(ravelin::kLargestPetition - assume.size(), ' '));
    Poll();
    EXPECT_EQ(Response(), kAssumed);
}

TEST_F(PetitionFile, OnlyTheSecondOfTwoPetitionsIsInTheResponse) {
    Flight().trackedBy = "LEMD_TWR";
    Write(
        R"({"action": "handoff", "parameters": {"callsign": "IBE3101", "controller": "LECM_CTR"}})");
    Poll();
    EXPECT_FALSE(PetitionLeft());
    Write(R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})");
    Poll();
    EXPECT_EQ(Response(), "{\n    \"success\": false\n}");
    EXPECT_FALSE(PetitionLeft());
    EXPECT_EQ(Flight().handoffTo, "LECM_CTR");
}

TEST_F(PetitionFile, AResponseThatCannotBeOpenedLeavesTheEarlierOneAndThePetitionGoes) {
    FaultyFiles files;
    files.refuseWrite = ExchangeFile(kResponse);
    ravelin::test::ScopedFileSystem scoped(files);
    WriteFile(ExchangeFile(kResponse), kEarlier);
    Write(kAssume);

    Poll();

    EXPECT_EQ(Response(), kEarlier);
    EXPECT_FALSE(PetitionLeft());
    EXPECT_EQ(Flight().trackedBy, "LEMD_TWR");
}

// The strip application holds the petition open: the plug-in cannot delete it. It performs the
// petition once and only retries the deletion while the file holds those bytes.
TEST_F(PetitionFile, APetitionThatCannotBeDeletedIsPerformedOnce) {
    const std::string toggle =
        R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})";
    host.OpenDisplay("Ravelin Connector");
    FaultyFiles files;
    files.refuseRemove = ExchangeFile(kPetition);
    ravelin::test::ScopedFileSystem scoped(files);
    Write(toggle);

    Poll();
    EXPECT_TRUE(Flight().cleared);
    EXPECT_EQ(Response(), kCleared);
    WriteFile(ExchangeFile(kResponse), kEarlier);

    Poll();
    Poll();
    EXPECT_TRUE(Flight().cleared);
    EXPECT_EQ(Response(), kEarlier);
    EXPECT_EQ(files.refusedRemovals, 3);
    EXPECT_TRUE(PetitionLeft());

    files.refuseRemove.clear();
    Poll();
    EXPECT_FALSE(PetitionLeft());
    EXPECT_TRUE(Flight().cleared);
    EXPECT_EQ(Response(), kEarlier);

    // Once it is gone, the same text again is a new petition.
    Write(toggle);
    Poll();
    EXPECT_FALSE(Flight().cleared);
    EXPECT_EQ(Response(), kCleared);
}

TEST_F(PetitionFile, ANewPetitionOverAnUndeletedOneIsPerformed) {
    host.OpenDisplay("Ravelin Connector");
    FaultyFiles files;
    files.refuseRemove = ExchangeFile(kPetition);
    ravelin::test::ScopedFileSystem scoped(files);
    Write(R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})");
    Poll();

    Write(kAssume);
    Poll();

    EXPECT_EQ(Response(), kAssumed);
    EXPECT_EQ(Flight().trackedBy, "LEMD_TWR");
    EXPECT_TRUE(Flight().cleared);

    // The strip application deletes the file itself and writes the same petition again.
    files.refuseRemove.clear();
    ravelin::PlatformFiles().Remove(ExchangeFile(kPetition));
    Poll();
    Flight().trackedBy.clear();
    Write(kAssume);
    Poll();
    EXPECT_EQ(Flight().trackedBy, "LEMD_TWR");
}

// A deletion that fails because the file is already gone keeps nothing: the same text written
// afterwards is a new petition.
TEST_F(PetitionFile, APetitionGoneBeforeItsDeletionIsNotRemembered) {
    host.OpenDisplay("Ravelin Connector");
    FaultyFiles files;
    files.goneBeforeRemove = ExchangeFile(kPetition);
    ravelin::test::ScopedFileSystem scoped(files);
    const std::string toggle =
        R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})";

    Write(toggle);
    Poll();
    Write(toggle);
    Poll();

    EXPECT_FALSE(Flight().cleared);
    EXPECT_FALSE(PetitionLeft());
}

}  // namespace
