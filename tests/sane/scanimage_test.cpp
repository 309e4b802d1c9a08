// scanimage_test.cpp: Debian's scanimage and saned drive the backend as users run them: every
// source and mode, option values as users spell them, open failures, batches, Ctrl-C mid-scan,
// a second machine through saned, and saned as its own unprivileged user.
#include <arpa/inet.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sane/sane.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "sane/SaneSupport.h"
#include "sim/UnitServer.h"

namespace rlx::test::sane {
namespace {

/// A program started in the background in a process group of its own, its output in a file;
/// killed with its group when the object goes and it has not ended.
class Background {
public:
    // The parent and the child both call setpgid, because either may run first after fork and the
    // group has to exist before the destructor signals it. Since commandLine() begins its program
    // with exec, the shell is replaced and pid_ is the pid of scanimage itself.
    Background(const std::string &commandLine, const std::filesystem::path &log) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // stderr is then pointed at the same file, so messages from both streams land in one
            // log. The child leaves through _exit, which keeps it from running the exit handlers
            // and flushing the stdio buffers it inherited from the test process.
            if (std::freopen(log.c_str(), "w", stdout) == nullptr) ::_exit(127);
            ::dup2(STDOUT_FILENO, STDERR_FILENO);
            ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        if (pid_ > 0) ::setpgid(pid_, pid_);
    }
    // The guard covers a failed fork and a child already reaped by wait(). In both cases pid_ is
    // -1, and negating it would send SIGKILL to process 1. The waitpid after the kill collects the
    // zombie.
    ~Background() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would hold the same pid, and two destructors would kill and reap it.
    Background(const Background &) = delete;
    Background &operator=(const Background &) = delete;

    bool started() const { return pid_ > 0; }
    // Signals the process alone, not its group. Call it only after started() is true and before
    // wait() has reaped the child: with pid_ at -1, kill addresses every process the caller may
    // signal.
    void signal(int number) const { ::kill(pid_, number); }
    /// \brief The exit status once it ended within \p limitMs; -1 for a signal or no end.
    int wait(int limitMs) {
        // Polls every 10 ms, so 20000 gives up to 2000 polls. Only the sleeps are counted, which
        // makes the real limit slightly longer, and a limit of 0 returns -1 without looking at the
        // child.
        for (int waited = 0; waited < limitMs; waited += 10) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The kernel may hand a reaped pid to another process, so it is forgotten here and
                // the destructor then does nothing.
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child still runs and pid_ is kept, which leaves the killing to the destructor.
        return -1;
    }

private:
    pid_t pid_ = -1;
};

/// scanimage with a configuration whose dll.conf lists rlx420 only, and the built backend.
class ScanimageTest : public ::testing::Test {
protected:
    // Without a wait for further cards a batch ends as soon as the pile is empty.
    void SetUp() override { writeSaneConfig(dir_ / "conf", "rlx420", "sim\ncard-wait 0\n"); }

    // Builds an env call to put in front of a program, hence the trailing space. RLX420_UNIT is
    // removed so that a value from the tester's shell cannot reach the run; other variables, such
    // as those set with ScopedEnv, pass through.
    std::string environment(const std::filesystem::path &config) const {
        return "env -u RLX420_UNIT SANE_CONFIG_DIR='" + config.string() +
               "' LD_LIBRARY_PATH='" RLX420_SANE_BACKEND_DIR "' RLX420_DRIVE_C='" +
               dir_.path().string() + "' ";
    }
    // The cd makes relative output names land in the temporary directory. The prefix stands before
    // env, so "setpriv ... env ... scanimage" changes the user first and each program then
    // replaces the one before it, keeping a single pid throughout.
    std::string commandLine(const std::string &arguments, const std::string &prefix = "") const {
        return "cd '" + dir_.path().string() + "' && exec " + prefix + environment(dir_ / "conf") +
               SCANIMAGE_PROGRAM " " + arguments;
    }
    // The command line is wrapped in double quotes for a second shell. Arguments may therefore use
    // single quotes, as in --source 'ADF Front', but a double quote would end the string early.
    RunResult scanimage(const std::string &arguments, const std::string &prefix = "") {
        return run("sh -c \"" + commandLine(arguments, prefix) + "\"");
    }
    /// \brief The PNM \p file holds \p face of card \p card of the pile, cut to \p area.
    void expectFrame(const std::string &file, Face face, const FrameArea &area, int card = 0) {
        SCOPED_TRACE(file);
        const auto pnm = readPnm(dir_ / file);
        // Stops this helper before the empty optional is read; the calling test itself carries on
        // with its next line.
        ASSERT_TRUE(pnm.has_value());
        EXPECT_EQ(pnm->channels, area.colour ? 3 : 1);
        EXPECT_EQ(pnm->width, framePixels(area));
        EXPECT_EQ(pnm->height, frameLines(area));
        // Compared inside EXPECT_TRUE, since EXPECT_EQ would print the whole pixel buffers on a
        // mismatch.
        EXPECT_TRUE(pnm->pixels == expectedFrame(face, area, card)) << "pixels differ";
    }

