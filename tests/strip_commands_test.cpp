// `ravelin-sim send` and `ravelin-sim watch`, against a running simulator and against files that
// are missing or half-written.

#include "strip_commands.h"

#include "exchange/system_message.h"
#include "support/files.h"
#include "support/published.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

using ravelin::test::CommandResult;
using ravelin::test::RunCommand;
using ::testing::HasSubstr;
using ::testing::Not;

// The arguments are appended as they stand, without quoting, so the shell that runs the command
// still expands them. The tests lean on this for '' and $(printf ...), and a path with a blank in
// it would be split into two arguments.
std::string Sim(const std::string& args) {
    return ravelin::test::NativePath(RAVELIN_SIM_PATH) + " " + args;
}

// The expected wording is taken from the standard library at run time, so the tests do not depend
// on how one platform phrases an error.
std::string Reason(std::errc code) {
    return std::make_error_code(code).message();
}

// A command's output with Windows' line breaks as "\n".
std::string Lines(std::string output) {
    output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
    return output;
}

const char* const kController = ravelin::test::kTowerController;
const std::string kControllers = ravelin::test::TowerAndOther("LECM_CTR", 6, "132.2", "CTR", 5);
// The route has 58 characters, and the strip's row is already 59 wide up to "yes". A board that
// printed the whole route after it would break the limit of 80 columns that the first test checks.
const std::string kPlans = ravelin::test::OneDeparture(
    true, "PINAR1A PINAR UN864 ZMR UN725 BLV DCT VERY LONG ROUTE TEXT", "PUSH");

