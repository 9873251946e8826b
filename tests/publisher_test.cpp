// One publisher per exchange directory, and the controller's dot-commands: the lock file, the
// role it gives, a plug-in that finds the lock taken, and `.ravelin` in the message window.

#include "dot_commands.h"
#include "exchange/exchange_paths.h"
#include "exchange/publisher_lock.h"
#include "support/test_world.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

using ravelin::PublisherLock;
using ravelin::PublisherRole;
using ravelin::test::FileExists;
using ravelin::test::PluginTest;
using ravelin::test::WriteFile;
using ::testing::Contains;
using ::testing::HasSubstr;

// Checks who may write an exchange directory, from the bare lock up to the whole plug-in in a
// simulated host. Two PublisherLock objects on one path compete within one process; PublisherRole
// sits on such a lock, and its Look returns a change only when there is something new;
// AnswerCommand gets a line and a function that supplies the status. The SecondInstance tests load
// the plug-in beside a rival lock in the same directory. Order counts there: the rival takes its
// lock before Load for a quiet start, and the plug-in finds a freed lock at a timer call.
TEST(PublisherLockTest, OnlyOneHolderAtATimeAndTheNextTakesItOnceItGoes) {
    ravelin::test::TempDir dir;
    const std::string path = dir.File(ravelin::kLockFileName);
    PublisherLock first(path);
    PublisherLock second(path);
    EXPECT_EQ(first.TryTake(), PublisherLock::State::kHeld);
    // Asking again while holding answers kHeld, so a caller that asks repeatedly need not remember
    // that it already has the lock.
    EXPECT_EQ(first.TryTake(), PublisherLock::State::kHeld);
    // Both objects live in one process, so the lock has to keep out a second object there and not
    // only a second process. SecondInstance depends on this to play another client.
    EXPECT_EQ(second.TryTake(), PublisherLock::State::kTaken);
    EXPECT_FALSE(second.Held());
    first.Release();
    // A refusal is not final: the same object that got kTaken may ask again and win once the
    // holder has released.
    EXPECT_EQ(second.TryTake(), PublisherLock::State::kHeld);
    // A moved lock is still held, by its new owner only.
    PublisherLock moved = std::move(second);
    EXPECT_TRUE(moved.Held());
    // The answer is kTaken, so the move carried the lock over without letting it go on the way.
    EXPECT_EQ(first.TryTake(), PublisherLock::State::kTaken);
    { PublisherLock gone = std::move(moved); }
    // Nobody called Release here. The lock came free because `gone` was destroyed at the end of
    // its block, so destruction alone must give it up.
    EXPECT_EQ(first.TryTake(), PublisherLock::State::kHeld);
#if !defined(_WIN32)
    EXPECT_TRUE(FileExists(path));  // a named semaphore on Windows
#endif
}

#if !defined(_WIN32)
TEST(PublisherLockTest, ALinkOrADirectoryInItsPlaceIsRefusedAndLeftAlone) {
    ravelin::test::TempDir dir;
    const std::string path = dir.File(ravelin::kLockFileName);
    WriteFile(dir.File("elsewhere"), "keep");
    // The link points to a file that exists, so a plain open would follow it and succeed. The
    // refusal has to come from noticing the link itself, and the text "keep" shows that nothing
    // was written through it.
    std::filesystem::create_symlink(dir.File("elsewhere"), path);
    PublisherLock lock(path);
    EXPECT_EQ(lock.TryTake(), PublisherLock::State::kFailed);
    EXPECT_THAT(lock.Problem(), HasSubstr("ravelin_rvln.lock: cannot be opened: a link"));
    EXPECT_EQ(ravelin::test::ReadFile(dir.File("elsewhere")), "keep");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    // Again kFailed and not kTaken: a lock that cannot be used is kept apart from one that
    // somebody else holds.
    EXPECT_EQ(lock.TryTake(), PublisherLock::State::kFailed);
    EXPECT_FALSE(lock.Held());
}
#endif