    TempDir dir_;
};

TEST_F(ScanimageTest, ListsTheVirtualUnit) {
    const RunResult listed = scanimage("-L");
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    // scanimage prints name, vendor, model and type in this sentence, so one search checks all
    // four strings the backend reports for the device.
    EXPECT_NE(listed.output.find("device `rlx420:sim' is a RLX RLX-420TW sheetfed scanner"),
              std::string::npos)
        << listed.output;
}

// The mode goes unchanged into --mode and also into the test's name, so it has to consist of
// letters and digits.
struct ModeCase {
    const char *mode;
    int dpi;
};

// GoogleTest finds this overload by argument lookup and uses it in reports; without it the struct
// would be shown as raw bytes.
void PrintTo(const ModeCase &c, std::ostream *out) {
    *out << c.mode << " " << c.dpi << " dpi";
}

class ScanimageModeTest : public ScanimageTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ScanimageModeTest, EachSourceGivesTheVirtualCardsFaces) {
    const ModeCase c = GetParam();
    // The text is compared through std::string, as comparing two const char pointers would compare
    // addresses.
    const FrameArea area{std::string(c.mode) == "Color", c.dpi};
    const std::string settings = std::string(" --mode ") + c.mode + " --resolution " +
                                 std::to_string(c.dpi) + " --format=pnm";
    // Both passes write single.pnm. A front image left over from the first pass would not match
    // the expected back, so a second scan that wrote nothing is noticed too.
    for (const auto &[source, face] :
         {std::pair{"ADF Front", Face::Front}, {"ADF Back", Face::Back}}) {
        const RunResult one = scanimage("-d rlx420:sim --source '" + std::string(source) + "'" +
                                        settings + " -o single.pnm");
        ASSERT_EQ(one.exitCode, 0) << one.output;
        expectFrame("single.pnm", face, area);
    }
    // One card gives two frames, front then back, numbered from 1 by %d. With the fixture's
    // card-wait of 0 the empty pile ends the batch, and that end counts as success.
    const RunResult duplex =
        scanimage("-d rlx420:sim --source 'ADF Duplex' --batch=face%d.pnm" + settings);
    ASSERT_EQ(duplex.exitCode, 0) << duplex.output;
    EXPECT_NE(duplex.output.find("Batch terminated, 2 pages scanned"), std::string::npos)
        << duplex.output;
    expectFrame("face1.pnm", Face::Front, area);
    expectFrame("face2.pnm", Face::Back, area);
    // The attempt at a third page, which finds no card, must leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "face3.pnm"));
}

INSTANTIATE_TEST_SUITE_P(ModesAndResolutions, ScanimageModeTest,
                         ::testing::Values(ModeCase{"Color", 600}, ModeCase{"Color", 300},
                                           ModeCase{"Gray", 600}, ModeCase{"Gray", 300}),
                         [](const auto &info) {
                             // Gives names such as Color600. GoogleTest accepts only letters,
                             // digits and underscores here and requires each name to be unique.
                             return std::string(info.param.mode) + std::to_string(info.param.dpi);
                         });

