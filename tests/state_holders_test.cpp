// The plug-in's state-holders through what they offer, without a client: the flight plans file, the
// petition desk and the directory watch, on a temporary folder with a clock that the test sets.

#include "exchange/exchange_file.h"
#include "exchange/exchange_text.h"
#include "export/flight_plan_record.h"
#include "export/flight_plans_file.h"
#include "plugin/directory_watch.h"
#include "requests/petition_desk.h"
#include "support/files.h"
#include "support/stand_ins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using ravelin::FlightPlansFile;

// The platform's file operations, with the writes of one file refused while `refusing`.
class RefusingFiles : public ravelin::FileSystem {
public:
    explicit RefusingFiles(std::string path) : m_path(std::move(path)) {}
    std::optional<std::string> ReadText(const std::string& path, std::size_t largest) override {
        return ravelin::PlatformFiles().ReadText(path, largest);
    }
    // Counts the attempt before refusing it, so `writes` includes the writes that failed.
    bool WriteText(const std::string& path, const std::string& text) override {
        if (path == m_path) ++writes;
        if (path == m_path && refusing) return false;
        return ravelin::PlatformFiles().WriteText(path, text);
    }
    // A refused deletion leaves the file in place, as when another program holds it open. Reading
    // stays possible throughout.
    bool Remove(const std::string& path) override {
        if (path == m_path && refusing) return false;
        return ravelin::PlatformFiles().Remove(path);
    }
    bool refusing = false;
    int writes = 0;

private:
    // Compared as plain text, so it has to be spelt exactly as the code under test spells it.
    std::string m_path;
};

// A flight's record, its version in the squawk.
ravelin::FlightPlanFields Record(const std::string& callsign, int version) {
    ravelin::FlightPlanFields fields;
    fields.callsign = callsign;
    fields.squawk = std::to_string(version);
    return fields;
}

class FlightPlansFileState : public ::testing::Test {
protected:
    // The client's flights: callsign and version, in the client's order.
    std::vector<std::pair<std::string, int>> flights{{"IBE1", 0}, {"IBE2", 0}, {"IBE3", 0}};
    // Counts how often the whole set was asked for, which tells a rebuild from a write of the
    // records already kept.
    int wholeSets = 0;
    int recordsMade = 0;

    FlightPlansFile::WholeSet WholeSet() {
        return [this](ravelin::FlightPlansText& plans) {
            ++wholeSets;
            for (const auto& [callsign, version] : flights)
                plans.AppendRecord(Record(callsign, version));
        };
    }
    // An update of the client's flight: its version moves on.
    void Update(const std::string& callsign) {
        int version = 0;
        for (auto& flight : flights)
            if (flight.first == callsign) version = ++flight.second;
        const ravelin::FlightPlanFields record = Record(callsign, version);
        file.Update(
            callsign, true,
            [this, record] {
                ++recordsMade;
                std::string text;
                ravelin::AppendFlightPlanRecordText(text, record);
                return text;
            },
            WholeSet());
    }
    // The file's records as "callsign:version".
    std::vector<std::string> OnDisk() const {
        std::vector<std::string> records;
        const std::optional<std::string> text = ravelin::test::ReadFile(dir.File("plans.json"));
        if (!text) return {"missing"};
        for (const json& r : json::parse(*text))
            records.push_back(r["callsign"].get<std::string>() + ":" + r["sqk"].get<std::string>());
        return records;
    }
    void AdvanceMs(long long ms) { now += ms * ravelin::kTicksPerMillisecond; }

    ravelin::test::TempDir dir;
    ravelin::TimePoint now = 133'000'000'000'000'000;
    ravelin::test::ScopedWallClock clock{[this] { return now; }};
    FlightPlansFile file{dir.File("plans.json")};
    using Disk = std::vector<std::string>;
};

TEST_F(FlightPlansFileState, AChangeWithinTheWindowWaitsForTheFlushAndOneAfterItIsWrittenAtOnce) {
    file.Rewrite(WholeSet());
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:0", "IBE2:0", "IBE3:0"}));
    AdvanceMs(50);
    Update("IBE1");
    EXPECT_TRUE(file.Pending());
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:0", "IBE2:0", "IBE3:0"}));
    file.Remove("IBE2", WholeSet());
    file.Flush(WholeSet());
    EXPECT_FALSE(file.Pending());
    EXPECT_EQ(OnDisk(), (Disk{"IBE3:0", "IBE1:1"}));

    AdvanceMs(100);
    Update("IBE3");
    EXPECT_FALSE(file.Pending());
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:1", "IBE3:1"}));
    EXPECT_EQ(recordsMade, 2);
    EXPECT_EQ(wholeSets, 1);
}

