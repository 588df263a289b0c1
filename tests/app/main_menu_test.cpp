/*
 * Tests the menu, the main loop around it and the saving of the settings at the exit. The menu
 * tests compare the whole screen, cell by cell, with a picture computed by expectedMenuCell. The
 * loop and settings tests work in a game directory on the host and read QUAVERLY.DAT back after
 * the program has written or refused to write it. Where an error is expected, the program's end
 * arrives as a ProgramEnded exception with its report and status. Tests that depend on file modes
 * run their calls as an unprivileged user and are skipped where there is none.
 */
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "app/app_fixture.h"
#include "console/frames.h"
#include "support/read_denial.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Entry 0 is a filler so that items count from 1 like the selection. Each text is 22 characters
// wide, filling columns 29 to 50.
const char* const items[] = {"", "    Build new SND     ", "  Modify existing SND ",
                             "   Activate SND Mod   ", "   Sound Extractor    "};

struct MenuFixture : ProgramFixture {
    MenuFixture() { clearScreen(state.console); }
    int16_t run(int16_t selection) {
        // mainMenu changes its argument, so the local copy carries the outcome back.
        mainMenu(state, selection);
        return selection;
    }
};

// Computes one cell from the layout alone, independently of the drawing code. The cases go from
// the frames inwards, and whatever none of them claims is a blank in 7 on 1.
Cell expectedMenuCell(int highlighted, int row, int column) {
    const std::string title = " Grivo Quaverly v1.3 ";
    // Gives the frame character at this place, or 0 when the place is not on the frame. Corners
    // are tested first, because they also lie on the edges.
    auto frame = [&](int left, int top, int right, int bottom) -> uint8_t {
        bool inColumns = column >= left && column <= right, inRows = row >= top && row <= bottom;
        if (row == top && column == left) return boxTopLeft;
        if (row == top && column == right) return boxTopRight;
        if (row == bottom && column == left) return boxBottomLeft;
        if (row == bottom && column == right) return boxBottomRight;
        if ((row == top || row == bottom) && inColumns) return boxHorizontal;
        if ((column == left || column == right) && inRows) return boxVertical;
        return 0;
    };
    if (uint8_t code = frame(1, 1, 80, 25)) return {code, 7, 1};
    if (uint8_t code = frame(28, 11, 51, 16)) return {code, 7, 1};
    // The title is 21 characters for columns 30 to 50, on the row just above the inner box.
    if (row == 10 && column >= 30 && column <= 50)
        return {static_cast<uint8_t>(title[column - 30]), 15, 4};
    if (row >= 12 && row <= 15 && column >= 29 && column <= 50) {
        // Row 12 shows item 1 and row 15 item 4.
        int item = row - 11;
        uint8_t code = static_cast<uint8_t>(items[item][column - 29]);
        return item == highlighted ? Cell{code, 15, 3} : Cell{code, 7, 1};
    }
    return {32, 7, 1};
}

void expectMenuScreen(const ProgramFixture& fixture, int highlighted) {
    // ASSERT leaves this function at the first wrong cell, so a shifted screen gives one report
    // instead of up to 2000. The calling test still goes on.
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(fixture.cell(row, column), expectedMenuCell(highlighted, row, column))
                << "row " << row << ", column " << column << ", highlight " << highlighted;
}

TEST(MainMenu, ScreenOnEachOpeningItem) {
    for (int16_t selection = 1; selection <= 4; ++selection) {
        MenuFixture fixture;
        fixture.terminal.enter();
        EXPECT_EQ(fixture.run(selection), selection);
        expectMenuScreen(fixture, selection);
        // The highlight is drawn in other colours, so this checks that the normal ones are current
        // again when the menu returns.
        EXPECT_EQ(fixture.state.console.foreground, 7);
        EXPECT_EQ(fixture.state.console.background, 1);
    }
}