TEST(PublisherRoleTest, TakesOverOnlyWhileConnectedAndNotInAReplay) {
    ravelin::test::TempDir dir;
    PublisherLock other(dir.File(ravelin::kLockFileName));
    ASSERT_EQ(other.TryTake(), PublisherLock::State::kHeld);
    PublisherRole role(dir.Path());

    // The first argument says whether the client is connected, the second whether it plays a
    // replay. An empty result means that nothing changed since the last Look, which keeps the
    // notice from being repeated at every call.
    auto change = role.Look(true, false);
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->publishes);
    EXPECT_THAT(change->notice, HasSubstr("another Ravelin publishes in this exchange directory"));
    EXPECT_FALSE(role.Look(true, false)) << "said once";
    EXPECT_EQ(role.Why(), PublisherRole::Quiet::kAnotherPublishes);

    // Nothing tells the role that the lock is free; it learns this from its own attempt at the
    // next Look.
    other.Release();
    change = role.Look(true, false);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->publishes);
    EXPECT_THAT(change->notice, HasSubstr("Ravelin publishes in this exchange directory now"));
    EXPECT_TRUE(role.Publishes());
    EXPECT_FALSE(role.Look(true, false));

    // A replay lets it go, and never takes it.
    change = role.Look(true, true);
    ASSERT_TRUE(change);
    EXPECT_FALSE(role.Publishes());
    EXPECT_THAT(change->notice, HasSubstr("replay"));
    // The other lock can be taken only because the Look above released it, not merely stopped
    // publishing.
    EXPECT_EQ(other.TryTake(), PublisherLock::State::kHeld);
    other.Release();
    // The lock is free at this point, so it is the replay argument alone that keeps the role
    // quiet.
    EXPECT_FALSE(role.Look(true, true));
    EXPECT_FALSE(role.Publishes());
    // Logged off: nor then.
    EXPECT_TRUE(role.Look(false, false));
    // Publishing was off before and stays off, yet Look reported a change: going from replay to
    // not connected gives a new reason, and that counts as one.
    EXPECT_FALSE(role.Publishes());
    EXPECT_EQ(role.Describe(), "stays quiet: the client is not connected");
    change = role.Look(true, false);
    ASSERT_TRUE(change);
    // The earlier takeover carried a notice because it ended a spell of kAnotherPublishes. This
    // one follows a logoff with the lock free, so it publishes without a message.
    EXPECT_TRUE(change->publishes);
    EXPECT_EQ(change->notice, "") << "taking a free lock is no news";
}

