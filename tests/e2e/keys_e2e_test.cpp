// The keys a terminal program is expected to honour: Ctrl+Z and the continue, Ctrl+X for
// terminals that keep F10, keys typed while the screen is too small, and the cursor.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "e2e/harness.h"
#include "support/bank_fixture.h"

using namespace e2e;

namespace {

int centred(const std::string& text) {
    return 40 - static_cast<int>(text.size()) / 2;
}

Screen waitForSlot(Session& s, int slot) {
    const int row = slot <= 15 ? slot + 5 : slot - 10, column = slot <= 15 ? 3 : 41;
    return s.waitFor(
        [=](const Screen& screen) {
            return screen.coloursAt(row, column) == (Colours{15, 2}) &&
                   screen.coloursAt(row, column + 36) == (Colours{15, 2});
        },
        "slot " + std::to_string(slot) + " highlighted on the editing screen");
}

bool sameCells(const Screen& a, const Screen& b) {
    if (a.rows() != b.rows() || a.columns != b.columns) return false;
    for (int row = 1; row <= a.rows(); ++row)
        for (int column = 1; column <= a.columns; ++column) {
            const e2e::Cell &x = a.at(row, column), &y = b.at(row, column);
            // A blank's foreground is not seen, and the terminal may not keep it.
            if (x.glyph != y.glyph || x.dos().bg != y.dos().bg) return false;
            if (x.glyph != " " && x.dos() != y.dos()) return false;
        }
    return true;
}

void waitUntil(const std::function<bool()>& condition, const std::string& what) {
    for (int k = 0; k < 500; ++k) {
        if (condition()) return;
        std::this_thread::sleep_for(milliseconds(20));
    }
    FAIL() << "timed out waiting for " << what;
}

TEST(Suspend, CtrlZGivesTheTerminalBackAndTheContinueRedrawsTheSameScreen) {
    GameDir game;
    writeOriginalGame(game);
    Options options;
    options.ownJob = true;
    Session s(game, options);
    chooseMenuItem(s, 1);
    waitForSlot(s, 1);
    s.send("Down", 3);
    const Screen before = waitForSlot(s, 4);

    s.send("C-z");
    waitUntil([&] { return s.programStopped(); }, "the program to stop");
    Session::PaneState pane = s.pane();
    EXPECT_FALSE(pane.alternateScreen);
    EXPECT_TRUE(pane.cursorVisible);
    EXPECT_EQ(s.sttyNow(), s.sttyBefore()) << "the terminal modes while suspended";

    // As fg does it: the whole job continues.
    kill(-s.programPid(), SIGCONT);
    s.waitFor([&](const Screen& now) { return sameCells(now, before); },
              "the editing screen as it was");
    EXPECT_FALSE(s.pane().cursorVisible);
    s.send("Down");
    waitForSlot(s, 5);
    s.send("Escape");
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

// With flow control on, Ctrl+S would stop the terminal's output: the screen would seem frozen.
TEST(CtrlS, IsAKeyLikeAnyOtherAndTheScreenGoesOnChanging) {
    GameDir game;
    writeOriginalGame(game);
    Session s(game);
    waitForMenu(s);
    EXPECT_NE(s.sttyNow().find("-ixon"), std::string::npos) << s.sttyNow();
    s.send("C-s");
    s.send("Down");
    s.waitFor([](const Screen& screen) { return highlightedMenuItem(screen) == 2; },
              "the menu's bar on item 2 after Ctrl+S");
    s.send("C-q");
    s.send("Down");
    s.waitFor([](const Screen& screen) { return highlightedMenuItem(screen) == 3; },
              "the menu's bar on item 3 after Ctrl+Q");
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

TEST(CtrlX, BuildsFromTheEditingScreenAndExtractsAllFromTheSoundList) {
    GameDir game;
    writeOriginalGame(game);
    Options options;
    options.timeout = milliseconds(30000);
    Session s(game, options);

    chooseMenuItem(s, 1);
    waitForSlot(s, 1);
    s.send("C-x");
    s.waitForRow(1, "Filename (max 8 characters):");
    // The cursor stands at the insertion point while the name is typed.
    s.type("MY");
    s.waitForRow(1, "Filename (max 8 characters):MY");
    Session::PaneState pane = s.pane();
    EXPECT_TRUE(pane.cursorVisible);
    EXPECT_EQ(pane.cursorRow, 1);
    EXPECT_EQ(pane.cursorColumn, 31);
    s.type("MOD");
    s.send("Enter");
    s.waitForRow(11, "Press any key to continue");
    EXPECT_FALSE(s.pane().cursorVisible);
    EXPECT_TRUE(hostExists(game / "MYMOD.SND"));
    s.send("Enter");
    waitForMenu(s);

    chooseMenuItem(s, 4);
    waitForChooser(s, " Choose SND file for extraction ", game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, "ORIGINAL.SND");
    const std::string title = " Choose sound to extract from ORIGINAL.SND ";
    s.waitForText(1, centred(title), title, Colours{15, 4});
    s.send("C-x");
    s.waitForRow(10, "Press any key to continue");
    for (int k = 1; k <= 30; ++k)
        EXPECT_TRUE(hostExists(game / (std::string(slotNames[k]) + ".WAV"))) << slotNames[k];
    s.send("Enter");
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
}

// Esc on the main menu ends the program: typed while the notice shows, it must wait.
TEST(SizeNotice, KeysTypedWhileItShowsActOnlyAfterTheResize) {
    GameDir game;
    writeOriginalGame(game);
    Session s(game);
    waitForMenu(s);
    s.resize(60, 20);
    s.waitForAnywhere("Quaverly needs a terminal");
    s.send("Escape");
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_FALSE(s.exited()) << "the key acted on an unseen screen";
    s.resize(80, 25);
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();

    // Ctrl+C is no key: it ends the program at once.
    Session t(game);
    waitForMenu(t);
    t.resize(60, 20);
    t.waitForAnywhere("Quaverly needs a terminal");
    t.send("C-c");
    EXPECT_EQ(t.waitForExit(), 1);
    EXPECT_FALSE(t.pane().alternateScreen);
}

}  // namespace
