// The start-up under fire: signals while ORIGINAL.SND is being made, and hostile drive maps.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <optional>
#include <random>
#include <thread>

#include "e2e/harness.h"

using namespace e2e;

namespace {

// ---- Signals during the start-up backup

struct BackupSignal {
    std::string name;
    int signal;  // 0: Ctrl+C typed
};

void PrintTo(const BackupSignal& c, std::ostream* out) {
    *out << c.name;
}

class SignalledDuringTheBackup : public testing::TestWithParam<BackupSignal> {};

// At moments spread over the probes and the copy:
// ORIGINAL.SND is absent or the whole of GRIVO.SND, and GRIVO.SND is untouched. Only a
// SIGKILL may leave the copy's hidden temporary; a caught signal leaves nothing but the banks
// and restores the terminal.
TEST_P(SignalledDuringTheBackup, LeavesNoBackupOrAWholeOne) {
    const BackupSignal& c = GetParam();
    std::mt19937 random(7 + c.signal);
    int backups = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        GameDir game;
        Bytes original = writeOriginalGame(game);
        // The first file made in the game directory is the copy's: the signal follows it.
        int notices = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(notices, 0);
        inotify_add_watch(notices, game.path.c_str(), IN_CREATE);
        Session s(game);
        // Even rounds follow the first file made (the start-up's probes), odd ones the copy's.
        for (bool found = false; !found;) {
            pollfd made = {notices, POLLIN, 0};
            if (poll(&made, 1, 10000) <= 0) break;
            alignas(inotify_event) char events[4096];
            ssize_t n = read(notices, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                auto* event = reinterpret_cast<inotify_event*>(events + at);
                std::string name = event->len ? event->name : "";
                found = found || round % 2 == 0 || name.rfind(".quaverly-", 0) == 0;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        close(notices);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
        if (c.signal == 0)
            s.send("C-c");
        else
            s.signal(c.signal);
        int status = s.waitForExit();
        EXPECT_EQ(readHostFile(game / "GRIVO.SND"), original);
        // A kill in the middle of a probe leaves the probe's empty file: QUAVERLY.DAT or
        // Quaverly.XXX, which the next start takes as no settings, or ORIGINAL.SND itself,
        // which the next start finds wrong and makes anew.
        auto probed = [&](const std::string& name) {
            return c.signal == SIGKILL && readHostFile(game / name).empty();
        };
        if (hostExists(game / "ORIGINAL.SND") && !probed("ORIGINAL.SND")) {
            EXPECT_TRUE(sameBytes(readHostFile(game / "ORIGINAL.SND"), original));
            ++backups;
        }
        for (const std::string& name : listHostDirectory(game.path)) {
            if (name == "GRIVO.SND" || name == "ORIGINAL.SND") continue;
            const bool probe = name == "Quaverly.XXX" || name == "QUAVERLY.DAT";
            EXPECT_TRUE(c.signal == SIGKILL &&
                        (name.rfind(".quaverly-", 0) == 0 || (probe && probed(name))))
                << name << " is left behind";
        }
        if (c.signal != SIGKILL) {
            EXPECT_NE(status, 0);
            s.expectTerminalRestored();
            continue;
        }
        Session again(game);
        waitForMenu(again);
        EXPECT_TRUE(sameBytes(readHostFile(game / "ORIGINAL.SND"), original));
    }
    // Not a check: how many rounds came after the backup.
    std::printf("%s: a backup made in %d of 12 rounds\n", c.name.c_str(), backups);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledDuringTheBackup,
                         testing::Values(BackupSignal{"Kill", SIGKILL},
                                         BackupSignal{"Term", SIGTERM}, BackupSignal{"CtrlC", 0}),
                         [](const auto& info) { return info.param.name; });

// ---- Hostile QUAVERLY_DRIVES

struct DrivesCase {
    std::string name;
    std::function<std::string(const GameDir&)> value;
    // The report the program ends with, or "" when it starts; then the activation chooser
    // names the game directory so.
    std::string report;
    std::function<std::string(const GameDir&)> gameDirectory;
};

void PrintTo(const DrivesCase& c, std::ostream* out) {
    *out << c.name;
}

std::string asUsual(const GameDir& game) {
    return game.dos();
}

std::vector<DrivesCase> drivesCases() {
    const std::string notADrive = "\" is not a drive letter, \"=\" and an absolute directory";
    return {
        {"Empty", [](const GameDir&) { return ""; }, "", asUsual},
        {"OnlySeparators", [](const GameDir&) { return ";;;"; }, "", asUsual},
        {"VeryLongDirectory", [](const GameDir&) { return "E=/" + std::string(100000, 'a'); }, "",
         asUsual},
        {"VeryLongEntry", [](const GameDir&) { return std::string(100000, 'x'); },
         "quaverly: QUAVERLY_DRIVES entry \"" + std::string(64, 'x') + "..." + notADrive, asUsual},
        // The last mapping of a letter holds.
        {"DuplicateLetters", [](const GameDir& game) { return "C=/nowhere;C=" + game.root; }, "",
         [](const GameDir&) { return std::string("C:\\GRIVO"); }},
        {"DotDotComponents", [](const GameDir& game) { return "C=" + game.path + "/../grivo/.."; },
         "", [](const GameDir&) { return std::string("C:\\GRIVO"); }},
        // A drive without its medium, as a directory that is not there.
        {"AFile", [](const GameDir& game) { return "E=" + game / "GRIVO.SND"; }, "", asUsual},
        {"ControlCharactersInADirectory",
         [](const GameDir&) { return std::string("E=/tmp/\x01\x1b[2J\x7f"); }, "", asUsual},
        {"ControlCharactersInABadEntry",
         [](const GameDir&) { return std::string("\x1b[2J\x1b]0;T\x07"); },
         "quaverly: QUAVERLY_DRIVES entry \"?[2J?]0" + notADrive, asUsual},
    };
}

class HostileDrives : public testing::TestWithParam<DrivesCase> {};

TEST_P(HostileDrives, StartOrEndWithOneReadableLine) {
    const DrivesCase& c = GetParam();
    GameDir game;
    writeOriginalGame(game);
    Options options;
    options.env["QUAVERLY_DRIVES"] = c.value(game);
    Session s(game, options);
    if (!c.report.empty()) {
        EXPECT_EQ(s.waitForExit(), 1);
        s.expectTerminalRestored();
        // A long report wraps: the rows are read as one text.
        Screen after = s.screen();
        std::string shown;
        for (int row = 1; row <= after.rows(); ++row) shown += after.row(row);
        EXPECT_NE(shown.find(c.report), std::string::npos) << after.dump();
        return;
    }
    chooseMenuItem(s, 3);
    waitForChooser(s, " Choose SND file to activate ", c.gameDirectory(game), "SND");
    s.send("Escape");
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

INSTANTIATE_TEST_SUITE_P(Values, HostileDrives, testing::ValuesIn(drivesCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