TEST(DotCommands, OnlyRavelinsCommandsAreTakenAndEachAnswers) {
    ravelin::RavelinStatus status;
    status.version = "1.0";
    status.airport = "LEMD";
    status.callsign = "LEMD_TWR";
    status.directory = "/x";
    status.publishes = true;
    status.role = "publishes in this exchange directory";
    // Times are in ticks. With now at 100 s and the petition at 90 s, the status line must say "10
    // s ago".
    status.now = 100 * ravelin::kTicksPerSecond;
    status.lastPetition =
        ravelin::PetitionNote{"assume", "success true", 90 * ravelin::kTicksPerSecond};
    // The 3 is the age in seconds and the 1 the number of records, as "1 record, written 3 s ago"
    // below shows. The absent file has neither, so both are nullopt.
    status.files.push_back({"controller_rvln.json", true, 3, 1, ""});
    status.files.push_back({"flight_plans_rvln.json", false, std::nullopt, std::nullopt, ""});
    int asked = 0;
    // Captures by reference, so that a later change to `status` is seen by the next call; the
    // quiet case at the end relies on it.
    auto give = [&] {
        ++asked;
        return status;
    };
    using ravelin::CommandAction;
    struct Case {
        const char* line;
        bool taken;
        CommandAction action;
        const char* firstLine;  // "" for none
    };
    // The first four must be left for others: ".ravelinx" shows that the prefix has to end as a
    // word, "ravelin status" that the dot is needed. The taken ones show that case and extra
    // blanks do not matter, and that a surplus word, as in "status now", makes the command
    // unknown.
    const Case cases[] = {
        {".ccams status", false, CommandAction::kNone, ""},
        {".ravelinx", false, CommandAction::kNone, ""},
        {"ravelin status", false, CommandAction::kNone, ""},
        {"", false, CommandAction::kNone, ""},
        {".ravelin", true, CommandAction::kNone, ".ravelin help: these lines"},
        {"  .RAVELIN   Help ", true, CommandAction::kNone, ".ravelin help: these lines"},
        {".ravelin status", true, CommandAction::kNone,
         "Ravelin 1.0; airport LEMD, own callsign LEMD_TWR"},
        {".Ravelin DEBUG Off", true, CommandAction::kDebugOff,
         "DEBUG messages off, kept for the next sessions"},
        {".ravelin debug on", true, CommandAction::kDebugOn,
         "DEBUG messages on, kept for the next sessions"},
        {".ravelin debug", true, CommandAction::kNone, "usage: .ravelin debug on|off"},
        {".ravelin publish", true, CommandAction::kPublish,
         "the controller file, the controllers list and the flight plans file written whole"},
        {".ravelin frobnicate", true, CommandAction::kNone,
         "\".ravelin frobnicate\" is no Ravelin command; .ravelin help lists them"},
        {".ravelin status now", true, CommandAction::kNone,
         "\".ravelin status now\" is no Ravelin command; .ravelin help lists them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ravelin::CommandReply reply = ravelin::AnswerCommand(c.line, give);
        EXPECT_EQ(reply.taken, c.taken);
        EXPECT_EQ(reply.action, c.action);
        // The lines that are not taken must also produce no text, or Ravelin would answer in the
        // place of the plug-in they are meant for.
        if (*c.firstLine == '\0') {
            EXPECT_TRUE(reply.lines.empty());
        } else {
            ASSERT_FALSE(reply.lines.empty());
            EXPECT_EQ(reply.lines.front(), c.firstLine);
        }
        if (c.taken && std::string(c.line).find("help") != std::string::npos) {
            EXPECT_EQ(reply.lines.size(), 4u);
        }
    }
    const ravelin::CommandReply shown = ravelin::AnswerCommand(".ravelin status", give);
    EXPECT_THAT(shown.lines, Contains("controller_rvln.json: 1 record, written 3 s ago"));
    EXPECT_THAT(shown.lines, Contains("flight_plans_rvln.json: absent"));
    EXPECT_THAT(shown.lines, Contains("last petition: assume, success true, 10 s ago"));
    EXPECT_THAT(shown.lines, Contains("failures in the last hour: none"));

    // A long or unprintable command comes back cut short and printable.
    const ravelin::CommandReply hint =
        ravelin::AnswerCommand(".ravelin \x01" + std::string(500, 'x'), give);
    ASSERT_EQ(hint.lines.size(), 1u);
    // The input has over 500 characters. The reply quotes it, so it must shorten the quote and
    // replace or drop the control character before the text reaches the message window.
    EXPECT_LT(hint.lines.front().size(), 100u);
    EXPECT_EQ(hint.lines.front().find('\x01'), std::string::npos);

    // A quiet instance writes nothing on `publish`.
    status.publishes = false;
    status.role = "stays quiet: another Ravelin publishes in this exchange directory";
    const ravelin::CommandReply quiet = ravelin::AnswerCommand(".ravelin publish", give);
    // The action is what the caller carries out, so kNone is what prevents the writing; the text
    // only explains it.
    EXPECT_EQ(quiet.action, CommandAction::kNone);
    EXPECT_THAT(quiet.lines.front(), HasSubstr("nothing written: this instance stays quiet"));
}

// Gives each test a host with one departure from the own airport and a rival lock on the plug-in's
// own directory. Constructing `other` takes nothing: a test that never calls TryTake on it leaves
// the directory to the plug-in.
class SecondInstance : public PluginTest {
protected:
    SecondInstance() {
        host.SetMe("LEMD_TWR");
        ravelin::sim::Flight& f = host.AddFlight("IBE3101");
        f.origin = "LEMD";
        f.destination = "LEBL";
    }
    // Moves the test clock before the call, so the plug-in sees consecutive timer calls one second
    // apart.
    void Timer() {
        AdvanceMs(1000);
        host.Timer();
    }
    // Counts lines, not occurrences: the comparison adds 1 or 0 for each line, so a line that
    // holds the text twice still counts once.
    size_t Said(const std::string& part) const {
        size_t n = 0;
        for (const auto& line : MessageLines()) n += line.find(part) != std::string::npos;
        return n;
    }
    // The other instance: the lock taken in this process, as another client's would be.
    PublisherLock other{ExchangeFile(ravelin::kLockFileName)};
    const std::vector<std::string> published{"flight_plans_rvln.json", "controller_rvln.json",
                                             "controllers_list.json"};
};

TEST_F(SecondInstance, StaysQuietWhileAnotherPublishesThenTakesOverWithEveryFileWhole) {
    ASSERT_EQ(other.TryTake(), PublisherLock::State::kHeld);
    // The content names LEBL_TWR, which this host never uses, so an overwrite by the plug-in would
    // show at once.
    WriteFile(ExchangeFile("controller_rvln.json"),
              "{\"callsign\": \"LEBL_TWR\", \"id\": \"TWR\"}");
    Load();
    // With the display open the petition could be carried out, so only the quiet role can be what
    // holds it back below.
    host.OpenDisplay("Ravelin Connector");
    const std::string petition =
        R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})";
    WriteFile(ExchangeFile("petition_rvln.json"), petition);
    // These callbacks and timer calls give the plug-in its usual occasions to write, so the
    // missing files are due to the role and not to a lack of events.
    host.FlightPlanDataUpdate("IBE3101");
    host.ControllerPositionUpdate("LEMD_TWR");
    Timer();
    Timer();

    // The other's file stands, nothing else is written, and the petition waits for the publisher.
    EXPECT_EQ(ravelin::test::ReadFile(ExchangeFile("controller_rvln.json")),
              "{\"callsign\": \"LEBL_TWR\", \"id\": \"TWR\"}");
    EXPECT_FALSE(FileExists(ExchangeFile("flight_plans_rvln.json")));
    EXPECT_FALSE(FileExists(ExchangeFile("controllers_list.json")));
    EXPECT_EQ(ravelin::test::ReadFile(ExchangeFile("petition_rvln.json")), petition);
    EXPECT_FALSE(host.FindFlight("IBE3101")->cleared);
    EXPECT_EQ(Said("another Ravelin publishes in this exchange directory; this one stays quiet"),
              1u);
    EXPECT_EQ(Said("[DEBUG]"), 0u);
    EXPECT_FALSE(Plugin().Publishes());

    // The notice counted above shares its words with the status line, so the window is emptied to
    // count the answer alone.
    host.messages.clear();
    EXPECT_TRUE(host.Command(".ravelin status"));
    EXPECT_EQ(
        Said("this instance stays quiet: another Ravelin publishes in this exchange directory"),
        1u);
    EXPECT_TRUE(host.Command(".ravelin publish"));
    EXPECT_FALSE(FileExists(ExchangeFile("flight_plans_rvln.json")));

    // The other goes: the next timer call takes over, writes every file whole, then answers.
    other.Release();
    Timer();
    EXPECT_TRUE(Plugin().Publishes());
    EXPECT_EQ(Said("Ravelin publishes in this exchange directory now"), 1u);
    for (const auto& name : published) EXPECT_TRUE(FileExists(ExchangeFile(name))) << name;
    EXPECT_THAT(*ReadExchange("controller_rvln.json"), HasSubstr("LEMD_TWR"));
    EXPECT_THAT(*ReadExchange("flight_plans_rvln.json"), HasSubstr("IBE3101"));
    Timer();
    EXPECT_FALSE(FileExists(ExchangeFile("petition_rvln.json")));
    // The action toggles the flag: a petition answered twice, for instance once by each timer
    // call, would leave it false again.
    EXPECT_TRUE(host.FindFlight("IBE3101")->cleared) << "toggled once";
    EXPECT_EQ(other.TryTake(), PublisherLock::State::kTaken);

    // Unloaded, it withdraws its files and lets the lock go.
    Unload();
    for (const auto& name : published) EXPECT_FALSE(FileExists(ExchangeFile(name))) << name;
    EXPECT_EQ(other.TryTake(), PublisherLock::State::kHeld);
}

