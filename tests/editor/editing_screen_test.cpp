/*
 * Drives the editing screen with scripted keys and checks the characters and colours it leaves in
 * the console's cells. Tests queue keys on the fixture's terminal, run the screen on the fixture's
 * state, then read the cells back. The layout helpers at the top turn a slot number into its place
 * on screen, and the highlight, label and colour checks build on them. Keys must be queued before
 * the run starts, because a script without a final Esc ends by an exception when the screen asks
 * for one more key.
 */
#include "editor/editing_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/frames.h"
#include "support/program_fixture.h"

namespace {

// Slots 1 to 15 fill rows 6 to 20 of the left column, and 16 to 30 fill the same rows on the
// right: slot 15 is on row 20, slot 16 back on row 6.
int labelRow(int slot) {
    return slot <= 15 ? slot + 5 : slot - 10;
}
int labelColumn(int slot) {
    return slot <= 15 ? 3 : 41;
}
// The divider in column 40 splits the inside unevenly: columns 3 to 39 hold 37 characters, 41 to
// 78 hold 38.
int labelWidth(int slot) {
    return slot <= 15 ? 37 : 38;
}

// Runs the screen until the key script runs out, leaving it as the user would see it.
void runUntilKeysEnd(ProgramFixture& f, int16_t kind = MenuBuildNew) {
    // A normal return fails here, so scripts that leave the screen with Esc must call
    // runEditingScreen directly. The fixture outlives the exception, which keeps the last drawn
    // cells readable.
    EXPECT_THROW(runEditingScreen(f.state, kind), OutOfKeys);
}

// The slot whose label shows the highlight (15 on 2), 0 for none.
int highlightedSlot(const ProgramFixture& f) {
    for (int slot = 1; slot <= 30; ++slot)
        if (f.cell(labelRow(slot), labelColumn(slot)).background == 2) return slot;
    return 0;
}

void expectColours(const ProgramFixture& f, int row, int first, int last, int foreground,
                   int background) {
    for (int column = first; column <= last; ++column) {
        const Cell& cell = f.cell(row, column);
        // ASSERT leaves this helper at the first wrong cell, so a bad row gives one message
        // instead of dozens, while the calling test carries on.
        ASSERT_EQ(cell.foreground, foreground) << "row " << row << " column " << column;
        ASSERT_EQ(cell.background, background) << "row " << row << " column " << column;
    }
}

void expectLabels(const ProgramFixture& f, int highlighted) {
    for (int slot = 1; slot <= 30; ++slot) {
        // Colour failures name just row and column; the trace adds the slot, and its scope ends
        // with each pass.
        SCOPED_TRACE("slot " + std::to_string(slot));
        const int row = labelRow(slot), first = labelColumn(slot);
        const int last = first + labelWidth(slot) - 1;
        EXPECT_EQ(f.row(row, first, last), f.state.slots[slot].label);
        if (slot == highlighted)
            expectColours(f, row, first, last, 15, 2);
        else
            expectColours(f, row, first, last, 7, 1);
    }
}

void expectFramesAndDivider(const ProgramFixture& f) {
    const std::string edge78(78, static_cast<char>(boxHorizontal));
    // Only the corners of the top edge are checked, since the title, whose text and position vary,
    // interrupts the line between them.
    EXPECT_EQ(f.cell(1, 1).code, boxTopLeft);
    EXPECT_EQ(f.cell(1, 80).code, boxTopRight);
    EXPECT_EQ(f.row(25),
              static_cast<char>(boxBottomLeft) + edge78 + static_cast<char>(boxBottomRight));
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(f.cell(row, 1).code, boxVertical) << row;
        EXPECT_EQ(f.cell(row, 80).code, boxVertical) << row;
    }
    const std::string left(37, static_cast<char>(boxHorizontal));
    const std::string right(38, static_cast<char>(boxHorizontal));
    EXPECT_EQ(f.row(5, 2, 79), static_cast<char>(boxTopLeft) + left +
                                   static_cast<char>(boxTeeDown) + right +
                                   static_cast<char>(boxTopRight));
    EXPECT_EQ(f.row(21, 2, 79), static_cast<char>(boxBottomLeft) + left +
                                    static_cast<char>(boxTeeUp) + right +
                                    static_cast<char>(boxBottomRight));
    for (int row = 6; row <= 20; ++row) {
        EXPECT_EQ(f.cell(row, 2).code, boxVertical) << row;
        EXPECT_EQ(f.cell(row, 40).code, boxVertical) << row;
        EXPECT_EQ(f.cell(row, 79).code, boxVertical) << row;
    }
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(f.cell(5, column).background, 1) << column;
        EXPECT_EQ(f.cell(21, column).foreground, 7) << column;
    }
}