TEST(Board, ShowsThePositionTheControllersAndOneLinePerStripWithin80Columns) {
    const std::string board = ravelin::sim::RenderBoard(kController, kControllers, kPlans);
    EXPECT_THAT(board, HasSubstr("Position: LEMD_TWR  id TWR"));
    EXPECT_THAT(board, HasSubstr("LEMD_TWR* 118.155"));
    EXPECT_THAT(board, HasSubstr("LECM_CTR 132.2"));
    EXPECT_THAT(board, HasSubstr("IBE3101  A320 LEMD LEBL T4S12  36L PINAR1A  4721 PUSH   yes"));
    EXPECT_THAT(board, HasSubstr("1 strip\n"));
    // The size is counted in bytes, which equals the columns only while the texts are plain ASCII,
    // as these are. A line that is too long is printed with the failure.
    std::istringstream lines(board);
    for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

TEST(Board, SaysWhichFilesAreMissingOrBeingRewritten) {
    // An absent optional stands for a file that is not there. An empty string, as in the next
    // call, is a file that is there and has nothing in it yet.
    const std::string missing = ravelin::sim::RenderBoard(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_THAT(missing, HasSubstr("no controller file"));
    EXPECT_THAT(missing, HasSubstr("no controllers list"));
    EXPECT_THAT(missing, HasSubstr("no flight plans file"));

    // Three stages of an unfinished write: nothing written, a text cut inside a string, and an
    // array cut after its first brace. Each must be told apart from a missing file and from a
    // complete but empty list, which is the "[]" below.
    const std::string half = ravelin::sim::RenderBoard("", "[{\"callsign\": \"LEM", "[\n    {\n");
    EXPECT_THAT(half, HasSubstr("controller file is being rewritten"));
    EXPECT_THAT(half, HasSubstr("controllers list is being rewritten"));
    EXPECT_THAT(half, HasSubstr("flight plans file is being rewritten"));

    EXPECT_THAT(ravelin::sim::RenderBoard(kController, "[]", "[]"), HasSubstr("Controllers: none"));
    EXPECT_THAT(ravelin::sim::RenderBoard(kController, "[]", "[]"), HasSubstr("0 strips"));
    // Entries of another shape do not stop the board.
    EXPECT_THAT(ravelin::sim::RenderBoard(
                    kController, R"([null, {"callsign": "LECM_CTR", "isMe": "x"}])", "[null, 7]"),
                HasSubstr("LECM_CTR"));
}

// The live board: drawn at the start, drawn again when a file changes, and not while none does.
TEST(Watch, RedrawsTheBoardWhenAFileChangesAndOnlyThen) {
    ravelin::test::TempDir dir;
    // Each file is put in place whole (renamed), so that no look at it finds it half-written. On
    // Windows a rename fails while the watcher has the file open: it is tried again.
    auto put = [&](const char* name, const std::string& text) {
        const std::string staging = dir.File(std::string(name) + ".tmp");
        ravelin::test::WriteFile(staging, text);
        // With an error code the rename reports its failure here instead of throwing, which is
        // what lets the loop try again.
        std::error_code ec;
        // At most 100 tries with 5 ms between them, so about half a second before the test is
        // failed.
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::rename(staging, dir.File(name), ec);
            if (!ec) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // FAIL returns from this lambda only, and the test goes on. The file then keeps its former
        // content, and the count of boards further down is likely to fail as well.
        FAIL() << "cannot rename " << staging << ": " << ec.message();
    };
    // All three files are in place before the watcher starts. Were one added afterwards, that
    // would be a change of its own and give a board more than the two expected.
    put("controller_rvln.json", kController);
    put("controllers_list.json", kControllers);
    put("flight_plans_rvln.json", "[]");

    // The flag is atomic because this thread sets it while the watcher reads it. The two streams
    // have no such protection, so they are read only after the join.
    std::atomic<bool> stop{false};
    std::ostringstream out;
    ravelin::sim::WatchOptions options;
    options.exchangeDir = ravelin::sim::ExchangeDirectoryGiven(dir.Path());
    // The interval is short against the sleeps below, so the watcher looks many times. A board
    // drawn at each look, and not only on a change, would give far more than two.
    options.interval = 0.02;
    // The output is a string stream and no terminal, so the redrawing is asked for outright. It
    // puts the clear sequence before each board, and the test splits the text at that sequence.
    options.redrawInPlace = true;
    options.stop = &stop;
    std::ostringstream err;
    std::thread watcher([&] { ravelin::sim::WatchBoard(options, out, err); });
    // The first board has to be drawn before the file changes. If the change came first, the
    // watcher would see only the new plans and draw a single board.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    put("flight_plans_rvln.json", kPlans);
    // Time enough for the second board, and for a needless third one to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    stop = true;
    watcher.join();

    const std::string text = out.str();
    // The terminal codes that move the cursor to the top left corner and clear the screen.
    const std::string clear = "\x1b[H\x1b[2J";
    std::vector<std::string> boards;
    // Each board runs from one clear sequence up to the next. With sequences at 0 and 300, the
    // pieces are 0 to 299 and 300 to the end; the search then gives npos, which ends the loop.
    for (size_t at = text.find(clear); at != std::string::npos;) {
        const size_t next = text.find(clear, at + clear.size());
        // For the last board the length passed is npos itself, which substr takes as "to the end".
        boards.push_back(text.substr(at, next == std::string::npos ? next : next - at));
        at = next;
    }
    // One board would mean a missed change, three or more a redraw without one. It is an ASSERT
    // because the lines below index the first two boards, which must exist.
    ASSERT_EQ(boards.size(), 2u) << text;
    EXPECT_THAT(boards[0], HasSubstr("0 strips"));
    EXPECT_THAT(boards[1], HasSubstr("IBE3101"));
    EXPECT_THAT(boards[1], HasSubstr("1 strip\n"));
    EXPECT_THAT(boards[1], HasSubstr("(watching "));
}

TEST(Send, GivesUpWhenNoPlugInTakesThePetitionAndWithdrawsIt) {
    ravelin::test::TempDir dir;
    CommandResult r =
        RunCommand(Sim("send assume callsign=IBE3101 --timeout 0.5 --exchange-dir " + dir.Path()));
    // Status 2 means that no answer came. An answer of false gives status 1, as the test against
    // the running simulator shows.
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.output, HasSubstr("no answer within 0.5 s"));
    EXPECT_THAT(r.output, HasSubstr("is the client running with Ravelin loaded"));
    // A petition left in the directory could still be performed by a plug-in that is loaded later,
    // long after the sender gave up.
    EXPECT_FALSE(ravelin::test::FileExists(dir.File("petition_rvln.json")));

#if !defined(_WIN32)
    // Ctrl-C while waiting withdraws the petition too.
    r = RunCommand("timeout --preserve-status -s INT 1 " +
                   Sim("send assume callsign=IBE3101 --timeout 30 --exchange-dir " + dir.Path()));
    // 130 is 128 plus 2, the number of SIGINT. Without --preserve-status the timeout tool would
    // return its own 124. The petition's timeout of 30 s is far beyond the interrupt at 1 s, so it
    // is the interrupt that ends the wait.
    EXPECT_EQ(r.status, 130);
    EXPECT_THAT(r.output, HasSubstr("ravelin-sim send: interrupted; the petition was withdrawn\n"));
    EXPECT_FALSE(ravelin::test::FileExists(dir.File("petition_rvln.json")));
#endif
}

TEST(Send, BadUsageExitsWithStatus2OnOneLineWithTheNearestName) {
    // The shell makes the odd values: \377 and \300 become the bytes 0xFF and 0xC0, which never
    // occur in UTF-8, and the last entry becomes 102400 letters A. The doubled backslashes are
    // there so that C++ leaves the escapes to the shell's tools.
    for (const char* args : {
             "send", "send assume callsign", "send assume --timeout x", "send assume --colour red",
                 "send assume", "send release controller=LEMD_APP", "send handoff callsign=IBE3101",
                 "send set_ground_status status=PUSH", "send '' callsign=IBE3101",
                 "send assume callsign=", "send handoff callsign=IBE3101 controller=",
                 "send ASSUME callsign=IBE3101",
                 "send assume --timeout 1 callsign=IBE3101 --exchang x"
#if !defined(_WIN32)
                 ,
                 "send assume callsign=$(printf 'IBE\\377')", "send $(printf 'assume\\300')",
                 "send assume callsign=$(head -c 102400 /dev/zero | tr '\\0' A)"
#endif
         }) {
        SCOPED_TRACE(args);
        CommandResult r = RunCommand(Sim(args));
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.output, ::testing::StartsWith("ravelin-sim send: "));
        EXPECT_THAT(r.output, ::testing::EndsWith("; see 'ravelin-sim send --help'\n"));
        // The ending checked above already holds one line break, so a count of 1 means that the
        // whole message is a single line, even for the value of 102400 bytes.
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);
    }
    // Each says what is wrong, with the nearest name of a mistyped one.
    struct Said {
        const char* args;
        const char* problem;
    };
    // The misspellings drop a letter ("asume", "--timout") or swap two neighbours ("sned",
    // "--flihgts"). "frobnicate" is near no command, so "see" must follow at once, with no
    // suggestion between. "send assume --timout 1" lacks a callsign too, yet the unknown option is
    // what must be reported. Some entries belong to other commands, so this loop does not check
    // for the "ravelin-sim send: " prefix.
    const Said said[] = {
#if !defined(_WIN32)
        {"send '' callsign=X", "the action is empty"},
#endif
        {"send asume callsign=X", "unknown action \"asume\"; did you mean \"assume\"?"},
        {"send assume callsign=", "callsign= is empty: assume needs a callsign"},
        {"send assume --timout 1", "unknown option \"--timout\"; did you mean \"--timeout\"?"},
#if !defined(_WIN32)
        {"send assume callsign=$(printf 'IBE\\377')", "the value of callsign= is not UTF-8 text"},
        {"send assume callsign=$(head -c 102400 /dev/zero | tr '\\0' A)",
         "the value of callsign= is longer than 256 bytes"},
#endif
        {"sned assume callsign=X", "unknown command \"sned\"; did you mean \"send\"?"},
        {"rn", "unknown command \"rn\"; did you mean \"run\"?"},
        {"run --duraton 5", "unknown option \"--duraton\"; did you mean \"--duration\"?"},
        {"watch --onse", "unknown option \"--onse\"; did you mean \"--once\"?"},
        {"board --prot 0", "unknown option \"--prot\"; did you mean \"--port\"?"},
        {"soak --flihgts 3", "unknown option \"--flihgts\"; did you mean \"--flights\"?"},
        {"frobnicate", "unknown command \"frobnicate\"; see"},
    };
    for (const Said& c : said) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunCommand(Sim(c.args));
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.output, HasSubstr(c.problem));
        EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1);
    }
    // Help that was asked for is a success with status 0, unlike the same pointer to it after a
    // mistake.
    CommandResult help = RunCommand(Sim("send --help"));
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(RunCommand(Sim("watch --help")).output, HasSubstr("usage: ravelin-sim watch"));
}