TEST(MainMenu, Keys) {
    struct Case {
        const char* what;
        int16_t from;
        std::function<void(ScriptedTerminal&)> keys;
        int16_t result;
        int highlighted;  // on screen afterwards
    };
    // The result and the highlight are separate: Esc returns 5 from any item, while the screen
    // keeps the item last reached. Moves stop at the ends, so six Downs from 1 give 4, just as
    // three do.
    const Case cases[] = {
        {"Enter", 1, [](ScriptedTerminal& t) { t.enter(); }, 1, 1},
        {"Down", 1, [](ScriptedTerminal& t) { t.down().enter(); }, 2, 2},
        {"Down to the last", 1, [](ScriptedTerminal& t) { t.down(3).enter(); }, 4, 4},
        {"no wrap at the bottom", 1, [](ScriptedTerminal& t) { t.down(6).enter(); }, 4, 4},
        {"no wrap at the top", 1, [](ScriptedTerminal& t) { t.up(2).enter(); }, 1, 1},
        {"Up", 4, [](ScriptedTerminal& t) { t.up(2).enter(); }, 2, 2},
        {"down and up", 2, [](ScriptedTerminal& t) { t.down(2).up().enter(); }, 3, 3},
        {"Esc", 3, [](ScriptedTerminal& t) { t.esc(); }, 5, 3},
        {"Esc after moving", 1, [](ScriptedTerminal& t) { t.down().esc(); }, 5, 2},
        {"ignored keys", 2,
         [](ScriptedTerminal& t) {
             t.left().right().home().end().f10().press(scanPageDown).tab();
             t.type("HPx1 \b");  // H and P have the codes of Up's and Down's scan codes
             t.enter();
         },
         2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MenuFixture fixture;
        c.keys(fixture.terminal);
        EXPECT_EQ(fixture.run(c.from), c.result);
        // A key left over would mean the menu returned too early.
        EXPECT_TRUE(fixture.terminal.keys.empty()) << "the menu stops at Enter or Esc";
        expectMenuScreen(fixture, c.highlighted);
    }
}

TEST(MainMenu, KeepsWaitingUntilEnterOrEsc) {
    MenuFixture fixture;
    fixture.terminal.down();
    // The script holds no Enter or Esc, so the menu asks for a key that is not there, and the
    // exception shows it was still waiting.
    EXPECT_THROW(fixture.run(1), OutOfKeys);
    expectMenuScreen(fixture, 2);
}

struct LoopFixture : GameFixture {
    LoopFixture() {
        writeHostFile(game("ORIGINAL.SND"), originalBank());
        // The backup has to be in place before start-up runs; the tests then begin with the state
        // start-up leaves.
        startUp(state);
    }
};

TEST(MainLoop, EscWritesTheSettingsAndReturns) {
    LoopFixture fixture;
    fixture.terminal.esc();
    runMainLoop(fixture.state);
    EXPECT_EQ(fixture.state.menuSelection, MenuExit);
    // No settings file existed, so the directory written is the one the program started in.
    EXPECT_EQ(readHostText(fixture.game("QUAVERLY.DAT")), "C:\\GAME\r\n");
    expectMenuScreen(fixture, 1);
}

// The next flow's own Esc (or, while a flow is not there yet, the menu's) ends each script.
TEST(MainLoop, ACancelledModifyReopensOnItsItemWithTheSlotsReset) {
    LoopFixture fixture;
    resetSlotChoices(fixture.state.slots);
    // A choice that differs from the default is needed to see the reset; the label is rebuilt to
    // match it.
    fixture.state.slots[5].choice = Disabled;
    buildSlotLabel(fixture.state.slots, 5);
    // Down and Enter open Modify, the first Esc cancels it and the second leaves the menu.
    fixture.terminal.down().enter().esc().esc();
    runMainLoop(fixture.state);
    expectMenuScreen(fixture, 2);
    EXPECT_EQ(fixture.state.slots[5].choice, UseOriginal);
    EXPECT_EQ(fixture.state.slots[5].label, "5 BLASTER          Use original sound");
    EXPECT_EQ(currentPath(fixture.state.dos), "C:\\GAME");
}

TEST(MainLoop, BuildNewReopensOnItsItem) {
    LoopFixture fixture;
    // From item 3, two Ups reach item 1, so the highlight seen at the end comes from the choice
    // made and not from the opening value.
    fixture.state.menuSelection = 3;
    fixture.terminal.up(2).enter().esc().esc();
    runMainLoop(fixture.state);
    expectMenuScreen(fixture, 1);
    EXPECT_EQ(fixture.state.slots[30].label, "30 BURNER           Use original sound");
}

TEST(SaveSettings, WritesExactlyTheDirectoryAndALineEnd) {
    GameFixture fixture;
    // The old text is longer than the new one, so bytes left behind by a mere overwrite would
    // show.
    writeHostText(fixture.game("QUAVERLY.DAT"), "C:\\A\\MUCH\\LONGER\\OLD\\DIRECTORY\r\n");
    fixture.state.wavDirectory = "C:\\SOUNDS";
    saveSettingsAndExit(fixture.state);
    EXPECT_EQ(readHostText(fixture.game("QUAVERLY.DAT")), "C:\\SOUNDS\r\n");
    // Nothing else may remain in the directory, such as a temporary file from the saving.
    EXPECT_EQ(listHostDirectory(fixture.game("")), std::vector<std::string>{"QUAVERLY.DAT"});
}

TEST(SaveSettings, ASavedRootComesBackAtTheNextStart) {
    GameFixture fixture;
    writeHostFile(fixture.game("ORIGINAL.SND"), originalBank());
    fixture.state.wavDirectory = "C:\\";
    saveSettingsAndExit(fixture.state);
    // The root keeps its own '\', the one case where the saved path ends in one.
    EXPECT_EQ(readHostText(fixture.game("QUAVERLY.DAT")), "C:\\\r\n");
    // A second game directory gets the saved file's bytes and nothing else of the first program's
    // state.
    GameFixture next;
    writeHostFile(next.game("ORIGINAL.SND"), originalBank());
    writeHostFile(next.game("QUAVERLY.DAT"), readHostFile(fixture.game("QUAVERLY.DAT")));
    startUp(next.state);
    EXPECT_EQ(next.state.wavDirectory, "C:\\");
}

TEST(SaveSettings, AFailureEndsTheProgramAndKeepsTheOldFile) {
    GameFixture fixture;
    // A directory that is not empty stands under the file's name, so no file can take its place.
    makeHostDirectory(fixture.game("QUAVERLY.DAT/OLD"));
    fixture.state.wavDirectory = "C:\\SOUNDS";
    try {
        saveSettingsAndExit(fixture.state);
        FAIL() << "the program should have ended";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 1);
        // Only the start of the report is compared; the cause after it is left open.
        EXPECT_EQ(ended.report.rfind("Cannot create QUAVERLY.DAT: ", 0), 0u) << ended.report;
    }
    EXPECT_EQ(listHostDirectory(fixture.game("")), std::vector<std::string>{"QUAVERLY.DAT"});
    EXPECT_TRUE(hostExists(fixture.game("QUAVERLY.DAT/OLD")));
}