TEST_F(ScanimageTest, ABatchOverAPileOfTwoCardsGivesFourFramesThenEnds) {
    // Replaces the configuration from SetUp, so this batch runs with a card-wait of 1 and has to
    // end after that wait.
    writeSaneConfig(dir_ / "conf", "rlx420", "sim\ncard-wait 1\n");
    // Set in the test process and inherited by scanimage, whose env call removes only RLX420_UNIT.
    ScopedEnv cards("RLX420_SIM_CARDS", "2");
    const RunResult batch = scanimage("-d rlx420:sim --batch=card%d.pnm --format=pnm");
    ASSERT_EQ(batch.exitCode, 0) << batch.output;
    EXPECT_NE(batch.output.find("Batch terminated, 4 pages scanned"), std::string::npos)
        << batch.output;
    // Odd pages are fronts and even pages backs, and the card index counts from 0: page 3 is the
    // front of card (3 - 1) / 2 = 1, page 4 the back of card 3 / 2 = 1. No source is given, so
    // this also pins the default to scanning both faces.
    for (int n = 1; n <= 4; ++n)
        expectFrame("card" + std::to_string(n) + ".pnm", n % 2 == 1 ? Face::Front : Face::Back, {},
                    (n - 1) / 2);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "card5.pnm"));
}

// The area and face are the ones expected after the backend has matched and rounded the values,
// not the ones typed.
struct SpellingCase {
    const char *arguments;
    const char *said;  ///< on standard error, or "" for nothing about the values
    FrameArea area;
    Face face;
};

void PrintTo(const SpellingCase &c, std::ostream *out) {
    *out << c.arguments;
}

class ScanimageSpellingTest : public ScanimageTest,
                              public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(ScanimageSpellingTest, ValuesAsUsersSpellThemScanWithTheValueUsed) {
    const SpellingCase &c = GetParam();
    const RunResult one =
        scanimage("-d rlx420:sim " + std::string(c.arguments) + " --format=pnm -o one.pnm");
    ASSERT_EQ(one.exitCode, 0) << one.output;
    if (*c.said != '\0') {
        EXPECT_NE(one.output.find(c.said), std::string::npos) << one.output;
    }
    // scanimage takes the second number from the value the backend writes back. "400 to 400" would
    // mean the backend reported an inexact value without storing the one it used.
    EXPECT_EQ(one.output.find("rounded value of resolution from 400 to 400"), std::string::npos);
    expectFrame("one.pnm", c.face, c.area);
}