TEST_F(FlightPlansFileState, AFailedWriteIsOwedWholeToTheFlushAndNoChangeWritesBeforeIt) {
    RefusingFiles files(dir.File("plans.json"));
    ravelin::test::ScopedFileSystem scoped(files);
    file.Rewrite(WholeSet());
    AdvanceMs(500);
    files.refusing = true;
    Update("IBE1");
    EXPECT_EQ(files.writes, 2);
    EXPECT_TRUE(file.Pending());
    files.refusing = false;
    AdvanceMs(500);
    Update("IBE2");
    file.Remove("IBE3", WholeSet());
    EXPECT_EQ(files.writes, 2);
    file.Flush(WholeSet());
    EXPECT_EQ(files.writes, 3);
    EXPECT_FALSE(file.Pending());
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:1", "IBE2:1"}));
}

// A file that does not open is not this plug-in's: no record is made on it, and the whole set is
// written in its place; refused, it is owed to the next flush.
TEST_F(FlightPlansFileState, AChangeOnAFileThatDoesNotOpenWritesTheWholeSetInItsPlace) {
    RefusingFiles files(dir.File("plans.json"));
    ravelin::test::ScopedFileSystem scoped(files);
    file.Rewrite(WholeSet());
    AdvanceMs(500);
    ravelin::PlatformFiles().Remove(dir.File("plans.json"));
    files.refusing = true;  // as in a directory that has gone
    Update("IBE1");
    EXPECT_EQ(files.writes, 2);
    EXPECT_EQ(wholeSets, 2);
    EXPECT_EQ(recordsMade, 0);
    files.refusing = false;
    Update("IBE2");  // owed: waits for the flush
    EXPECT_EQ(files.writes, 2);
    EXPECT_EQ(OnDisk(), (Disk{"missing"}));
    file.Flush(WholeSet());
    EXPECT_EQ(files.writes, 3);
    EXPECT_EQ(OnDisk(), (Disk{"IBE3:0", "IBE1:1", "IBE2:1"}));
}

// The client may still list a flight while its disconnection is reported: the whole set that
// replaces another program's file is without it.
TEST_F(FlightPlansFileState, TheWholeSetOfADisconnectionIsWithoutTheFlight) {
    file.Rewrite(WholeSet());
    ravelin::test::WriteFile(dir.File("plans.json"), "[]");
    AdvanceMs(500);
    file.Remove("IBE2", WholeSet());
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:0", "IBE3:0"}));
    EXPECT_FALSE(file.Pending());
}

TEST_F(FlightPlansFileState, AnActionsOwnChangesAreWrittenAtOnceWithinTheWindow) {
    file.Rewrite(WholeSet());
    Update("IBE2");  // within the window: waits
    // Writes what was waiting first, so that IBE2:1 is on the disk before the action begins.
    file.WriteEffectsAtOnce(std::string(" IBE3"), WholeSet());
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:0", "IBE3:0", "IBE2:1"}));
    // Blanks are the caller's to trim: " IBE3" names no flight.
    Update("IBE3");
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:0", "IBE2:1", "IBE3:1"}));
    // The clock has not moved, and the change after the one that went out at once waits again.
    Update("IBE1");
    EXPECT_TRUE(file.Pending());

    file.WriteEffectsAtOnce(std::string("IBE3"), WholeSet());
    Update("IBE3");
    Update("IBE3");  // an action may make more than one change
    // IBE1 went out with the call above, then IBE3 moved from version 1 to 3 in two writes, each
    // at once.
    EXPECT_EQ(OnDisk(), (Disk{"IBE2:1", "IBE1:1", "IBE3:3"}));
    // Another flight's change gets no such treatment and waits for the window.
    Update("IBE2");
    EXPECT_TRUE(file.Pending());
    AdvanceMs(100);
    Update("IBE3");  // after the window: written with what waited
    EXPECT_FALSE(file.Pending());
    Update("IBE3");  // the action's window is over too
    EXPECT_TRUE(file.Pending());
}

TEST_F(FlightPlansFileState, WithdrawDeletesTheFileAndDropsWhatWaits) {
    file.Rewrite(WholeSet());
    Update("IBE1");
    file.Withdraw();
    EXPECT_FALSE(file.Pending());
    file.Flush(WholeSet());
    EXPECT_EQ(OnDisk(), (Disk{"missing"}));
    // Nothing kept: the next change writes the whole set, as a full rewrite and the change would.
    Update("IBE2");
    EXPECT_FALSE(file.Pending());
    EXPECT_EQ(OnDisk(), (Disk{"IBE1:1", "IBE3:0", "IBE2:1"}));
}

