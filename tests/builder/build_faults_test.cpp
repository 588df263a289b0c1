// Builds that do not get to their end: the earlier bank and the user's files must survive.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "builder/build_helpers.h"
#include "host/cleanup.h"
#include "support/read_denial.h"
#include "support/small_disk.h"

namespace {

// Eight bytes cannot be a finished bank, whose header alone takes 482, so finding them again shows
// that the target was not replaced.
const Bytes earlierBank = {'o', 'l', 'd', ' ', 'b', 'a', 'n', 'k'};

// Runs the body in a child process of its own process group; returns the wait status.
int inChild(const std::function<int()>& body, const std::function<void(pid_t)>& meanwhile = {}) {
    // The child works on a copy of the fixture: its changes in memory are lost, and only host
    // files and the wait status reach the parent. A body therefore reports through its return
    // value.
    pid_t child = fork();
    if (child == 0) {
        // As leader of its own group, the child can be killed together with the converters that
        // stay in that group, without touching the test runner.
        setpgid(0, 0);
        int code = 99;
        try {
            code = body();
        } catch (...) {
            // An exception must not travel on into the child's copy of the test runner. Code 98
            // differs from the 0 and 7 that the tests wait for.
            code = 98;
        }
        // Leaves without unwinding, so the fixture's destructors run only in the parent, after it
        // has looked at the files.
        _exit(code);
    }
    // Comes before waitpid: an unreaped child keeps its pid, so the callback cannot signal an
    // unrelated process.
    if (meanwhile) meanwhile(child);
    int status = 0;
    waitpid(child, &status, 0);
    kill(-child, SIGKILL);  // whatever it left running
    return status;
}

// A terminal that lets a test step in whenever the build shows its progress.
struct HookedTerminal : ScriptedTerminal {
    std::function<void()> onPresent;
    void present() override {
        ScriptedTerminal::present();
        if (onPresent) onPresent();
    }
};

// Row 6 carries the assembly counter when the build starts at row 2. The dots are part of the
// search so that slot 5 does not match "... 15 of 30".
bool showsAssemblyOf(const ProgramState& state, int slot) {
    return rowText(state.console, 1, 6).find("... " + std::to_string(slot) + " of 30") !=
           std::string::npos;
}

TEST(BuilderFaults, FullDiskDuringAssemblyLeavesTheEarlierBank) {
    BuildNewFixture f;
    const std::string disk = f.host("disk");
    makeHostDirectory(disk);
    // Room for ORIGINAL.SND, the earlier bank and the staging files, not for the new bank.
    const bool mounted = mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1200k") == 0;
    // Declared after the fixture and so destroyed before it: the disk is detached before the
    // directory it is mounted on goes. MNT_DETACH works even while files on it are open.
    struct Unmount {
        std::string path;
        bool active;
        ~Unmount() {
            if (active) umount2(path.c_str(), MNT_DETACH);
        }
    } unmount{disk, mounted};
    const std::string start = mounted ? disk : f.root.path;
    if (mounted) {
        writeHostFile(disk + "/ORIGINAL.SND", f.original);
        mapDrive(f.state.dos, 'C', disk);
        selectDrive(f.state.dos, 'C');
    }
    writeHostFile(start + "/MYMOD.SND", earlierBank);
    f.setChoice(4, Disabled);

    // Gives the report of a build that ended the program, or an empty string for one that came to
    // its end, which then fails both searches below.
    auto build = [&]() -> std::string {
        try {
            f.build("MYMOD");
        } catch (const ProgramEnded& ended) {
            return ended.report;
        }
        return "";
    };
    if (mounted) {
        const std::string report = build();
        EXPECT_NE(report.find("MYMOD.SND"), std::string::npos) << report;
        EXPECT_NE(report.find("disk full"), std::string::npos) << report;
    } else {
        // Mounting refused: a file-size limit stands in for the full disk.
        const int status = inChild([&] {
            // Set in the child because a lowered hard limit would stay with the test runner. It
            // counts per file, so the report must name the bank and not a staging file.
            rlimit limit{200000, 200000};
            // By default this signal kills the process. Ignored, it lets the write fail with an
            // error that the build can report.
            signal(SIGXFSZ, SIG_IGN);
            setrlimit(RLIMIT_FSIZE, &limit);
            const std::string report = build();
            return report.find("MYMOD.SND") != std::string::npos &&
                           report.find("disk full") != std::string::npos
                       ? 0
                       : 1;
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(readHostFile(start + "/MYMOD.SND"), earlierBank);
    EXPECT_EQ(readHostFile(start + "/ORIGINAL.SND"), f.original);
    std::set<std::string> expected{"MYMOD.SND", "ORIGINAL.SND"};
    // In the fallback the unused mount point is itself an entry of the start directory.
    if (!mounted) expected.insert("disk");
    EXPECT_EQ(hostFiles(start), expected);
}

TEST(BuilderFaults, KilledInTheMiddleOfAssemblyLeavesTheEarlierBank) {
    BuildNewFixture f;
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    const int status = inChild([&] {
        HookedTerminal terminal;
        // f.build types its closing key into the fixture's terminal, which is not the one in use
        // here, so this terminal gets its own.
        terminal.type(" ");
        terminal.onPresent = [&] {
            // SIGKILL runs no handler, so the bank survives only if the build has left MYMOD.SND
            // alone up to slot 15. Staging files may remain, which is why the directory is not
            // listed below.
            if (showsAssemblyOf(f.state, 15)) raise(SIGKILL);
        };
        f.state.terminal = &terminal;
        f.build("MYMOD");
        return 0;
    });
    // Also proves that the hook fired: a build that never showed slot 15 would exit normally.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlierBank);
    EXPECT_EQ(readHostFile(f.host("ORIGINAL.SND")), f.original);
}

// The bank is written while later slots still stage, and a write refused there is no failure
// yet: the assembly writes the bank afresh, as the one-at-a-time order does, and so it comes
// out whole once the room is back.
TEST(BuilderFaults, ABankCutOffWhileWrittenAheadIsWrittenAfreshByTheAssembly) {
    BuildNewFixture f;
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    ASSERT_GT(f.original.size(), 250000u);
    const int status = inChild([&] {
        // Each staging file fits under the limit; the bank does not, until the assembly.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{200000, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        HookedTerminal terminal;
        terminal.type(" ");
        terminal.onPresent = [&] {
            rlimit none{RLIM_INFINITY, RLIM_INFINITY};
            if (showsAssemblyOf(f.state, 1)) setrlimit(RLIMIT_FSIZE, &none);
        };
        f.state.terminal = &terminal;
        clearScreen(f.state.console);
        moveCursor(f.state.console, 2, 1);
        f.request.outputName = "MYMOD";
        return buildBank(f.state, f.request).written ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expectSameBank(readHostFile(f.host("MYMOD.SND")), makePlainBank(f.expectedSlots(f.sounds)));
    EXPECT_EQ(hostFiles(f.root.path), (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND"}));
}

// A staging file that cannot be deleted (a directory has taken its name once the sounds are
// in the bank) is named, after the bank is written whole; the others go.
TEST(BuilderFaults, AStagingFileThatCannotBeDeletedIsNamedOnceTheBankIsWritten) {
    BuildNewFixture f;
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    HookedTerminal terminal;
    terminal.type(" ");
    bool swapped = false;
    terminal.onPresent = [&] {
        if (swapped || rowText(f.state.console, 1, 7).rfind("Writing new header", 0) != 0) return;
        swapped = true;
        std::remove(f.host("SHOTGUN.RAW").c_str());
        makeHostDirectory(f.host("SHOTGUN.RAW"));
        writeHostFile(f.host("SHOTGUN.RAW/kept"), earlierBank);
    };
    f.state.terminal = &terminal;
    f.request.outputName = "MYMOD";
    std::string report;
    try {
        buildBank(f.state, f.request);
    } catch (const ProgramEnded& ended) {
        report = ended.report;
    }
    EXPECT_EQ(report, "Cannot delete SHOTGUN.RAW: permission denied");
    expectSameBank(readHostFile(f.host("MYMOD.SND")), makePlainBank(f.expectedSlots(f.sounds)));
    EXPECT_EQ(hostFiles(f.root.path),
              (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "SHOTGUN.RAW"}));
}

// Builds the bank with slot 6 imported by a converter that never ends, and kills the build
// while it converts; returns the wait status.
int killedDuringAConversion(BuildNewFixture& f, const std::string& outputName) {
    TempDir tools;
    const std::string marker = tools / "converting";
    const std::string converter = tools / "slow-converter";
    writeHostText(converter, "#!/bin/sh\n: > '" + marker + "'\nexec sleep 30\n");
    chmod(converter.c_str(), 0755);
    f.state.shell.converter = converter;
    f.setChoice(6, ImportWav, 0, "C:\\BOOM.WAV");
    return inChild(
        [&] {
            f.build(outputName);
            return 0;
        },
        [&](pid_t child) {
            for (int i = 0; i < 2000 && !hostExists(marker); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(hostExists(marker)) << "the converter never ran";
            kill(-child, SIGKILL);
        });
}

TEST(BuilderFaults, KilledDuringAConversionLeavesTheEarlierBank) {
    BuildNewFixture f;
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    const int status = killedDuringAConversion(f, "MYMOD");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlierBank);
    EXPECT_EQ(readHostFile(f.host("ORIGINAL.SND")), f.original);
}

// A bank made outside the directory of the pass, whose journal does not reach it, is begun
// only once its sounds are staged: a kill during a conversion leaves nothing beside it.
TEST(BuilderFaults, KilledDuringAConversionLeavesNothingWhereTheBankIsMadeElsewhere) {
    BuildNewFixture f;
    makeHostDirectory(f.host("out"));
    writeHostFile(f.host("out/MYMOD.SND"), earlierBank);
    mapDrive(f.state.dos, 'D', f.host("out"));
    const int status = killedDuringAConversion(f, "D:\\MYMOD");
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(hostFiles(f.host("out")), std::set<std::string>{"MYMOD.SND"});
    EXPECT_EQ(readHostFile(f.host("out/MYMOD.SND")), earlierBank);
}

void cleanUpAndLeave(int) {
    runCleanup();
    // 7 tells a handled signal from a finished build (0) and from an escaped exception (98).
    _exit(7);
}

// A signal the program can catch runs the cleanup: every staging file and the unfinished bank
// go, and files that were set aside come back.
TEST(BuilderFaults, SignalMidBuildCleansUpAndPutsUserFilesBack) {
    for (int stopAt : {0, 15}) {  // during staging, during assembly
        SCOPED_TRACE(stopAt ? "assembly" : "staging");
        BuildNewFixture f;
        const Bytes shot = {'m', 'i', 'n', 'e'}, rifle = {'a', 'l', 's', 'o'};
        writeHostFile(f.host("MYMOD.SND"), earlierBank);
        // These are the staging names of slots 2 and 3, the second in lower case, so both files
        // are in the way long before slot 15 or 20.
        writeHostFile(f.host("SHOT.RAW"), shot);
        writeHostFile(f.host("rifle.raw"), rifle);
        const int status = inChild([&] {
            HookedTerminal terminal;
            terminal.type(" ");
            terminal.onPresent = [&] {
                const bool staging =
                    rowText(f.state.console, 1, 5).find("... 20 of 30") != std::string::npos;
                // raise returns only after the handler has run on this thread, so the cleanup
                // starts exactly here, between two steps of the build.
                if (stopAt ? showsAssemblyOf(f.state, stopAt) : staging) raise(SIGTERM);
            };
            signal(SIGTERM, cleanUpAndLeave);
            f.state.terminal = &terminal;
            f.build("MYMOD");
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 7);
        EXPECT_EQ(hostFiles(f.root.path),
                  (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "SHOT.RAW", "rifle.raw"}));
        EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlierBank);
        EXPECT_EQ(readHostFile(f.host("SHOT.RAW")), shot);
        EXPECT_EQ(readHostFile(f.host("rifle.raw")), rifle);
    }
}

TEST(BuilderFaults, FailedStagingEndsWithAReportAndLeavesNothingBehind) {
    // Slot 15's sound is bigger than the file-size limit: its staging file cannot be written.
    std::array<int, 31> lengths{};
    for (int k = 1; k <= 30; ++k) lengths[k] = k == 15 ? 300000 : 1000;
    Sounds sounds = makeSounds(lengths, 4);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = sounds[k];
    BuildNewFixture f;
    writeHostFile(f.host("SOURCE.SND"), makePlainBank(slots));
    loadSourceBank(f.state, "C:\\SOURCE.SND");
    f.sourceFromLoadedBank();
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    writeHostFile(f.host("SHOT.RAW"), {'m', 'i', 'n', 'e'});

    const int status = inChild([&] {
        rlimit limit{200000, 200000};
        signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            f.build("MYMOD");
        } catch (const ProgramEnded& ended) {
            return ended.report == "Cannot write BUMP.RAW: disk full" && ended.status == 1 ? 0 : 1;
        }
        return 2;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(hostFiles(f.root.path),
              (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "SHOT.RAW", "SOURCE.SND"}));
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlierBank);
    EXPECT_EQ(readHostFile(f.host("SHOT.RAW")), (Bytes{'m', 'i', 'n', 'e'}));
}

// The source bank's header cannot be read (the host refuses the read): the build ends with
// the report, where zeros taken for a short bank would write a bank of empty sounds.
TEST(BuilderFaults, ASourceBankThatCannotBeReadEndsWithTheReport) {
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(100 + k, static_cast<uint8_t>(k));
    BuildNewFixture f;
    writeHostFile(f.host("SOURCE.SND"), makePlainBank(slots));
    loadSourceBank(f.state, "C:\\SOURCE.SND");
    f.sourceFromLoadedBank();
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    std::string report;
    {
        ReadDenial refused(f.host("SOURCE.SND"));
        if (!refused.available()) GTEST_SKIP() << "no read permission notices here";
        try {
            f.build("MYMOD");
        } catch (const ProgramEnded& ended) {
            report = ended.report;
            EXPECT_EQ(ended.status, 1);
        }
    }
    EXPECT_EQ(report, "Cannot read C:\\SOURCE.SND: permission denied");
    EXPECT_EQ(hostFiles(f.root.path),
              (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "SOURCE.SND"}));
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlierBank);
}

// ---- A disk that fills up at any point of a build

// Three imported WAVs of some pages each and the rest disabled, the source bank and the WAVs
// on another drive: as the free space grows page by page, the disk fills up inside each
// staging file and inside the new bank in turn. For every number of free pages no cut-off
// file is left under any name, the earlier bank keeps its bytes unless a whole one replaced
// it, and the failure is named, on the screen when the build goes back to its key. Also when
// the space comes back once the sounds are staged (another program frees some): a cut-off
// staging file would then go into a bank that is written.
struct SweepCase {
    int atOnce;
    bool spaceComesBack;
};

void PrintTo(const SweepCase& c, std::ostream* out) {
    *out << c.atOnce << " at once" << (c.spaceComesBack ? ", space comes back" : "");
}

struct BuildFullDiskSweep : ::testing::TestWithParam<SweepCase> {};

TEST_P(BuildFullDiskSweep, NoCutOffFileAndTheFailureNamed) {
    if (std::system("sox --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no sox";
    const SweepCase c = GetParam();
    BuildNewFixture f;
    f.state.shell.atOnce = c.atOnce;
    makeHostDirectory(f.host("sounds"));
    const std::map<int, std::string> imports = {
        {3, "SHORT.WAV 0.25"}, {8, "MIDDLE.WAV 0.5"}, {20, "LONG.WAV 0.9"}};
    for (int k = 1; k <= 30; ++k) f.setChoice(k, Disabled);
    std::vector<std::string> wavs;
    for (const auto& [slot, made] : imports) {
        const std::string name = made.substr(0, made.find(' '));
        ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 -b 16 " + f.host("sounds/" + name) +
                               " synth " + made.substr(made.find(' ') + 1) + " sine 300")
                                  .c_str()),
                  0);
        f.setChoice(slot, ImportWav, 0, "D:\\SOUNDS\\" + name);
        wavs.push_back("D:\\SOUNDS\\" + name);
    }
    mapDrive(f.state.dos, 'D', f.root.path);
    f.request.sourceBankName = f.request.sourceBankPath = "D:\\ORIGINAL.SND";
    // The bank as a build on a roomy disk makes it.
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    const BuildResult roomy = f.build("MYMOD");
    ASSERT_TRUE(roomy.failure.empty()) << roomy.failure;
    const Bytes built = readHostFile(f.host("MYMOD.SND"));

    SmallDisk disk(f.host("disk"), 256 * 1024);
    mapDrive(f.state.dos, 'C', disk.path);
    selectDrive(f.state.dos, 'C');
    std::set<std::string> reports;
    bool finished = false;
    for (int pages = 0; !finished && pages <= 40; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        disk.clear();
        writeHostFile(disk.path + "/MYMOD.SND", earlierBank);
        ASSERT_TRUE(disk.leaveFree(pages * 4096));
        const std::string outcome = disk.run(pages * 4096, [&]() -> std::string {
            HookedTerminal terminal;
            terminal.type(" ");
            terminal.onPresent = [&] {
                if (c.spaceComesBack && showsAssemblyOf(f.state, 1))
                    std::remove((disk.path + "/FILLER").c_str());
            };
            f.state.terminal = &terminal;
            try {
                clearScreen(f.state.console);
                moveCursor(f.state.console, 2, 1);
                const BuildResult result = buildBank(f.state, f.request);
                if (result.written) return "done";
                // Back to its key, the build names the failure above the bank not written.
                for (int row = 5; row <= 22; ++row)
                    if (rowText(f.state.console, 1, row).rfind(result.failure + " ", 0) == 0 &&
                        rowText(f.state.console, 1, row + 1)
                                .rfind("MYMOD.SND was not written. ", 0) == 0)
                        return result.failure;
                return "not on the screen: " + result.failure;
            } catch (const ProgramEnded& ended) {
                runCleanup();
                return ended.report;
            }
        });
        finished = outcome == "done";
        bool known = finished || outcome == "Cannot write MYMOD.SND: disk full";
        for (const std::string& wav : wavs)
            known = known || outcome == "Cannot convert " + wav + ": disk full";
        EXPECT_TRUE(known) << outcome;
        reports.insert(outcome);
        std::set<std::string> left = hostFiles(disk.path);
        left.erase("FILLER");
        EXPECT_EQ(left, std::set<std::string>{"MYMOD.SND"});
        EXPECT_TRUE(readHostFile(disk.path + "/MYMOD.SND") == (finished ? built : earlierBank))
            << (finished ? "the bank written is not the whole one" : "the earlier bank changed");
    }
    EXPECT_TRUE(finished) << "the disk was never large enough";
    // One at a time, only the program writes while the disk fills up, so every cut is met.
    if (disk.mounted && c.atOnce == 1) {
        if (!c.spaceComesBack) {
            EXPECT_TRUE(reports.count("Cannot write MYMOD.SND: disk full"));
        }
        for (const std::string& wav : wavs)
            EXPECT_TRUE(reports.count("Cannot convert " + wav + ": disk full")) << wav;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildFullDiskSweep,
                         ::testing::Values(SweepCase{1, false}, SweepCase{3, false},
                                           SweepCase{1, true}, SweepCase{3, true}),
                         [](const auto& info) {
                             return "AtOnce" + std::to_string(info.param.atOnce) +
                                    (info.param.spaceComesBack ? "SpaceComesBack" : "");
                         });

}  // namespace
