// Builds that do not get to their end: the earlier bank and the user's files must survive.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "builder/build_helpers.h"
#include "host/cleanup.h"

namespace {

const Bytes earlierBank = {'o', 'l', 'd', ' ', 'b', 'a', 'n', 'k'};

// Runs the body in a child process of its own process group; returns the wait status.
int inChild(const std::function<int()>& body, const std::function<void(pid_t)>& meanwhile = {}) {
    pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        int code = 99;
        try {
            code = body();
        } catch (...) {
            code = 98;
        }
        _exit(code);
    }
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
            rlimit limit{200000, 200000};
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
    if (!mounted) expected.insert("disk");
    EXPECT_EQ(hostFiles(start), expected);
}

TEST(BuilderFaults, KilledInTheMiddleOfAssemblyLeavesTheEarlierBank) {
    BuildNewFixture f;
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    const int status = inChild([&] {
        HookedTerminal terminal;
        terminal.type(" ");
        terminal.onPresent = [&] {
            if (showsAssemblyOf(f.state, 15)) raise(SIGKILL);
        };
        f.state.terminal = &terminal;
        f.build("MYMOD");
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlierBank);
    EXPECT_EQ(readHostFile(f.host("ORIGINAL.SND")), f.original);
}

TEST(BuilderFaults, KilledDuringAConversionLeavesTheEarlierBank) {
    BuildNewFixture f;
    TempDir tools;
    const std::string marker = tools / "converting";
    const std::string converter = tools / "slow-converter";
    writeHostText(converter, "#!/bin/sh\n: > '" + marker + "'\nexec sleep 30\n");
    chmod(converter.c_str(), 0755);
    writeHostFile(f.host("MYMOD.SND"), earlierBank);
    f.state.shell.converter = converter;
    f.setChoice(6, ImportWav, 0, "C:\\BOOM.WAV");

    const int status = inChild(
        [&] {
            f.build("MYMOD");
            return 0;
        },
        [&](pid_t child) {
            for (int i = 0; i < 2000 && !hostExists(marker); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE(hostExists(marker)) << "the converter never ran";
            kill(-child, SIGKILL);
        });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlierBank);
    EXPECT_EQ(readHostFile(f.host("ORIGINAL.SND")), f.original);
}

void cleanUpAndLeave(int) {
    runCleanup();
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
        writeHostFile(f.host("SHOT.RAW"), shot);
        writeHostFile(f.host("rifle.raw"), rifle);
        const int status = inChild([&] {
            HookedTerminal terminal;
            terminal.type(" ");
            terminal.onPresent = [&] {
                const bool staging =
                    rowText(f.state.console, 1, 5).find("... 20 of 30") != std::string::npos;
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

}  // namespace