// Each file that send cannot write is named with the system's reason.
TEST(Send, AFileThatCannotBeWrittenGivesTheSystemsReason) {
    ravelin::test::TempDir dir;
    // This path is never created, so the petition's staging file cannot be opened in it.
    const std::string missing = dir.File("missing");
    CommandResult r = RunCommand(Sim("send assume callsign=IBE3101 --exchange-dir " + missing));
    EXPECT_EQ(r.status, 2);
    // Written under a name of its own: the petition file's name, its id and ".tmp".
    EXPECT_THAT(r.output, HasSubstr("ravelin-sim send: cannot write " + missing +
                                    ravelin::kPathSeparator + "petition_rvln.json.ravelin-sim-"));
#if defined(_WIN32)
    // Windows has its own code for a missing directory, apart from the one for a missing file. The
    // text is asked of the system, so it matches whatever language the system speaks.
    const std::string noPath = ravelin::SystemMessage(3);  // ERROR_PATH_NOT_FOUND
#else
    const std::string noPath = Reason(std::errc::no_such_file_or_directory);
#endif
    // The id in the staging file's name differs from run to run. The message is therefore checked
    // in two parts, before the id and from ".tmp" on.
    EXPECT_THAT(r.output, HasSubstr(".tmp: " + noPath));
}