// The first case differs from the entries only in letter case. The second adds an abbreviation,
// "ADF B", that fits one source, and 400 goes to 300, 100 away, rather than 600, 200 away. The
// third shortens the mode to one letter, and 500 goes to 600 for the same reason. Without a
// source, a single image is the front.
INSTANTIATE_TEST_SUITE_P(
    Spellings, ScanimageSpellingTest,
    ::testing::Values(SpellingCase{"--mode color --resolution 300 --source 'adf front'",
                                   "",
                                   {true, 300},
                                   Face::Front},
                      SpellingCase{"--mode GRAY --resolution 400 --source 'ADF B'",
                                   "rounded value of resolution from 400 to 300",
                                   {false, 300},
                                   Face::Back},
                      SpellingCase{"--mode g --resolution 500",
                                   "rounded value of resolution from 500 to 600",
                                   {false, 600},
                                   Face::Front}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST_F(ScanimageTest, AValueThatNamesNoSingleEntryIsRefused) {
    // "adf" begins ADF Front, ADF Back and ADF Duplex alike, "colour" is not a beginning of
    // "Color", and "lineart" matches no mode.
    for (const char *arguments : {"--source adf", "--mode colour", "--mode lineart"}) {
        SCOPED_TRACE(arguments);
        // With -n scanimage sets the options and stops before scanning, so the failure can only
        // come from opening the device or setting a value.
        const RunResult refused = scanimage("-d rlx420:sim -n " + std::string(arguments));
        EXPECT_EQ(refused.exitCode, 1) << refused.output;
        EXPECT_NE(refused.output.find("failed (Invalid argument)"), std::string::npos)
            << refused.output;
    }
}

TEST_F(ScanimageTest, AFailedOpenSaysWhy) {
    // Has to live until the last open below, since its sockets are what the opens run into.
    const UnopenableUnits units(dir_.path());
    writeSaneConfig(dir_ / "conf", "rlx420", units.configLines());
    // A user's scanimage: root would pass the socket's permissions. The user reads the
    // configuration and the backend, but may not write to the locked socket.
    std::filesystem::permissions(
        dir_ / "conf", std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
        std::filesystem::perm_options::add);
    // The option clears root's supplementary groups as well, which could otherwise still grant
    // access. Without root the prefix is empty and scanimage runs as the tester.
    const std::string asUser =
        ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    struct Case {
        std::string unit;
        const char *said;
    };
    // The texts are SANE's own for SANE_STATUS_INVAL, SANE_STATUS_IO_ERROR and
    // SANE_STATUS_ACCESS_DENIED, so each cause has to arrive at the frontend as a status of its
    // own.
    const Case cases[] = {
        {units.missing, "Invalid argument"},
        {units.refusing, "Error during device I/O"},
        {units.locked, "Access to resource has been denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.unit);
        const RunResult opened = scanimage("-d 'rlx420:" + c.unit + "' -n", asUser);
        EXPECT_EQ(opened.exitCode, 1) << opened.output;
        EXPECT_NE(opened.output.find("open of device rlx420:" + c.unit + " failed: " + c.said),
                  std::string::npos)
            << opened.output;
    }
}

TEST_F(ScanimageTest, CtrlCMidScanEndsScanimageWithoutAWholeFrameAndEjectsTheCard) {
    // The unit lives in the test process and not in scanimage, which lets the test watch its state
    // during the scan and after scanimage has ended.
    sim::UnitServer server((dir_ / "unit.sock").string());
    ASSERT_TRUE(server.start());
    // Lines come as from a moving card, so that the signal finds the scan under way.
    server.unit().withState([](sim::UnitState &s) { s.scan.linesPerSecond = 300; });
    writeSaneConfig(dir_ / "conf", "rlx420", "unix:" + server.path() + "\ncard-wait 1\n");
    Background scan(commandLine("-d 'rlx420:unix:" + server.path() + "' --format=pnm -o card.pnm"),
                    dir_ / "scanimage.log");
    ASSERT_TRUE(scan.started());
    // Takes the three values in one withState call and returns copies, so they can be compared
    // outside it.
    auto scanState = [&] {
        return server.unit().withState([](sim::UnitState &s) {
            return std::tuple{s.card, s.scan.scanning, s.scan.readPosition};
        });
    };
    // Waits up to 20 seconds for the first data to be read. A signal sent earlier could arrive
    // before the scan starts and would test another path.
    for (int waited = 0; std::get<2>(scanState()) == 0 && waited < 20000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(std::get<2>(scanState()), 0u) << "the scan never began";
    // Reaches scanimage directly, because exec in commandLine() left no shell in between.
    scan.signal(SIGINT);
    const int status = scan.wait(20000);
    const auto log = readAll(dir_ / "scanimage.log");
    const std::string output(log.begin(), log.end());
    EXPECT_EQ(status, SANE_STATUS_CANCELLED) << output;  // scanimage exits with sane_read's status
    EXPECT_NE(output.find("received signal 2"), std::string::npos) << output;
    EXPECT_NE(output.find("sane_read: Operation was canceled"), std::string::npos) << output;
    // scanimage removes the file of an image it did not finish.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "card.pnm"));
    // scanimage writes to a .part name first and renames it when the image is complete, so both
    // names are checked.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "card.pnm.part"));
    // Read only after scanimage has ended, so this is the state the cancelled scan left behind.
    const auto [card, scanning, read] = scanState();
    EXPECT_EQ(card, sim::CardPosition::AtSlot);
    EXPECT_FALSE(scanning);
    // The bound is 18,114,432; a read position below it shows that reading stopped early.
    EXPECT_LT(read, 2u * 3u * 1288 * 2344);
}

TEST_F(ScanimageTest, CtrlCWhileThePacedVirtualUnitDrawsTheNextCardEndsWithoutACrash) {
    // The library's own paced unit draws the next card's frames on a thread of its own while
    // this one is scanned; scanimage's exit must neither wait for nor crash under it. The unit
    // logs each command: a length query follows the scan's start.
    Background scan(commandLine("-d rlx420:sim --batch=card%d.pnm --format=pnm",
                                "env RLX420_SIM_PACE=usb2 RLX420_SIM_CARDS=3 RLX420_DEBUG=debug "),
                    dir_ / "scanimage.log");
    ASSERT_TRUE(scan.started());
    const auto output = [&] {
        const auto log = readAll(dir_ / "scanimage.log");
        return std::string(log.begin(), log.end());
    };
    for (int waited = 0; output().find("command 0xaa550505") == std::string::npos && waited < 60000;
         waited += 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(output().find("command 0xaa550505"), std::string::npos) << output();
    scan.signal(SIGINT);
    EXPECT_EQ(scan.wait(20000), SANE_STATUS_CANCELLED) << "killed by a signal, or no end";
}

TEST_F(ScanimageTest, AUnitGoingAwayMidBatchEndsItWithAnErrorAndNoPartialFile) {
    // Set before the server is created, as the simulated unit runs in this process here.
    ScopedEnv cards("RLX420_SIM_CARDS", "2");
    sim::UnitServer server((dir_ / "unit.sock").string());
    ASSERT_TRUE(server.start());
    // A card is 586 block reads of two transfers each; the unit goes away 100 blocks into the
    // second card.
    server.unit().addFault({sim::FaultKind::Disconnect, 0xAA550506, 2 * (586 + 100)});
    writeSaneConfig(dir_ / "conf", "rlx420", "unix:" + server.path() + "\ncard-wait 1\n");
    const RunResult batch =
        scanimage("-d 'rlx420:unix:" + server.path() + "' --batch=card%d.pnm --format=pnm");
    // Unlike an empty pile, a lost unit must not pass for a normal end of the batch.
    EXPECT_NE(batch.exitCode, 0) << batch.output;
    EXPECT_NE(batch.output.find("Error during device I/O"), std::string::npos) << batch.output;
    // The first card was read completely before the fault, so both its faces must be intact. The
    // fault falls into the front of the second card, which would have been card3.pnm.
    expectFrame("card1.pnm", Face::Front, {});
    expectFrame("card2.pnm", Face::Back, {});
    EXPECT_FALSE(std::filesystem::exists(dir_ / "card3.pnm"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "card3.pnm.part"));
}

/// saned in standalone mode on 127.0.0.1 (the SANE port: the net backend knows no other), in a
/// process group of its own so that it and its children are stopped whatever happens.
class Saned {
public:
    /// \param user run as this user with its groups, as a service runs it (needs root);
    /// nullptr: as the test itself
    Saned(const std::filesystem::path &config, const std::filesystem::path &drive,
          const std::filesystem::path &log, const char *libraryPath = RLX420_SANE_BACKEND_DIR,
          const char *user = nullptr) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            setenv("SANE_CONFIG_DIR", config.c_str(), 1);
            setenv("LD_LIBRARY_PATH", libraryPath, 1);
            setenv("RLX420_DRIVE_C", drive.c_str(), 1);
            setenv("RLX420_DEBUG", "1", 1);
            setenv("SANE_DEBUG_RLX420", "1", 1);
            unsetenv("RLX420_UNIT");
            const std::string logPath = log.string();
            if (std::freopen(logPath.c_str(), "w", stderr) == nullptr) ::_exit(127);
            if (user != nullptr) {
                const std::string as = std::string("--reuid=") + user;
                const std::string in = std::string("--regid=") + user;
                ::execl(SETPRIV_PROGRAM, "setpriv", as.c_str(), in.c_str(), "--init-groups",
                        SANED_PROGRAM, "-l", "-e", "-b", "127.0.0.1", "-d", "3",
                        static_cast<char *>(nullptr));
            } else {
                ::execl(SANED_PROGRAM, "saned", "-l", "-e", "-b", "127.0.0.1", "-d", "3",
                        static_cast<char *>(nullptr));
            }
            ::_exit(127);
        }
        if (pid_ > 0) ::setpgid(pid_, pid_);
    }
    ~Saned() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        for (int i = 0; i < 100 && ::waitpid(pid_, nullptr, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Saned(const Saned &) = delete;
    Saned &operator=(const Saned &) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

TEST_F(ScanimageTest, ASecondClientScansDuplexThroughSaned) {
    // Server and client get separate configurations; the one from SetUp is not used here.
    writeSaneConfig(dir_ / "server", "rlx420", "sim\ncard-wait 0\n");
    std::ofstream(dir_ / "server" / "saned.conf") << "127.0.0.1\n";
    // The client's dll.conf names only the net backend, so the unit can be reached through saned
    // alone and not by loading rlx420 directly.
    writeSaneConfig(dir_ / "client", "net", "");
    std::ofstream(dir_ / "client" / "net.conf") << "connect_timeout = 5\n127.0.0.1\n";
    Saned saned(dir_ / "server", dir_.path(), dir_ / "saned.log");
    ASSERT_TRUE(saned.started());

    // Does what scanimage() does, but with the client's configuration, which commandLine() cannot
    // take.
    auto client = [&](const std::string &arguments) {
        return run("sh -c \"cd '" + dir_.path().string() + "' && " + environment(dir_ / "client") +
                   SCANIMAGE_PROGRAM " " + arguments + "\"");
    };
    // saned needs a moment to listen; the listing is retried until it answers.
    RunResult listed;
    // Sleeps add up to at most 5 seconds, plus the time of the listings themselves.
    for (int attempt = 0; attempt < 50; ++attempt) {
        listed = client("-L");
        if (listed.output.find("net:127.0.0.1:rlx420:sim") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(listed.output.find("device `net:127.0.0.1:rlx420:sim'"), std::string::npos)
        << listed.output << readAll(dir_ / "saned.log").size();
    // The net backend takes the host from the name and passes the rest, rlx420:sim, to saned as
    // the device to open.
    const RunResult duplex =
        client("-d net:127.0.0.1:rlx420:sim --source 'ADF Duplex' --batch=net%d.pnm --format=pnm");
    ASSERT_EQ(duplex.exitCode, 0) << duplex.output;
    expectFrame("net1.pnm", Face::Front, {});
    expectFrame("net2.pnm", Face::Back, {});
}

std::string readText(const std::filesystem::path &file) {
    const auto bytes = readAll(file);
    return {bytes.begin(), bytes.end()};
}

/// `rlx420 serve` in a process of its own, stopped with SIGTERM when the object goes.
class ServedUnit {
public:
    ServedUnit(const std::filesystem::path &socket, const std::vector<std::string> &access) {
        pid_ = ::fork();
        if (pid_ == 0) {
            // execv wants pointers to non-const char but does not write through them. The options
            // come before the socket path, giving for example "serve --mode 0660 --group scanner"
            // and then the path, and the list has to end with a null pointer.
            std::vector<char *> argv{const_cast<char *>(RLX420_TOOL), const_cast<char *>("serve")};
            for (const std::string &a : access) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(const_cast<char *>(socket.c_str()));
            argv.push_back(nullptr);
            // Only stdout is discarded; errors from the tool still appear in the test's own
            // output.
            if (std::freopen("/dev/null", "w", stdout) == nullptr) ::_exit(127);
            ::execv(RLX420_TOOL, argv.data());
            ::_exit(127);
        }
    }
    // The wait has no time limit and relies on the tool ending on SIGTERM. Waiting also means that
    // no process is left when the temporary directory goes.
    ~ServedUnit() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    ServedUnit(const ServedUnit &) = delete;
    ServedUnit &operator=(const ServedUnit &) = delete;

private:
    pid_t pid_ = -1;
};

// Checks first and sleeps after, so a condition already true costs nothing. It gives up after 500
// sleeps of 20 ms, about 10 seconds.
bool waitUntil(const std::function<bool()> &done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Probes by connecting and closing at once without sending anything. If no socket can be made,
// connect fails on the invalid descriptor and the answer is false.
bool tcpAccepts(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The name becomes the test's suffix, so it may hold only letters, digits and underscores.
struct ServiceAccessCase {
    const char *name;
    std::vector<std::string> access;  ///< the options of rlx420 serve
    bool scans;                       ///< saned, as its own user, gets the unit
};

void PrintTo(const ServiceAccessCase &c, std::ostream *out) {
    *out << c.name;
}

class SanedServiceTest : public ScanimageTest,
                         public ::testing::WithParamInterface<ServiceAccessCase> {};

// Debian's sane-utils runs saned as the user saned, in the group scanner; a unit served with
// rlx420 serve reaches it only when the socket lets that group in.
TEST_P(SanedServiceTest, SanedAsItsOwnUserScansAServedUnitOnlyWhenTheSocketLetsItsGroupIn) {
    const ServiceAccessCase c = GetParam();
    const passwd *saned = ::getpwnam("saned");
    const group *scanner = ::getgrnam("scanner");
    if (::geteuid() != 0 || saned == nullptr || scanner == nullptr)
        GTEST_SKIP() << "needs root, and the saned user and scanner group of sane-utils";
    const uid_t sanedUid = saned->pw_uid;

    // Everything saned reads is where that user can reach it, whatever the checkout's place.
    std::filesystem::permissions(
        dir_.path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                         std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                         std::filesystem::perms::others_exec);
    const auto lib = dir_ / "lib";
    std::filesystem::create_directory(lib);
    std::filesystem::copy_file(RLX420_SANE_BACKEND_FILE, lib / "libsane-rlx420.so.1");
    std::filesystem::copy_file(RLX420_LIBRARY_FILE, lib / "librlx420.so.1");
    const auto state = dir_ / "state";
    std::filesystem::create_directory(state);
    ASSERT_EQ(::chown(state.c_str(), sanedUid, static_cast<gid_t>(-1)), 0);
    const auto runDir = dir_ / "run";
    std::filesystem::create_directory(runDir);
    const auto socket = runDir / "unit.sock";

    ServedUnit unit(socket, c.access);
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(socket); }));
    writeSaneConfig(dir_ / "server", "rlx420", "unix:" + socket.string() + "\ncard-wait 0\n");
    std::ofstream(dir_ / "server" / "saned.conf") << "127.0.0.1\n";
    writeSaneConfig(dir_ / "client", "net", "");
    std::ofstream(dir_ / "client" / "net.conf") << "connect_timeout = 5\n127.0.0.1\n";
    Saned service(dir_ / "server", state, dir_ / "saned.log", lib.c_str(), "saned");
    ASSERT_TRUE(service.started());
    ASSERT_TRUE(waitUntil([] { return tcpAccepts(6566); })) << readText(dir_ / "saned.log");

    const RunResult scan =
        run("sh -c \"cd '" + dir_.path().string() + "' && " + environment(dir_ / "client") +
            SCANIMAGE_PROGRAM " -d 'net:127.0.0.1:rlx420:unix:" + socket.string() +
            "' --source 'ADF Front' --format=pnm -o served.pnm\"");
    if (c.scans) {
        ASSERT_EQ(scan.exitCode, 0) << scan.output << readText(dir_ / "saned.log");
        expectFrame("served.pnm", Face::Front, {});
    } else {
        EXPECT_NE(scan.exitCode, 0) << scan.output;
        // The backend says why, by the library's result, in saned's log, where the
        // administrator looks.
        EXPECT_NE(readText(dir_ / "saned.log").find("RLX420_E_ACCESS"), std::string::npos)
            << readText(dir_ / "saned.log");
    }
}

INSTANTIATE_TEST_SUITE_P(
    SocketAccess, SanedServiceTest,
    ::testing::Values(ServiceAccessCase{"OwnerOnly", {"--mode", "0600"}, false},
                      ServiceAccessCase{
                          "ScannerGroup", {"--mode", "0660", "--group", "scanner"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rlx::test::sane
