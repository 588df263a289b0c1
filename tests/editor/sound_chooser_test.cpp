/*
 * Runs the sound list against a scripted keyboard and inspects the screen cells it leaves behind.
 * Keys are queued before chooseSound is called, because the call returns only once a key has given
 * an answer: 1 to 30 for a sound picked with Enter, 31 for Esc, 32 for F10. The screen tests read
 * text, frame characters and colours from the console after that return; the key tests compare the
 * answer and check that the queue was used up. Both rely on the same layout, two columns of
 * fifteen entries on rows 6 to 20.
 */
#include "editor/sound_chooser.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/frames.h"
#include "support/program_fixture.h"

namespace {

// Where entry i of the list sits.
int entryRow(int entry) {
    // Entries 1 to 15 fill rows 6 to 20 on the left, and 16 to 30 the same rows on the right:
    // entry 16 is at 16 - 10 = 6, entry 30 at 20.
    return entry <= 15 ? entry + 5 : entry - 10;
}
int entryColumn(int entry) {
    // Each column is 15 characters wide, 25 to 39 and 41 to 55; the divider takes column 40
    // between them.
    return entry <= 15 ? 25 : 41;
}

void expectColours(const ProgramFixture& f, int row, int first, int last, int foreground,
                   int background) {
    for (int column = first; column <= last; ++column) {
        const Cell& cell = f.cell(row, column);
        EXPECT_EQ(cell.foreground, foreground) << "row " << row << " column " << column;
        EXPECT_EQ(cell.background, background) << "row " << row << " column " << column;
    }
}

// Walks all thirty entries, so a highlight left behind on an earlier entry fails as well as a
// missing one. The highlighted entry is colour 15 on 2 over its full 15 columns, the others 7 on
// 1.
void expectHighlightOnly(const ProgramFixture& f, int highlighted) {
    for (int entry = 1; entry <= 30; ++entry) {
        int row = entryRow(entry), column = entryColumn(entry);
        SCOPED_TRACE("entry " + std::to_string(entry));
        if (entry == highlighted)
            expectColours(f, row, column, column + 14, 15, 2);
        else
            expectColours(f, row, column, column + 14, 7, 1);
    }
}

TEST(SoundChooserScreen, DrawsFramesEntriesDividerTitleAndHint) {
    ProgramFixture f;
    // Left over from an earlier screen: the list clears it.
    setColours(f.state.console, 14, 5);
    moveCursor(f.state.console, 23, 3);
    writeText(f.state.console, "stale");
    f.terminal.esc();

    EXPECT_EQ(chooseSound(f.state, "C:\\GAMES\\MYMOD.SND", 1), 31);

    EXPECT_EQ(f.row(23, 2, 79), std::string(78, ' '));
    expectColours(f, 23, 2, 79, 7, 1);

    // Outer frame.
    EXPECT_EQ(f.cell(1, 1).code, boxTopLeft);
    EXPECT_EQ(f.cell(1, 80).code, boxTopRight);
    EXPECT_EQ(f.cell(25, 1).code, boxBottomLeft);
    EXPECT_EQ(f.cell(25, 80).code, boxBottomRight);
    // Box codes are cast to char because f.row hands the screen row back as a std::string.
    EXPECT_EQ(f.row(25, 2, 79), std::string(78, static_cast<char>(boxHorizontal)));
    for (int row = 2; row <= 24; ++row) {
        EXPECT_EQ(f.cell(row, 1).code, boxVertical) << row;
        EXPECT_EQ(f.cell(row, 80).code, boxVertical) << row;
    }
    // Inner frame with the divider cut into its edges.
    EXPECT_EQ(f.row(5, 24, 56), std::string(1, static_cast<char>(boxTopLeft)) +
                                    std::string(15, static_cast<char>(boxHorizontal)) +
                                    static_cast<char>(boxTeeDown) +
                                    std::string(15, static_cast<char>(boxHorizontal)) +
                                    static_cast<char>(boxTopRight));
    EXPECT_EQ(f.row(21, 24, 56), std::string(1, static_cast<char>(boxBottomLeft)) +
                                     std::string(15, static_cast<char>(boxHorizontal)) +
                                     static_cast<char>(boxTeeUp) +
                                     std::string(15, static_cast<char>(boxHorizontal)) +
                                     static_cast<char>(boxBottomRight));
    for (int row = 6; row <= 20; ++row) {
        EXPECT_EQ(f.cell(row, 24).code, boxVertical) << row;
        EXPECT_EQ(f.cell(row, 40).code, boxVertical) << row;
        EXPECT_EQ(f.cell(row, 56).code, boxVertical) << row;
    }
    expectColours(f, 5, 24, 56, 7, 1);
    expectColours(f, 21, 24, 56, 7, 1);

    // Entries, padded to 15 characters.
    EXPECT_EQ(f.row(6, 25, 39), "1 SHOTGUN      ");
    EXPECT_EQ(f.row(6, 41, 55), "16 DEATH1      ");
    EXPECT_EQ(f.row(14, 25, 39), "9 EXP3B        ");
    EXPECT_EQ(f.row(15, 25, 39), "10 EXP2        ");
    EXPECT_EQ(f.row(14, 41, 55), "24 DROPSHEL    ");
    EXPECT_EQ(f.row(20, 25, 39), "15 BUMP        ");
    EXPECT_EQ(f.row(20, 41, 55), "30 BURNER      ");
    for (int entry = 1; entry <= 30; ++entry) {
        // The expected text is padded the way the list pads it: "10 EXP2" has 7 characters and
        // gets 8 blanks, so the highlight bar covers the same width on every entry.
        std::string expected = std::to_string(entry) + " " + soundNames[entry];
        expected.resize(15, ' ');
        EXPECT_EQ(f.row(entryRow(entry), entryColumn(entry), entryColumn(entry) + 14), expected);
    }

    // Title: 30 + 9 + 1 = 40 characters, from column 20.
    const std::string title = " Choose sound to extract from MYMOD.SND ";
    EXPECT_EQ(f.row(1, 20, 59), title);
    expectColours(f, 1, 20, 59, 15, 4);
    // The frame line has to carry on right beside the title at columns 19 and 60, in the normal
    // colours and not the title's.
    EXPECT_EQ(f.cell(1, 19).code, boxHorizontal);
    EXPECT_EQ(f.cell(1, 60).code, boxHorizontal);
    expectColours(f, 1, 2, 19, 7, 1);
    expectColours(f, 1, 60, 79, 7, 1);

    EXPECT_EQ(f.row(3, 26, 54), "Hit F10 to extract all sounds");
    EXPECT_EQ(f.row(3, 2, 25), std::string(24, ' '));
    expectColours(f, 3, 2, 79, 7, 1);

    expectHighlightOnly(f, 1);
}

TEST(SoundChooserScreen, TitleIsCentredOnItsLength) {
    struct Case {
        std::string path;
        std::string title;
        int column;
    };
    // The start column is 40 minus half the title length, rounded down: X.SND gives 36 characters
    // and 40 - 18 = 22, ORIGINAL.SND gives 43 and 40 - 21 = 19. The odd length is the one that
    // pins the rounding.
    const Case cases[] = {
        {"C:\\MYMOD.SND", " Choose sound to extract from MYMOD.SND ", 20},
        {"D:\\A\\B\\GRIVO.SND", " Choose sound to extract from GRIVO.SND ", 20},
        {"C:\\X.SND", " Choose sound to extract from X.SND ", 22},
        {"C:\\SOUNDS\\ORIGINAL.SND", " Choose sound to extract from ORIGINAL.SND ", 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProgramFixture f;
        f.terminal.esc();
        chooseSound(f.state, c.path, 1);
        EXPECT_EQ(f.row(1, c.column, c.column + static_cast<int>(c.title.size()) - 1), c.title);
        EXPECT_EQ(f.cell(1, c.column).foreground, 15);
        // A frame character just before the title shows that it starts no further left.
        EXPECT_EQ(f.cell(1, c.column - 1).code, boxHorizontal);
    }
}

TEST(SoundChooserKeys, MovesWithoutWrappingAndAnswers) {
    using Keys = std::function<void(ScriptedTerminal&)>;
    struct Case {
        const char* what;
        int first;
        Keys keys;
        int answer;
    };
    // Left and Right move by 15 entries, Up and Down by one, and a move that would leave the list
    // is dropped. From entry 1 the 40 Downs need 29 steps to reach 30 and the other 11 do nothing.
    // K and M have codes 75 and 77, the scan codes of Left and Right, so the chooser must tell a
    // typed letter from an extended key.
    const Case cases[] = {
        {"Enter at once", 7, [](ScriptedTerminal& t) { t.enter(); }, 7},
        {"Down", 1, [](ScriptedTerminal& t) { t.down().enter(); }, 2},
        {"Down from 15 to the right column", 15, [](ScriptedTerminal& t) { t.down().enter(); }, 16},
        {"Up from 16 to the left column", 16, [](ScriptedTerminal& t) { t.up().enter(); }, 15},
        {"Right from 15", 15, [](ScriptedTerminal& t) { t.right().enter(); }, 30},
        {"Left from 20", 20, [](ScriptedTerminal& t) { t.left().enter(); }, 5},
        {"Up at 1", 1, [](ScriptedTerminal& t) { t.up(3).enter(); }, 1},
        {"Down at 30", 30, [](ScriptedTerminal& t) { t.down(2).enter(); }, 30},
        {"Left in the left column", 4, [](ScriptedTerminal& t) { t.left().enter(); }, 4},
        {"Right in the right column", 17, [](ScriptedTerminal& t) { t.right().enter(); }, 17},
        {"down the whole list", 1, [](ScriptedTerminal& t) { t.down(40).enter(); }, 30},
        {"other keys ignored", 3,
         [](ScriptedTerminal& t) { t.type("x2 ").home().end().tab().press(59).enter(); }, 3},
        {"F10", 12, [](ScriptedTerminal& t) { t.down().f10(); }, 32},
        {"Esc", 12, [](ScriptedTerminal& t) { t.right().esc(); }, 31},
        // Scan codes of arrows are letters' codes: H (72) and P (80) are no arrows.
        {"H and P are no arrows", 5, [](ScriptedTerminal& t) { t.type("HPKM").enter(); }, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFixture f;
        c.keys(f.terminal);
        EXPECT_EQ(chooseSound(f.state, "C:\\MYMOD.SND", static_cast<int16_t>(c.first)), c.answer);
        // An empty queue shows that the list kept reading until the last scripted key and did not
        // answer early.
        EXPECT_TRUE(f.terminal.keys.empty());
    }
}

TEST(SoundChooserKeys, HighlightFollowsTheSelection) {
    ProgramFixture f;
    // Entries 14 and 16 carry the highlight on the way and have to be repainted in normal colours
    // when it moves on.
    f.terminal.down(2).right().up().esc();
    EXPECT_EQ(chooseSound(f.state, "C:\\MYMOD.SND", 14), 31);
    // 14, 15, 16, Right refused in the right column, back up to 15.
    expectHighlightOnly(f, 15);
    EXPECT_EQ(f.row(20, 25, 39), "15 BUMP        ");
    // Colours after the list are the normal pair.
    EXPECT_EQ(f.state.console.foreground, 7);
    EXPECT_EQ(f.state.console.background, 1);
}

}  // namespace