// A petition that another program placed is never replaced, nor withdrawn: send waits for it to
// be taken, and gives up at the timeout with its own petition unplaced. The response is never
// deleted.
TEST(Send, NeverReplacesNorWithdrawsAnotherProgramsPetition) {
    ravelin::test::TempDir dir;
    // The waiting petition has the id 7 and the response the id 6, so neither belongs to this
    // sender. Taking the old response, with its "success": true, for its own answer would give
    // status 0 instead of 2.
    const std::string other = R"({"action": "assume", "id": 7, "parameters": {"callsign": "X"}})";
    ravelin::test::WriteFile(dir.File("petition_rvln.json"), other);
    ravelin::test::WriteFile(dir.File("petition_rvln.json.response"),
                             R"({"id": 6, "success": true})");
    CommandResult r =
        RunCommand(Sim("send assume callsign=IBE3101 --timeout 0.5 --exchange-dir " + dir.Path()));
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.output, HasSubstr("held other petitions for 0.5 s, and this one was not placed"));
    // Compared as whole texts: the other program's petition must keep its exact bytes, not just
    // its meaning.
    EXPECT_EQ(ravelin::test::ReadFile(dir.File("petition_rvln.json")), other);
    EXPECT_EQ(ravelin::test::ReadFile(dir.File("petition_rvln.json.response")),
              R"({"id": 6, "success": true})");
    // Nothing of its own is left behind.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
        (void)entry;
        ++files;
    }
    // The two are the other petition and the old response. A third would be a staging file that
    // send forgot to remove.
    EXPECT_EQ(files, 2);
}

// watch needs the directory to be there (the plug-in does not create it), and writes no terminal
// control codes where its output is not a terminal.
// A link planted where a sender might stage its petition is never written through.
TEST(Send, StagesThePetitionInAFileOfItsOwnAndFollowsNoLink) {
    ravelin::test::TempDir dir;
    const std::string target = dir.File("target");
    ravelin::test::WriteFile(target, "kept");
    std::error_code ec;
    // The link bears the petition's name with a bare ".tmp", the name a sender without an id in
    // its staging file would use. The error code turns a system that does not permit links into a
    // skipped test instead of an exception.
    std::filesystem::create_symlink(target, dir.File("petition_rvln.json.tmp"), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();
    CommandResult r =
        RunCommand(Sim("send assume callsign=IBE3101 --timeout 0.3 --exchange-dir " + dir.Path()));
    EXPECT_EQ(r.status, 2) << r.output;
    // Writing through the link would have replaced this text with the petition.
    EXPECT_EQ(ravelin::test::ReadFile(target), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("petition_rvln.json.tmp")));
    // Nothing of the petition is left behind once it is withdrawn.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"petition_rvln.json.tmp", "target"}));
}

