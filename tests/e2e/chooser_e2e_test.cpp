// Activate SND Mod in a real terminal: a bank picked through the file chooser replaces the
// game's bank, ORIGINAL.SND puts the game's sounds back, and a write-protected GRIVO.SND
// keeps its bytes while the failure is shown.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "e2e/harness.h"
#include "support/bank_fixture.h"

using namespace e2e;

namespace {

const std::string activateTitle = " Choose SND file to activate ";
const std::string activated = " SND Mod has been activated! ";
const std::string notActivated = " SND Mod could not be activated! ";
const std::string pressAnyKey = " Press any key to continue ";

int centred(const std::string& text) {
    return 40 - static_cast<int>(text.size()) / 2;
}

// A bank shaped as the builder writes one, its samples all `fill` so banks tell apart.
Bytes builtBank(uint8_t fill) {
    std::array<PlainSlot, 31> slots{};
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(50 + k, static_cast<uint8_t>(fill + k));
    return makePlainBank(slots);
}

Screen waitForHighlight(Session& s, int item) {
    return s.waitFor([item](const Screen& m) { return highlightedMenuItem(m) == item; },
                     "main menu item " + std::to_string(item) + " highlighted");
}

// The two lines of a finished activation, waiting for the key.
Screen waitForOutcome(Session& s, const std::string& outcome) {
    s.waitForText(24, centred(pressAnyKey), pressAnyKey);
    return s.waitForText(23, centred(outcome), outcome);
}

bool isFrameGlyph(const std::string& glyph) {
    static const std::vector<std::string> frame = {"─", "│", "└", "┘", "┌", "┐", "░", "█"};
    return std::find(frame.begin(), frame.end(), glyph) != frame.end();
}

TEST(Activation, CopiesAPickedBankAndOriginalSndRestoresTheGame) {
    GameDir game;
    Bytes original = writeOriginalGame(game);
    const std::string mods = game.root + "/mods";
    makeHostDirectory(mods);
    writeHostFile(mods + "/ALPHA.SND", builtBank(1));
    const Bytes loud = builtBank(100);
    writeHostFile(mods + "/LOUD.SND", loud);
    Session s(game);

    // Two directories away: up to the parent, then down into MODS.
    chooseMenuItem(s, 3);
    Screen chooser = waitForChooser(s, activateTitle, game.dos(), "SND");
    EXPECT_EQ(highlightedChooserFile(chooser), "GRIVO.SND");
    s.send("Tab");
    enterInChooser(s, ChooserPane::Directories, "..");
    waitForChooser(s, activateTitle, dosPathOf(game.root), "SND");
    enterInChooser(s, ChooserPane::Directories, "MODS");
    chooser = waitForChooser(s, activateTitle, dosPathOf(mods), "SND");
    // The directories pane keeps the keys across listings; Tab takes them to the files.
    EXPECT_EQ(highlightedChooserDirectory(chooser), "..");
    s.send("Tab");
    enterInChooser(s, ChooserPane::Files, "LOUD.SND");

    Screen done = waitForOutcome(s, activated);
    EXPECT_EQ(done.text(1, centred(activateTitle), static_cast<int>(activateTitle.size())),
              activateTitle)
        << "the message is written over the chooser\n"
        << done.dump();
    EXPECT_TRUE(sameBytes(readHostFile(game / "GRIVO.SND"), loud));
    EXPECT_TRUE(sameBytes(readHostFile(mods + "/LOUD.SND"), loud));
    s.send("x");
    waitForHighlight(s, 3);

    // ORIGINAL.SND in the start directory, where the chooser opens again.
    s.send("Enter");
    chooser = waitForChooser(s, activateTitle, game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, "ORIGINAL.SND");
    waitForOutcome(s, activated);
    EXPECT_TRUE(sameBytes(readHostFile(game / "GRIVO.SND"), original));
    s.send("Enter");
    waitForHighlight(s, 3);

    // GRIVO.SND itself is never copied: straight back to the menu, without a word.
    writeHostFile(mods + "/MYGRIVO.SND", loud);
    s.send("Enter");
    waitForChooser(s, activateTitle, game.dos(), "SND");
    s.send("Tab");
    enterInChooser(s, ChooserPane::Directories, "..");
    waitForChooser(s, activateTitle, dosPathOf(game.root), "SND");
    enterInChooser(s, ChooserPane::Directories, "MODS");
    waitForChooser(s, activateTitle, dosPathOf(mods), "SND");
    s.send("Tab");
    enterInChooser(s, ChooserPane::Files, "MYGRIVO.SND");
    Screen menu = waitForMenu(s);
    EXPECT_EQ(highlightedMenuItem(menu), 3);
    EXPECT_FALSE(menu.contains("activated")) << menu.dump();
    EXPECT_TRUE(sameBytes(readHostFile(game / "GRIVO.SND"), original));

    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

TEST(Activation, AWriteProtectedGameBankKeepsItsBytesAndTheFailureIsShown) {
    GameDir game;
    Bytes original = writeOriginalGame(game);
    writeHostFile(game / "LOUD.SND", builtBank(100));
    ASSERT_EQ(chmod((game / "GRIVO.SND").c_str(), 0444), 0);
    Options options;
    options.unprivileged = true;  // the directory is writable; only the file is protected
    Session s(game, options);

    chooseMenuItem(s, 3);
    waitForChooser(s, activateTitle, game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, "LOUD.SND");
    Screen failed = waitForOutcome(s, notActivated);
    EXPECT_FALSE(failed.contains(activated)) << failed.dump();

    // The reason stands on row 22, centred, with one blank at each end: it covers the frames'
    // bottom edges (columns 5 to 58 and 60 to 75) there, column 59 aside, which is blank.
    auto covered = [&](int column) {
        return column != 59 && !isFrameGlyph(failed.at(22, column).glyph);
    };
    int first = 5, last = 75;
    while (first <= 75 && !covered(first)) ++first;
    while (last >= 5 && !covered(last)) --last;
    ASSERT_LT(first + 2, last) << "no reason on row 22\n" << failed.dump();
    const int length = last - first + 1;
    EXPECT_EQ(first, 40 - length / 2) << failed.dump();
    EXPECT_EQ(failed.at(22, first).glyph, " ") << failed.dump();
    EXPECT_EQ(failed.at(22, last).glyph, " ") << failed.dump();
    EXPECT_NE(failed.at(22, first + 1).glyph, " ") << failed.dump();

    EXPECT_TRUE(sameBytes(readHostFile(game / "GRIVO.SND"), original));
    struct stat info {};
    ASSERT_EQ(stat((game / "GRIVO.SND").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"GRIVO.SND", "LOUD.SND", "ORIGINAL.SND"}))
        << "nothing may be left behind by the failed copy";

    s.send("Down");
    waitForHighlight(s, 3);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

}  // namespace
