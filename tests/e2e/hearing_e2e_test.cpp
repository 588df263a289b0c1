// Space on the editing screen with the host's real player: ALSA's default device is a file
// (or a pipe that nobody reads, where the player stays busy), set in the test HOME.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "e2e/harness.h"
#include "support/bank_fixture.h"

using namespace e2e;

namespace {

// Redefines ALSA's default device for this HOME: the file plugin copies the raw samples to the
// given path and passes them on to the null device, so no sound card is needed. It has to run
// before a player opens the device.
void writeAlsaDevice(const GameDir& game, const std::string& file) {
    writeHostText(game.home + "/.asoundrc",
                  "pcm.!default {\n  type file\n  slave.pcm \"null\"\n"
                  "  file \"" +
                      file + "\"\n  format \"raw\"\n}\n");
}

// AUDIODRIVER makes SoX's play use ALSA; with another driver the .asoundrc would have no effect.
Options alsaOptions() {
    Options options;
    options.env["AUDIODRIVER"] = "alsa";
    return options;
}

// The players started for this test's HOME that still exist.
std::vector<int> playersOf(const GameDir& game) {
    std::vector<int> found;
    const std::string home = "HOME=" + game.home;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string command = readHostText(entry.path() / "cmdline");
        // Arguments in cmdline are separated by NULs, so the program name ends at the first one. A
        // process that has exited but is not yet reaped has an empty cmdline and is not counted.
        const std::string program = command.substr(0, command.find('\0'));
        if (program != "play" && !program.ends_with("/play")) continue;
        const std::string environment = readHostText(entry.path() / "environ");
        // Entries in environ are separated by NULs too. Matching them on both sides keeps
        // HOME=/tmp/a from matching HOME=/tmp/ab; the first entry has no NUL before it, hence the
        // second test.
        if (environment.find(std::string(1, '\0') + home + '\0') != std::string::npos ||
            environment.starts_with(home + '\0'))
            found.push_back(std::stoi(name));
    }
    return found;
}

// Polls every 10 ms and returns false after 10 seconds, leaving it to the caller whether that ends
// the test.
bool waitUntil(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

Screen waitForSlotHighlighted(Session& s, int slot) {
    // Slots 1 to 15 fill the left column from row 6, the rest the right column from row 6 again:
    // slot 4 is at row 9, column 3, slot 20 at row 10, column 41.
    const int row = slot <= 15 ? slot + 5 : slot - 10, column = slot <= 15 ? 3 : 41;
    return s.waitFor(
        [=](const Screen& screen) {
            return screen.coloursAt(row, column) == (Colours{15, 2});
        },
        "slot " + std::to_string(slot) + " highlighted");
}

// From the start to the editing screen of Build new, slot highlighted.
void openBuildNewAt(Session& s, int slot) {
    waitForMenu(s);
    chooseMenuItem(s, 1);
    waitForSlotHighlighted(s, 1);
    s.send("Down", slot - 1);
    waitForSlotHighlighted(s, slot);
}

TEST(HearingE2e, WhatPlaysIsTheSlotsSoundWithTheScreenUntouched) {
    GameDir game;
    const Bytes bank = writeOriginalGame(game);
    const std::string played = game.root + "/played.raw";
    writeAlsaDevice(game, played);
    Session s(game, alsaOptions());
    openBuildNewAt(s, 4);
    const Screen before = s.screen();

    s.send("Space");
    // The game's own bank: one byte further on, three fewer.
    const size_t offset = static_cast<size_t>(entryOffsetOf(bank, 4)) + 1;
    const size_t length = static_cast<size_t>(entryLengthOf(bank, 4)) - 3;
    const Bytes sound(bank.begin() + static_cast<long>(offset),
                      bank.begin() + static_cast<long>(offset + length));
    // Both conditions are needed: before the player starts there is none to find, and while it
    // runs the file may be incomplete.
    ASSERT_TRUE(waitUntil([&] { return hostExists(played) && playersOf(game).empty(); }));
    const Bytes heard = readHostFile(played);
    // Must stop the test when too little was heard, since the next line takes length bytes from
    // the start.
    ASSERT_GE(heard.size(), length);
    EXPECT_TRUE(sameBytes(Bytes(heard.begin(), heard.begin() + static_cast<long>(length)), sound));
    // The device fills its last period with silence.
    EXPECT_LT(heard.size(), length + 8192);
    // Every byte after the sound has to be zero.
    EXPECT_EQ(std::count(heard.begin() + static_cast<long>(length), heard.end(), 0),
              static_cast<long>(heard.size() - length));
    EXPECT_EQ(s.screen().dump(), before.dump());
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"GRIVO.SND", "ORIGINAL.SND"}));

    s.send("Escape");
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
}

TEST(HearingE2e, WithoutASoundDeviceTheScreenStaysAndTheKeysGoOn) {
    GameDir game;
    writeOriginalGame(game);
    Session s(game, alsaOptions());  // ALSA without any card
    openBuildNewAt(s, 2);
    const Screen before = s.screen();
    s.send("Space");
    // The player fails at once, however long a loaded machine takes to start it.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    // No player is also what is seen before one starts, so without the pause above this could pass
    // at once.
    EXPECT_TRUE(waitUntil([&] { return playersOf(game).empty(); }));
    EXPECT_EQ(s.screen().dump(), before.dump());
    s.send("Down");
    waitForSlotHighlighted(s, 3);
    s.send("Escape");
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
}

// The name selects how the program is ended and also names the test case; status is the exit
// status expected.
struct Ending {
    const char* name;
    int status;
};

class PlayerEnds : public testing::TestWithParam<Ending> {};

TEST_P(PlayerEnds, NoPlayerOutlivesTheProgram) {
    GameDir game;
    writeOriginalGame(game);
    // Nobody reads the pipe: the player stays busy until it is ended.
    const std::string device = game.root + "/device";
    // The pipe must exist before the player opens the path, or a regular file would be created
    // there and the player would finish by itself.
    ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
    writeAlsaDevice(game, device);
    Session s(game, alsaOptions());
    openBuildNewAt(s, 1);
    s.send("Space");
    // Without a player seen running, the final check for none would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return playersOf(game).size() == 1; }));
    const std::string name = GetParam().name;
    if (name == "EscFromTheMenu") {
        s.send("Escape");
        waitForMenu(s);
        // Checked once, without polling: the player must be gone by the time the menu shows.
        EXPECT_TRUE(playersOf(game).empty()) << "leaving the screen stops the sound";
        s.send("Escape");
    } else if (name == "CtrlC") {
        s.send("C-c");
    } else {
        s.signal(SIGTERM);
    }
    EXPECT_EQ(s.waitForExit(), GetParam().status);
    EXPECT_TRUE(playersOf(game).empty());
}

// 128 + SIGTERM is 143, the shell's convention for a program ended by that signal.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerEnds,
                         testing::Values(Ending{"EscFromTheMenu", 0}, Ending{"CtrlC", 1},
                                         Ending{"Sigterm", 128 + SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