TEST(Watch, AMissingDirectoryIsAnErrorAndAPipeGetsNoControlCodes) {
    ravelin::test::TempDir dir;
    const std::string missing = dir.File("missing");
    // Without --once this command would normally run until it is interrupted. The missing
    // directory has to end it by itself, or the test would hang here.
    CommandResult r = RunCommand(Sim("watch --exchange-dir " + missing));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(Lines(r.output), "ravelin-sim watch: the exchange directory " + missing +
                                   " (--exchange-dir) cannot be watched: " +
                                   Reason(std::errc::no_such_file_or_directory) + "\n");

    // A directory that is there but empty is no error: the board is drawn with its notes on the
    // missing files, and the status is 0.
    r = RunCommand(Sim("watch --once --exchange-dir " + dir.Path()));
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.output, HasSubstr("(no flight plans file"));
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
    // A file that is there and refused is never shown as missing.
    ravelin::test::WriteFile(dir.File("flight_plans_rvln.json"),
                             std::string(70, '[') + std::string(70, ']'));
    r = RunCommand(Sim("watch --once --exchange-dir " + dir.Path()));
    EXPECT_THAT(r.output, Not(HasSubstr("(no flight plans file")));
    // The 70 opening and 70 closing brackets are well-formed JSON, so the refusal comes from the
    // depth alone, 70 against a limit of 64, and must not read as a file being rewritten.
    EXPECT_THAT(r.output,
                HasSubstr("flight_plans_rvln.json cannot be read: nested deeper than 64 levels"));
    std::filesystem::remove(dir.File("flight_plans_rvln.json"));
    // Another program's escape and bell codes never reach the terminal.
    ravelin::test::WriteFile(dir.File("flight_plans_rvln.json"),
                             R"([{"callsign": "IBE\u001b[2J\u0007X", "stand": "\u009b1m"}])");
    r = RunCommand(Sim("watch --once --exchange-dir " + dir.Path()));
    EXPECT_THAT(r.output, HasSubstr("IBE?[2J?X"));
    EXPECT_THAT(r.output, HasSubstr("?1m"));
    EXPECT_EQ(r.output.find_first_of("\x1b\x07"), std::string::npos);
    // U+009B is the two bytes C2 9B in UTF-8. The pair is searched for because 9B alone may also
    // be the tail of an ordinary character.
    EXPECT_EQ(r.output.find("\xc2\x9b"), std::string::npos);
    std::filesystem::remove(dir.File("flight_plans_rvln.json"));
#if !defined(_WIN32)
    // A directory that cannot be read (root reads every directory).
    if (geteuid() != 0) {
        const std::string closed = dir.File("closed");
        std::filesystem::create_directory(closed);
        std::filesystem::permissions(closed, std::filesystem::perms::none);
        r = RunCommand(Sim("watch --once --exchange-dir " + closed));
        EXPECT_EQ(r.status, 2);
        EXPECT_THAT(r.output,
                    HasSubstr("cannot be watched: " + Reason(std::errc::permission_denied)));
        // Without its permissions back, a recursive removal of the temporary folder could not look
        // into this directory. The checks above are EXPECTs, which do not leave the test, so a
        // failed one does not skip this line.
        std::filesystem::permissions(closed, std::filesystem::perms::owner_all);
    }
    // Live, into a pipe, until Ctrl-C: boards one after the other, status 130.
    r = RunCommand("timeout --preserve-status -s INT 1 " +
                   Sim("watch --exchange-dir " + dir.Path()));
    EXPECT_EQ(r.status, 130) << r.output;
    EXPECT_THAT(r.output, HasSubstr("(watching " + dir.Path() + "; Ctrl-C to stop)"));
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos);
#endif
}