// Keys that walk from slot 1 to the slot.
void walkTo(ScriptedTerminal& terminal, int slot) {
    // For slot 20, Right goes from 1 to 16, the remainder is 5, and four Downs finish the walk.
    // Slots 1 and 16 end with down(0), which must queue nothing.
    if (slot > 15) {
        terminal.right();
        slot -= 15;
    }
    terminal.down(slot - 1);
}

TEST(EditingScreen, OpensWithFramesTitleHintAndLabels) {
    ProgramFixture f;
    // Odd colours, a moved cursor and stray text on row 23 show that the screen clears and sets
    // its own colours instead of relying on what it finds.
    setColours(f.state.console, 14, 5);
    moveCursor(f.state.console, 23, 10);
    writeText(f.state.console, "left over");
    f.state.slots[7].choice = Disabled;
    // The label is stored text, so it is rebuilt after the choice is set directly.
    buildSlotLabel(f.state.slots, 7);
    runUntilKeysEnd(f);

    EXPECT_EQ(highlightedSlot(f), 1);
    expectFramesAndDivider(f);
    EXPECT_EQ(f.row(1, 28, 52), " Building a new SND file ");
    expectColours(f, 1, 28, 52, 15, 4);
    EXPECT_EQ(f.cell(1, 27).code, boxHorizontal);
    EXPECT_EQ(f.cell(1, 53).code, boxHorizontal);
    EXPECT_EQ(f.row(3, 2, 79),
              std::string(25, ' ') + "Hit F10 to build Grivo SND" + std::string(27, ' '));
    expectColours(f, 3, 27, 52, 7, 1);
    EXPECT_EQ(f.row(23, 2, 79), std::string(78, ' '));
    expectColours(f, 23, 2, 79, 7, 1);
    expectLabels(f, 1);
    // Slot 7 is on row 12; 7 characters, 15 spaces and 15 more fill the 37 columns.
    EXPECT_EQ(f.row(12, 3, 39), "7 LARPA" + std::string(15, ' ') + "-Disable sound-");
}

struct TitleCase {
    std::string bankName;
    int column;
};

class ModifyTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(ModifyTitle, IsCentredOnRowOne) {
    ProgramFixture f;
    f.state.sourceBankName = GetParam().bankName;
    runUntilKeysEnd(f, MenuModify);
    const std::string title = " Editing " + GetParam().bankName + " ";
    // The expected start columns fit 40 minus half the title length, rounded down: 19 characters
    // give 40 - 9 = 31, ending at column 49.
    const int last = GetParam().column + static_cast<int>(title.size()) - 1;
    EXPECT_EQ(f.row(1, GetParam().column, last), title);
    expectColours(f, 1, GetParam().column, last, 15, 4);
    EXPECT_EQ(f.cell(1, GetParam().column - 1).code, boxHorizontal);
    EXPECT_EQ(f.cell(1, last + 1).code, boxHorizontal);
}

INSTANTIATE_TEST_SUITE_P(EditingScreen, ModifyTitle,
                         ::testing::Values(TitleCase{"MYMODBNK.SND", 29},  // 22 characters
                                           TitleCase{"MYMOD.SND", 31},     // 19 characters
                                           TitleCase{"A.SND", 33}));       // 15 characters

// Left and Right move by 15 slots within a row, while Up and Down follow slot order and so cross
// between the columns at 15 and 16.
struct MoveCase {
    int from;
    int scanCode;
    int to;
};

class EditingScreenMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(EditingScreenMove, HighlightsTheNeighbour) {
    ProgramFixture f;
    walkTo(f.terminal, GetParam().from);
    f.terminal.press(GetParam().scanCode);
    runUntilKeysEnd(f);
    EXPECT_EQ(highlightedSlot(f), GetParam().to);
    expectLabels(f, GetParam().to);
}

INSTANTIATE_TEST_SUITE_P(EditingScreen, EditingScreenMove,
                         ::testing::Values(MoveCase{7, scanRight, 22}, MoveCase{22, scanLeft, 7},
                                           MoveCase{15, scanDown, 16}, MoveCase{16, scanUp, 15},
                                           MoveCase{1, scanRight, 16}, MoveCase{30, scanLeft, 15},
                                           MoveCase{29, scanDown, 30}, MoveCase{2, scanUp, 1}));