TEST_F(SecondInstance, AQuietInstanceUnloadedLeavesThePublishersFilesAlone) {
    ASSERT_EQ(other.TryTake(), PublisherLock::State::kHeld);
    for (const auto& name : published) WriteFile(ExchangeFile(name), "[]");
    Load();
    // Unloading a publisher removes these files. Here the lock was never won, so the same step
    // must leave them in place.
    Unload();
    for (const auto& name : published) EXPECT_TRUE(FileExists(ExchangeFile(name))) << name;
}

TEST_F(SecondInstance, AReplayPublishesNothingAndTheOwnLogoffHandsTheDirectoryOn) {
    host.client.connectionType = EuroScopePlugIn::CONNECTION_TYPE_PLAYBACK;
    Load();
    Timer();
    for (const auto& name : published) EXPECT_FALSE(FileExists(ExchangeFile(name))) << name;
    EXPECT_EQ(Said("the client plays a replay"), 1u);
    EXPECT_EQ(other.TryTake(), PublisherLock::State::kHeld) << "a replay holds no lock";
    // Frees the directory for the second load, which would otherwise find the lock taken and stay
    // quiet.
    other.Release();
    Unload();

    host.client.connectionType = EuroScopePlugIn::CONNECTION_TYPE_DIRECT;
    Load();
    // No timer call has run since Load, so loading by itself takes a free lock.
    EXPECT_TRUE(Plugin().Publishes());
    EXPECT_EQ(other.TryTake(), PublisherLock::State::kTaken);
    host.Logoff();
    Timer();
    EXPECT_FALSE(Plugin().Publishes());
    for (const auto& name : published) EXPECT_FALSE(FileExists(ExchangeFile(name))) << name;
    // This check also sets the scene for what follows: the rival now keeps the lock while the
    // client logs on again.
    EXPECT_EQ(other.TryTake(), PublisherLock::State::kHeld) << "the logoff let the lock go";
    // Logged on again while the other publishes: it stays quiet.
    host.Logon();
    Timer();
    EXPECT_FALSE(Plugin().Publishes());
    EXPECT_FALSE(FileExists(ExchangeFile("controller_rvln.json")));
}