#if !defined(_WIN32)
// Without --exchange-dir, a command says which source gave the directory: TEMP, TMP or the
// current directory, as the plug-in chooses.
TEST(ExchangeDirectory, MessagesSayWhichSourceGaveIt) {
    ravelin::test::TempDir dir;
    const std::string missing = dir.File("missing");
    // TMP names a directory that exists, yet the missing one in TEMP is what gets reported: a TEMP
    // that is set but unusable does not fall through to TMP.
    CommandResult r = RunCommand("env TEMP=" + missing + " TMP=/tmp " + Sim("watch"));
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.output, HasSubstr(missing + " (from TEMP) cannot be watched"));
    // TEMP has to be removed from the environment here, since it would come before TMP.
    r = RunCommand("env -u TEMP TMP=" + missing + " " + Sim("send assume callsign=A"));
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.output, HasSubstr("(the exchange directory: " + missing + " (from TMP))"));
    // The unnamed stream is closed at the end of the statement, so the scenario is complete on
    // disk before the simulator reads it.
    std::ofstream(dir.File("s.json")) << R"({"me": "LEMD_TWR"})";
    // The directory is changed first because the exchange directory becomes "." here: the
    // simulator's files then land in the temporary folder and not where the tests were started.
    r = RunCommand("cd " + dir.Path() + " && env -u TEMP -u TMP " +
                   Sim("run --scenario s.json --duration 0.1"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_THAT(r.output, HasSubstr("ravelin-sim: exchange directory . (the current directory: "
                                    "neither TEMP nor TMP is set)\n"));
}
#endif

// A simulator running in the background for the length of a test.
class RunningSim {
public:
    RunningSim(const ravelin::test::TempDir& dir, double seconds)
        : m_exchange(dir.File("exchange")) {
        std::ofstream(dir.File("scenario.json")) << R"({
            "me": "LEMD_TWR",
            "controllers": [{"callsign": "LEMD_TWR", "positionId": "TWR"},
                            {"callsign": "LEMD_APP", "positionId": "APP"}],
            "flights": [{"callsign": "IBE3101", "origin": "LEMD", "destination": "LEBL",
                         "aircraftFPType": "A320", "scratchPad": "GRP/S/T4S12"},
                        {"callsign": "AEA1071", "origin": "LEMD", "destination": "LEPA",
                         "trackedBy": "LEMD_APP"}]})";
        const std::string command =
            Sim("run --scenario " + dir.File("scenario.json") + " --exchange-dir " + m_exchange +
                " --duration " + std::to_string(seconds));
        // Started in the body and not in the initialiser list, because the thread writes m_result,
        // which is declared after m_thread. The wait below ends after 250 looks of 20 ms, about 5
        // s, without failing anything itself; it also uses up part of the simulator's duration.
        m_thread = std::thread([this, command] { m_result = RunCommand(command); });
        // Wait until the plug-in has published.
        for (int i = 0; i < 250 && !ravelin::test::FileExists(File("controllers_list.json")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Destroying a thread that was not joined would end the whole test program. The simulator is
    // not stopped early, so this waits for the rest of its duration. After Finish the thread is no
    // longer joinable and nothing is left to do.
    ~RunningSim() {
        if (m_thread.joinable()) m_thread.join();
    }
    const std::string& Exchange() const { return m_exchange; }
    std::string File(const char* name) const { return m_exchange + ravelin::kPathSeparator + name; }
    // To be called once, as a second join would throw. The result may be read only after the join,
    // since the thread writes it until then. The reference lives as long as this object.
    const CommandResult& Finish() {
        m_thread.join();
        return m_result;
    }

private:
    std::string m_exchange;
    std::thread m_thread;
    CommandResult m_result;
};

TEST(StripSide, SendAndWatchAgainstARunningSimulator) {
    ravelin::test::TempDir dir;
    // The 10 s must cover every command up to the last watch below. The folder is declared before
    // the simulator, so it is destroyed after it, when the simulator has ended.
    RunningSim sim(dir, 10);
    const std::string where = " --exchange-dir " + sim.Exchange();

    CommandResult board = RunCommand(Sim("watch --once" + where));
    EXPECT_EQ(board.status, 0);
    EXPECT_THAT(board.output, HasSubstr("Position: LEMD_TWR  id TWR"));
    EXPECT_THAT(board.output, HasSubstr("IBE3101  A320 LEMD LEBL T4S12"));
    // No flight is assumed at the start. This makes the "yes" looked for after the assumption a
    // proof of the change.
    EXPECT_THAT(board.output, Not(HasSubstr("yes")));

    CommandResult assumed = RunCommand(Sim("send assume callsign=IBE3101" + where));
    EXPECT_EQ(assumed.status, 0) << assumed.output;
    EXPECT_THAT(assumed.output, HasSubstr("\"success\": true"));

    // A false answer comes with what the files show of the flight.
    struct Refused {
        const char* args;
        const char* shown;
    };
    // Three reasons for a false answer: a flight that is not in the file, one that the scenario
    // gives to LEMD_APP, and a ground state that reads back as empty after HOLD was asked for. The
    // last one uses IBE3101, assumed just above.
    const Refused refused[] = {
        {"assume callsign=NOSUCH",
         "the answer is false; \"NOSUCH\" is not published: the flight plans file has no such "
         "flight"},
        {"assume callsign=AEA1071",
         "the answer is false; the flight plans file shows AEA1071 not assumed by you: another "
         "controller tracks it"},
        {"set_ground_status callsign=IBE3101 status=HOLD",
         "the answer is false; the flight plans file shows IBE3101 with the ground state \"\" "
         "now, not \"HOLD\""},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.args);
        CommandResult r = RunCommand(Sim(std::string("send ") + c.args + where));
        // Status 1 is an answer of false from the plug-in; status 2 is kept for petitions that
        // were refused by send or never answered.
        EXPECT_EQ(r.status, 1) << r.output;
        EXPECT_THAT(r.output, HasSubstr("\"success\": false"));
        EXPECT_THAT(r.output, HasSubstr(std::string("ravelin-sim send: ") + c.shown));
    }

    // An action that is none of the six is refused before anything is written, with the
    // nearest one when one is near; the plug-in's own answer to it comes to a petition that
    // another program writes.
    CommandResult bogus = RunCommand(Sim("send despegar callsign=IBE3101" + where));
    EXPECT_EQ(bogus.status, 2) << bogus.output;
    // The whole output is compared, so a "did you mean" for a word that is near no action would
    // fail here.
    EXPECT_EQ(Lines(bogus.output),
              "ravelin-sim send: unknown action \"despegar\"; see "
              "'ravelin-sim send --help'\n");
    CommandResult typo = RunCommand(Sim("send asume callsign=IBE3101" + where));
    EXPECT_EQ(typo.status, 2) << typo.output;
    EXPECT_THAT(typo.output, HasSubstr("unknown action \"asume\"; did you mean \"assume\"?"));
    EXPECT_FALSE(std::filesystem::exists(sim.File("petition_rvln.json")));
    ravelin::test::WriteFile(sim.File("petition_rvln.json"),
                             R"({"action": "despegar", "id": "other-1", "parameters": {}})");
    // The response file still holds the answer to an earlier petition until the new one comes, so
    // its presence proves nothing and the id is looked for. A file that cannot be read counts as
    // not answered yet.
    const auto answered = [&] {
        return ravelin::test::ReadFile(sim.File("petition_rvln.json.response"))
                   .value_or("")
                   .find("other-1") != std::string::npos;
    };
    // Up to 50 looks, 100 ms apart, so about 5 s. If the time runs out, the check that follows
    // fails on the old response.
    for (int i = 0; i < 50 && !answered(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_THAT(ravelin::test::ReadFile(sim.File("petition_rvln.json.response")).value_or(""),
                HasSubstr("Acción no reconocida"));

    // The client reported the assumption back, and the board shows it.
    CommandResult after = RunCommand(Sim("watch --once" + where));
    EXPECT_THAT(after.output, HasSubstr("yes"));

    // A file caught half-written is shown as such, not as an empty board.
    ravelin::test::WriteFile(sim.File("flight_plans_rvln.json"),
                             "[\n    {\n        \"callsign\": ");
    // No petition is sent between the writing of the broken file and this look, because a change
    // to a flight could make the plug-in write the file anew.
    CommandResult half = RunCommand(Sim("watch --once" + where));
    EXPECT_EQ(half.status, 0);
    EXPECT_THAT(half.output, HasSubstr("flight plans file is being rewritten"));

    // The simulator shows the petitions that came from outside, with their responses.
    const CommandResult& run = sim.Finish();
    // Finish waits until the simulator's duration is over, as its output is at hand only once the
    // command has ended.
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.output,
                HasSubstr(R"(petition from outside {"action":"assume","id":"ravelin-sim-)"));
    EXPECT_THAT(run.output, HasSubstr(R"(petition from outside {"action": "despegar", "id":)"));
    EXPECT_THAT(run.output, HasSubstr("\"error\": \"Acción no reconocida\""));
    // The five are the assumption that succeeded, the three refused ones and the "despegar"
    // written by hand. The two unknown actions given to send are not among them, which confirms
    // that they were never placed.
    EXPECT_THAT(run.output,
                HasSubstr("5 from outside: 1 answered \"success\" true, 3 false, 1 with an error"));
}

}  // namespace