TEST(SaveSettings, AWriteProtectedDirectoryIsReported) {
    GameFixture fixture;
    // The directory refuses new files, while the mode of the root above still lets the other user
    // pass through.
    fs::permissions(fixture.game(""), fs::perms(0555));
    fs::permissions(fixture.root.path, fs::perms(0755));
    ChildRun run = runUnprivileged([&](std::string& output) {
        try {
            saveSettingsAndExit(fixture.state);
            output = "saved";
            // Both endings give status 1, so it is the output that tells a wrong save from the
            // expected refusal.
            return 1;
        } catch (const ProgramEnded& ended) {
            output = ended.report;
            return ended.status;
        }
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Cannot create QUAVERLY.DAT: permission denied");
}

// A game directory with its verified backup whose QUAVERLY.DAT names C:\SOUNDS, that
// directory spelled on the host as given; returns the file's text.
std::string saveWavDirectory(GameFixture& fixture, const std::string& spelling) {
    writeHostFile(fixture.game("ORIGINAL.SND"), originalBank());
    makeHostDirectory(fixture.host(spelling));
    const std::string saved = "C:\\SOUNDS\r\n";
    writeHostText(fixture.game("QUAVERLY.DAT"), saved);
    return saved;
}

// A setting the start could not read is never replaced by one it did not see: the exit says so
// and the file keeps its bytes. Before, the exit wrote the start directory over it.
TEST(SaveSettings, ASettingsFileTheStartCouldNotReadIsKept) {
    GameFixture fixture;
    const std::string saved = saveWavDirectory(fixture, "SOUNDS");
    // Only the reading of the file is refused. The directory is open to everyone, so the host
    // would allow a replacement, and keeping the file is the program's own doing.
    fs::permissions(fixture.game("QUAVERLY.DAT"), fs::perms::none);
    fs::permissions(fixture.game(""), fs::perms::all);
    fs::permissions(fixture.root.path, fs::perms(0755));
    ChildRun run = runUnprivileged([&](std::string& output) {
        try {
            startUp(fixture.state);
            // The directory goes out before the exit is tried, so one text shows both halves:
            // start-up fell back to C:\GAME, then the exit refused.
            output = fixture.state.wavDirectory + " ";
            saveSettingsAndExit(fixture.state);
            output += "saved";
            return 0;
        } catch (const ProgramEnded& ended) {
            output += ended.report;
            return ended.status;
        }
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "C:\\GAME Cannot read QUAVERLY.DAT: permission denied");
    EXPECT_EQ(readHostText(fixture.game("QUAVERLY.DAT")), saved);
    EXPECT_EQ(listHostDirectory(fixture.game("")),
              (std::vector<std::string>{"ORIGINAL.SND", "QUAVERLY.DAT"}));
}

// The saved directory's parent cannot be listed (a failing disk): its name is still found as
// spelled on the host, and the exit keeps the setting.
TEST(SaveSettings, ADirectoryWhoseListingIsRefusedStillHoldsTheSavedOne) {
    GameFixture fixture;
    // The host's spelling is in small letters while the file says SOUNDS, so the name has to be
    // matched without regard to case.
    saveWavDirectory(fixture, "sounds");
    {
        ReadDenial denial(fixture.host(""));
        if (!denial.available()) GTEST_SKIP() << "no permission notices";
        ASSERT_FALSE(fixture.startUpEnds());
        // Without a refused access the test would pass and prove nothing.
        EXPECT_GT(denial.denied(), 0);
    }
    EXPECT_EQ(fixture.state.wavDirectory, "C:\\SOUNDS");
}

// The host refuses the reads of a file it opens (a failing disk): the same.
TEST(SaveSettings, ASettingsFileWhoseReadsAreRefusedIsKept) {
    GameFixture fixture;
    const std::string saved = saveWavDirectory(fixture, "SOUNDS");
    // Declared outside the block because the checks come after it: the denial has to end before
    // the test itself can read QUAVERLY.DAT.
    std::optional<ProgramEnded> ended;
    {
        ReadDenial denial(fixture.game("QUAVERLY.DAT"));
        if (!denial.available()) GTEST_SKIP() << "no permission notices";
        // The refused read does not end start-up; it goes on with the start directory, as checked
        // below.
        ASSERT_FALSE(fixture.startUpEnds());
        try {
            saveSettingsAndExit(fixture.state);
        } catch (const ProgramEnded& end) {
            ended = end;
        }
    }
    // Still empty means that saveSettingsAndExit returned normally.
    ASSERT_TRUE(ended) << "the exit replaced the setting";
    EXPECT_EQ(ended->status, 1);
    EXPECT_EQ(ended->report, "Cannot read QUAVERLY.DAT: permission denied");
    EXPECT_EQ(fixture.state.wavDirectory, "C:\\GAME");
    EXPECT_EQ(readHostText(fixture.game("QUAVERLY.DAT")), saved);
    EXPECT_EQ(listHostDirectory(fixture.game("")),
              (std::vector<std::string>{"ORIGINAL.SND", "QUAVERLY.DAT"}));
}

}  // namespace