// These tests never take `other`, so the plug-in publishes from Load on.
class Commands : public SecondInstance {};

TEST_F(Commands, DebugOffHoldsForTheNextSessionAndOtherCommandsAreLeftAlone) {
    Load();
    // False tells the host that the line was not taken, which leaves it to other plug-ins.
    EXPECT_FALSE(host.Command(".vacdm status"));
    EXPECT_EQ(Said("vacdm"), 0u);

    EXPECT_TRUE(host.Command(".ravelin debug off"));
    host.messages.clear();
    host.ControllerPositionUpdate("LEMD_TWR");
    EXPECT_EQ(Said("[DEBUG]"), 0u);
    // Turning the messages off must not stop the publishing that the same callbacks do.
    EXPECT_THAT(*ReadExchange("flight_plans_rvln.json"), HasSubstr("IBE3101"));
    // The count is asked first because reading a missing key with [] would add an empty entry.
    ASSERT_EQ(host.settings["Ravelin"].count("debug"), 1u);
    EXPECT_EQ(host.settings["Ravelin"]["debug"].value, "off");

    Unload();
    // The host and its settings outlive the plug-in, so this second load stands for the next
    // session.
    Load();
    EXPECT_FALSE(Plugin().DebugMessages());
    EXPECT_TRUE(host.Command(".ravelin debug on"));
    host.messages.clear();
    host.ControllerPositionUpdate("LEMD_TWR");
    EXPECT_EQ(Said("[DEBUG] ScratchPad"), 1u);
}

TEST_F(Commands, PublishWritesEveryFileWholeAndStatusTellsThePetitionAndTheDisplay) {
    Load();
    // Load has already written the files, so they are removed to prove that the command itself
    // writes them again.
    for (const auto& name : published) std::filesystem::remove(ExchangeFile(name));
    EXPECT_TRUE(host.Command(".ravelin publish"));
    for (const auto& name : published) EXPECT_TRUE(FileExists(ExchangeFile(name))) << name;

    WriteFile(ExchangeFile("petition_rvln.json"),
              R"({"action": "set_cleared_flag", "parameters": {"callsign": "IBE3101"}})");
    Timer();
    host.messages.clear();
    EXPECT_TRUE(host.Command(".ravelin status"));
    // No display was opened in this test, so set_cleared_flag is answered with success false. The
    // age is 0 s because the test clock moves only in Timer.
    EXPECT_EQ(Said("last petition: set_cleared_flag, success false, 0 s ago"), 1u);
    EXPECT_EQ(Said("display is not open"), 1u);
    EXPECT_EQ(Said("flight_plans_rvln.json: 1 record"), 1u);
    EXPECT_EQ(Said("this instance publishes in this exchange directory"), 1u);
}

class MessageWindow : public SecondInstance {};

TEST_F(MessageWindow, KeepsTheLastMessagesAndCountsThemAll) {
    host.messageLimit = 3;
    for (int i = 1; i < 10; ++i) host.AddFlight("F" + std::to_string(i)).origin = "LEMD";
    Load();
    host.ControllerPositionUpdate("LEMD_TWR");
    EXPECT_EQ(host.messages.size(), 3u);
    // There are ten flights, IBE3101 and F1 to F9, so 20 DEBUG messages make two for each. The 22
    // shown in total leave two of another kind. The window itself keeps just the newest three, so
    // the totals have to come from the counters.
    EXPECT_EQ(host.messageCounts["DEBUG"], 20u);
    EXPECT_EQ(host.messagesShown, 22u);
    EXPECT_EQ(host.messages.back().text, "Actualizando FLPs para: LEMD");
}

}  // namespace