TEST(PetitionDesk, APetitionWhoseFileStaysIsPerformedOnceAndANewTextAgain) {
    ravelin::test::TempDir dir;
    const std::string path = dir.File("petition.json");
    RefusingFiles files(path);
    ravelin::test::ScopedFileSystem scoped(files);
    ravelin::PetitionDesk desk(path);
    std::vector<std::string> performed;
    const auto perform = [&](const ravelin::Petition& p) {
        performed.push_back(p.action + " " + p.parameters.dump());
        return json{{"success", true}};
    };

    ravelin::test::WriteFile(path, R"({"action":"assume","parameters":{"callsign":"IBE1"}})");
    files.refusing = true;  // held open by the strip application
    EXPECT_EQ(desk.Poll(perform), std::nullopt);
    EXPECT_EQ(desk.Poll(perform), std::nullopt);
    EXPECT_EQ(performed, (std::vector<std::string>{R"(assume {"callsign":"IBE1"})"}));
    EXPECT_EQ(ravelin::test::FromDisk(ravelin::test::ReadFile(path + ".response")),
              "{\n    \"success\": true\n}");

    files.refusing = false;
    EXPECT_EQ(desk.Poll(perform), std::nullopt);
    EXPECT_FALSE(ravelin::test::FileExists(path));
    EXPECT_EQ(performed.size(), 1u);
    // The same bytes once the file has gone are a new petition.
    ravelin::test::WriteFile(path, R"({"action":"assume","parameters":{"callsign":"IBE1"}})");
    desk.Poll(perform);
    EXPECT_EQ(performed.size(), 2u);
    EXPECT_FALSE(ravelin::test::FileExists(path));
}

// A refused petition that went is no reason to keep quiet about the next one: each is answered,
// and only a refusal whose cause stays in the place is held back.
TEST(PetitionDesk, EachRefusedPetitionThatGoesIsAnsweredAndAOneThatStaysOnce) {
    ravelin::test::TempDir dir;
    const std::string path = dir.File("petition.json");
    RefusingFiles files(path);
    ravelin::test::ScopedFileSystem scoped(files);
    ravelin::PetitionDesk desk(path);
    const auto perform = [](const ravelin::Petition&) { return json{{"success", true}}; };
    const std::string deep = std::string(70, '[') + std::string(70, ']');
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ravelin::test::WriteFile(path, deep);
        EXPECT_NE(desk.Poll(perform), std::nullopt);
        EXPECT_FALSE(ravelin::test::FileExists(path));
        ASSERT_TRUE(ravelin::test::FileExists(path + ".response"));
        std::filesystem::remove(path + ".response");
    }
    ravelin::test::WriteFile(path, deep);
    files.refusing = true;  // it cannot be removed: said and answered once
    EXPECT_NE(desk.Poll(perform), std::nullopt);
    std::filesystem::remove(path + ".response");
    EXPECT_EQ(desk.Poll(perform), std::nullopt);
    EXPECT_FALSE(ravelin::test::FileExists(path + ".response"));
}

TEST(DirectoryWatch, TellsOnceOfEachChangeAndAPublishedFileOwesAWriteUntilOneGoesThrough) {
    ravelin::test::TempDir dir;
    const std::string exchange = dir.File("exchange");
    ravelin::DirectoryWatch watch(exchange);
    std::optional<ravelin::DirectoryWatch::Notice> notice = watch.Check();
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->problem);
    EXPECT_NE(notice->text.find(exchange + ": cannot be used as the exchange directory: "),
              std::string::npos);
    EXPECT_FALSE(watch.Check());

    ravelin::ExchangeFile controller(exchange + ravelin::kPathSeparator + "controller.json");
    EXPECT_FALSE(controller.WriteOwed());
    EXPECT_FALSE(controller.WriteText("{}"));
    EXPECT_FALSE(controller.WriteText("{}"));
    EXPECT_TRUE(controller.WriteOwed());
    controller.Withdraw();
    EXPECT_FALSE(controller.WriteOwed());
    EXPECT_FALSE(controller.Write(nlohmann::json::object()));
    EXPECT_TRUE(controller.WriteOwed());

    std::filesystem::create_directory(exchange);
    notice = watch.Check();
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->problem);
    EXPECT_EQ(notice->text,
              exchange + ": the exchange directory can be used again; the files are published");
    EXPECT_FALSE(watch.Check());
    EXPECT_TRUE(controller.WriteText("{}"));
    EXPECT_FALSE(controller.WriteOwed());
}

}  // namespace
