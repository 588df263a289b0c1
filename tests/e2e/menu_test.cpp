// The main menu in a real terminal: moving the highlight, leaving with Esc (the settings
// file written, the terminal as it was) and breaking off with Ctrl+C.

#include <gtest/gtest.h>

#include <optional>

#include "e2e/harness.h"

using namespace e2e;

namespace {

// Exactly one item in 15 on 3, the others in 7 on 1, across the whole width of each.
void expectOnlyHighlighted(const Screen& menu, int highlighted) {
    for (int item = 1; item <= 4; ++item) {
        Colours expected = item == highlighted ? Colours{15, 3} : Colours{7, 1};
        EXPECT_EQ(menu.text(11 + item, 29, 22), menuItems[item]);
        for (int c = 29; c <= 50; ++c)
            ASSERT_EQ(menu.coloursAt(11 + item, c), expected)
                << "item " << item << ", column " << c << "\n"
                << menu.dump();
    }
}

Screen waitForHighlight(Session& s, int item) {
    return s.waitFor([item](const Screen& m) { return highlightedMenuItem(m) == item; },
                     "item " + std::to_string(item) + " highlighted");
}

TEST(MainMenu, MovesTheHighlightWithoutWrappingAndLeavesWithEsc) {
    GameDir game;
    writeOriginalGame(game);
    Session s(game);
    expectOnlyHighlighted(waitForMenu(s), 1);

    // Up on the first item stays there, so the Down after it reaches item 2.
    s.send({"Up", "Down"});
    expectOnlyHighlighted(waitForHighlight(s, 2), 2);
    s.send("Down", 2);
    expectOnlyHighlighted(waitForHighlight(s, 4), 4);
    // Down on the last item stays; keys the menu does not use change nothing.
    s.send({"Down", "Left", "Right", "Home", "F10", "x", "1", "Tab", "Up"});
    expectOnlyHighlighted(waitForHighlight(s, 3), 3);

    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
    EXPECT_EQ(readHostText(game / "QUAVERLY.DAT"), game.dos() + "\r\n");
}

// What QUAVERLY.DAT holds before the start, and what Esc leaves in it.
struct SettingsCase {
    std::string name;
    std::optional<std::string> before;  // relative to the GameDir root; nullopt: no file
    bool makeDirectory;
    bool keepsSaved;  // the saved directory is written back; else the start directory
};

void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class Settings : public testing::TestWithParam<SettingsCase> {};

TEST_P(Settings, EscWritesTheWavDirectoryAsOneDosLine) {
    const SettingsCase& c = GetParam();
    GameDir game;
    writeOriginalGame(game);
    std::string saved;
    if (c.before) {
        std::string host = game.root + "/" + *c.before;
        if (c.makeDirectory) makeHostDirectory(host);
        saved = dosPathOf(host);
        writeHostText(game / "QUAVERLY.DAT", saved + "\r\n");
    }
    Session s(game);
    waitForMenu(s);
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    EXPECT_EQ(readHostText(game / "QUAVERLY.DAT"), (c.keepsSaved ? saved : game.dos()) + "\r\n");
    if (c.before && c.makeDirectory) {
        EXPECT_EQ(listHostDirectory(game.root + "/" + *c.before), std::vector<std::string>{})
            << "the probe must leave nothing behind";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Settings,
                         testing::Values(SettingsCase{"Absent", std::nullopt, false, false},
                                         SettingsCase{"SavedDirectoryExists", "sounds", true, true},
                                         SettingsCase{"SavedDirectoryGone", "gone", false, false}),
                         [](const auto& info) { return info.param.name; });

TEST(MainMenu, CtrlCBreaksOffWithoutSaving) {
    GameDir game;
    writeOriginalGame(game);
    Session s(game);
    waitForMenu(s);
    s.send("Down");
    waitForHighlight(s, 2);

    s.send("C-c");
    EXPECT_EQ(s.waitForExit(), 1);
    s.expectTerminalRestored();
    Screen after = s.screen();
    EXPECT_TRUE(after.contains("*Break*")) << after.dump();
    EXPECT_FALSE(hostExists(game / "QUAVERLY.DAT"));
    EXPECT_TRUE(hostExists(game / "ORIGINAL.SND"));
}

}  // namespace