struct StillCase {
    int slot;
    std::string key;
};

class EditingScreenStill : public ::testing::TestWithParam<StillCase> {};

// No wrap-around, and keys the screen does not use draw nothing at all.
TEST_P(EditingScreenStill, KeyLeavesTheScreenAsItWas) {
    // The control run makes the same walk without the extra key, so any difference between the two
    // pages comes from that key.
    ProgramFixture before;
    walkTo(before.terminal, GetParam().slot);
    runUntilKeysEnd(before);

    ProgramFixture after;
    walkTo(after.terminal, GetParam().slot);
    after.terminal.keys.push_back(GetParam().key);
    runUntilKeysEnd(after);

    EXPECT_EQ(highlightedSlot(after), GetParam().slot);
    EXPECT_TRUE(after.state.console.pages[1] == before.state.console.pages[1]);
}

// Slot 5 has neighbours above, below and to the right, so a key wrongly taken for one of those
// moves would show. Plain H matters because its character code, 72, is also the PC scan code of
// Up.
INSTANTIATE_TEST_SUITE_P(
    EditingScreen, EditingScreenStill,
    ::testing::Values(StillCase{1, extendedKey(scanUp)}, StillCase{30, extendedKey(scanDown)},
                      StillCase{1, extendedKey(scanLeft)}, StillCase{15, extendedKey(scanLeft)},
                      StillCase{16, extendedKey(scanRight)}, StillCase{30, extendedKey(scanRight)},
                      StillCase{5, "a"}, StillCase{5, "7"}, StillCase{5, "\t"}, StillCase{5, "\b"},
                      StillCase{5, extendedKey(59)},  // F1
                      StillCase{5, extendedKey(67)},  // F9
                      StillCase{5, extendedKey(scanHome)}, StillCase{5, std::string(1, 'H')}));

TEST(EditingScreen, EscReturnsAndLeavesTheTableAsItIs) {
    ProgramFixture f;
    f.state.slots[4].choice = Disabled;
    f.terminal.down(3).esc();
    // No exception is expected: reading another key after Esc would throw OutOfKeys and fail the
    // test.
    runEditingScreen(f.state, MenuBuildNew);
    EXPECT_TRUE(f.terminal.keys.empty());
    EXPECT_EQ(f.state.slots[4].choice, Disabled);
    EXPECT_EQ(highlightedSlot(f), 4);
}

TEST(EditingScreen, RedrawsEverythingAfterTheMenuCloses) {
    ProgramFixture before;
    walkTo(before.terminal, 12);
    runUntilKeysEnd(before);

    ProgramFixture after;
    walkTo(after.terminal, 12);
    after.terminal.enter().down().esc();  // the menu covers rows 10 to 15, then Esc
    runUntilKeysEnd(after);

    // Down moved the menu's selection, but Esc must drop it, leaving the slot's choice unchanged.
    EXPECT_EQ(after.state.slots[12].choice, UseOriginal);
    EXPECT_EQ(highlightedSlot(after), 12);
    EXPECT_TRUE(after.state.console.pages[1] == before.state.console.pages[1]);
}

TEST(EditingScreen, AppliedChoiceShowsInTheRedrawnScreen) {
    ProgramFixture f;
    walkTo(f.terminal, 20);
    f.terminal.enter().down().enter();  // Disable sound
    runUntilKeysEnd(f);
    EXPECT_EQ(f.state.slots[20].choice, Disabled);
    EXPECT_EQ(f.row(10, 41, 78), "20 HURT2" + std::string(15, ' ') + "-Disable sound-");
    expectColours(f, 10, 41, 78, 15, 2);
    expectFramesAndDivider(f);
    // Slots 5 and 20 share row 10, which the menu covered. Columns 28 to 50 take the last 12
    // characters of the left label, the divider and the first 10 of the right one.
    EXPECT_EQ(f.row(10, 28, 50), f.state.slots[5].label.substr(25) +
                                     static_cast<char>(boxVertical) +
                                     f.state.slots[20].label.substr(0, 10));
}

TEST(EditingScreen, F10GoesOnToTheNamePrompt) {
    ProgramFixture f;
    f.terminal.down(2).f10();
    // The keys run out while the prompt waits for a name, so its text is still on row 1.
    runUntilKeysEnd(f);
    EXPECT_EQ(f.row(1), "Filename (max 8 characters):" + std::string(52, ' '));
}

}  // namespace
