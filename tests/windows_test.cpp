// What only Windows has: CR LF on disk, backslash paths, and files that other processes hold open
// with or without sharing.

#include "support/test_world.h"

#include <gmock/gmock.h>

#include <windows.h>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A file held open as another program would hold it.
class HeldFile {
public:
    // OPEN_ALWAYS creates a missing file, so a successful open does not show that the plug-in had
    // written it. A refused open leaves INVALID_HANDLE_VALUE, which is why the tests assert Held()
    // first.
    HeldFile(const std::string& path, DWORD access, DWORD share)
        : m_handle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~HeldFile() { Release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool Held() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Resetting the handle makes a second call do nothing, so a test can release early and the
    // destructor does not close the handle twice.
    void Release() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_handle;
};

const DWORD kFullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Windows : public ravelin::test::PluginTest {
protected:
    void SetUpWorld() {
        host.AddController("LEMD_TWR").positionId = "TWR";
        host.AddController("LEMD_APP").positionId = "APP";
        host.SetMe("LEMD_TWR");
        ravelin::sim::Flight& f = host.AddFlight("IBE3101");
        f.origin = "LEMD";
        f.destination = "LEBL";
    }
    // Reads the bytes without FromDisk, which would fold the CR LF that these tests look for. A
    // file that is missing or cannot be opened gives "".
    std::string Raw(const char* name) {
        return ravelin::test::ReadFile(ExchangeFile(name)).value_or("");
    }
    // Each comparison adds 0 or 1. Unlike Errors(), this counts the sender "Error" under any
    // handler.
    size_t ErrorsShown() const {
        size_t n = 0;
        for (const auto& m : host.messages) n += m.sender == "Error";
        return n;
    }
};

TEST_F(Windows, EveryLineBreakReachesTheDiskAsCrLf) {
    SetUpWorld();
    Load();
    // The petition is there so that its response file, the last name in the loop below, gets
    // written too.
    ravelin::test::WriteFile(ExchangeFile("petition_rvln.json"),
                             R"({"action": "assume", "parameters": {"callsign": "IBE3101"}})");
    host.Timer();
    for (const char* name : {"flight_plans_rvln.json", "controller_rvln.json",
                             "controllers_list.json", "petition_rvln.json.response"}) {
        SCOPED_TRACE(name);
        const std::string text = Raw(name);
        // Fatal on purpose: past this point the text is not empty, which text.back() below relies
        // on.
        ASSERT_THAT(text, HasSubstr("\r\n"));
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\n') {
                EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "at byte " << i;
            }
        }
        EXPECT_NE(text.back(), '\n');  // no line break after the last bracket
    }
}

TEST_F(Windows, PathsUseBackslashesAndATrailingOneGivesTwoInARow) {
    // Set before Load() and over the fixture's own TEMP, which comes back when this scope ends.
    ravelin::test::ScopedEnv trailing("TEMP", dir.Path() + "\\");
    Load();
    // The escaped "\\\\" is two characters: the backslash that ends TEMP and the separator joined
    // after it.
    EXPECT_EQ(Plugin().FlightPlansFilePath(), dir.Path() + "\\\\flight_plans_rvln.json");
    EXPECT_EQ(Plugin().PetitionFilePath(), dir.Path() + "\\\\petition_rvln.json");
    // Windows takes the doubled separator as one: the files are written where they belong.
    EXPECT_TRUE(ravelin::test::FileExists(dir.File("controllers_list.json")));
}

TEST_F(Windows, WritesLandWhileAReaderSharesTheFile) {
    SetUpWorld();
    Load();
    // Windows also checks a new open's share mode against the access already held, so this
    // holder's write access matters as well as its full sharing.
    HeldFile reader(ExchangeFile("flight_plans_rvln.json"), GENERIC_READ | GENERIC_WRITE,
                    kFullSharing);
    ASSERT_TRUE(reader.Held());
    // The clock moves only when the test moves it, so exactly 1,000 ms pass for the plug-in here.
    AdvanceMs(1000);
    host.FlightPlanDisconnect("IBE3101");
    // The only flight is gone, and the exact match shows that nothing of the longer earlier text
    // remains.
    EXPECT_EQ(Raw("flight_plans_rvln.json"), "[]");
}

TEST_F(Windows, AWriteRefusedByAnUnsharedHolderIsSkippedAndTheNextOneLands) {
    SetUpWorld();
    // A second flight stays after the disconnection, to be changed once the file is released.
    host.AddFlight("AEA1071").origin = "LEMD";
    Load();
    const std::string before = Raw("flight_plans_rvln.json");
    {
        // A share mode of 0 refuses readers too, so Raw() would give "" inside this block; the
        // comparison waits until the holder is closed.
        HeldFile holder(ExchangeFile("flight_plans_rvln.json"), GENERIC_READ, 0);
        ASSERT_TRUE(holder.Held());
        AdvanceMs(1000);
        host.FlightPlanDisconnect("IBE3101");
    }
    EXPECT_EQ(Raw("flight_plans_rvln.json"), before);
    EXPECT_EQ(ErrorsShown(), 0u);  // skipped without a report, as for any file that does not open

    // Released: the next timer call writes the file whole, with what changed meanwhile; no event
    // writes it before that.
    host.FindFlight("AEA1071")->squawk = "7001";
    host.FlightPlanDataUpdate("AEA1071");
    EXPECT_EQ(Raw("flight_plans_rvln.json"), before);
    AdvanceMs(1000);
    host.Timer();
    const std::string after = Raw("flight_plans_rvln.json");
    EXPECT_THAT(after, HasSubstr("7001"));
    // The removal whose write was refused must show up in the later write along with the new
    // squawk.
    EXPECT_THAT(after, Not(HasSubstr("IBE3101")));
    EXPECT_EQ(ErrorsShown(), 0u);
}

TEST_F(Windows, AHeldPetitionIsPerformedOnceAndDeletedWhenReleased) {
    SetUpWorld();
    Load();
    ASSERT_TRUE(host.OpenDisplay("Ravelin Connector"));
    const std::string petition = ExchangeFile("petition_rvln.json");
    ravelin::test::WriteFile(
        petition, R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})");
    // Reading and writing stay possible for others, but without FILE_SHARE_DELETE the file cannot
    // be deleted while this handle is open.
    HeldFile strip(petition, GENERIC_READ,
                   FILE_SHARE_READ | FILE_SHARE_WRITE);  // no delete sharing
    ASSERT_TRUE(strip.Held());

    Plugin().ProcessPetitionFile();
    EXPECT_TRUE(host.FindFlight("IBE3101")->cleared);
    EXPECT_TRUE(ravelin::test::FileExists(petition));
    // The action toggles the flag, so the number of polls matters: performed every time, three
    // would take it from true to false, true and false, while two would end on true and hide the
    // repeats.
    for (int poll = 0; poll < 3; ++poll) Plugin().ProcessPetitionFile();
    EXPECT_TRUE(host.FindFlight("IBE3101")->cleared)
        << "performed again: the flag was toggled back";
    EXPECT_TRUE(ravelin::test::FileExists(petition));

    strip.Release();
    // This poll finds the petition still there and may only delete it: performing it again would
    // clear the flag checked below.
    Plugin().ProcessPetitionFile();
    EXPECT_FALSE(ravelin::test::FileExists(petition));
    EXPECT_TRUE(host.FindFlight("IBE3101")->cleared);
}

}  // namespace
