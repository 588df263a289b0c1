/*
 * Runs the slot choice menu against a scripted terminal and checks the drawn cells and the slot
 * table it leaves. A test prepares the slots in the program state and queues its keys before it
 * starts the menu, which reads them one by one. Without a closing Enter or Esc the keys run out,
 * OutOfKeys is thrown out of the menu, and its screen stays as last drawn for the checks. With one
 * the menu returns, and the checks turn to choices, sources, labels and directories. A second,
 * fresh fixture is used where another menu state has to be compared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/frames.h"
#include "editor/editing_screen.h"
#include "support/program_fixture.h"
#include "util/helpers.h"

namespace {

// The label is rebuilt last because it is stored text made from the other fields; a stale one
// would fail expectLabelsCurrent. No WAV path is set here, so slots that import are filled in by
// hand.
void setChoice(ProgramState& state, int slot, int16_t choice, int16_t source = 0) {
    state.slots[slot].choice = choice;
    state.slots[slot].sourceSlot = source;
    buildSlotLabel(state.slots, static_cast<int16_t>(slot));
}

// The queued keys must not close the menu: a normal return fails the expectation. The exception
// leaves the open menu on the page, where the caller reads it.
void openOn(ProgramFixture& f, int slot) {
    EXPECT_THROW(runSlotChoiceMenu(f.state, MenuBuildNew, static_cast<int16_t>(slot)), OutOfKeys);
}

// The fixed text takes 18 of the 21 columns inside the frame. Source 9 is padded with two spaces,
// source 10 with one; a number of four digits would make the unsigned subtraction wrap.
std::string sourceCaption(int source) {
    std::string caption = " Use sound number " + std::to_string(source);
    return caption + std::string(21 - caption.size(), ' ');
}

// Which of the rows 11 to 14 is highlighted; 0 when none or several are.
int highlightedItem(const ProgramFixture& f) {
    int found = 0;
    for (int item = 1; item <= 4; ++item) {
        const Cell& cell = f.cell(10 + item, 29);
        // A second match turns found into -1, which counts as true, so a third match leaves it at
        // -1 and cannot pass for a single highlight.
        if (cell.foreground == 15 && cell.background == 3) found = found ? -1 : item;
    }
    return found < 0 ? 0 : found;
}

// A failing ASSERT leaves this helper alone, so a wrong row gives one failure with its first bad
// column and the calling test goes on.
void expectRowColours(const ProgramFixture& f, int row, int foreground, int background) {
    for (int column = 29; column <= 49; ++column) {
        ASSERT_EQ(f.cell(row, column).foreground, foreground) << row << "," << column;
        ASSERT_EQ(f.cell(row, column).background, background) << row << "," << column;
    }
}

TEST(SlotChoiceMenu, OpensFramedAndTitledOnTheSlotsChoice) {
    ProgramFixture f;
    // The background of x in 14 on 6 differs from the menu in both text and colour, so a cell the
    // menu failed to draw, or one it drew outside its frame, shows up.
    setColours(f.state.console, 14, 6);
    for (int row = 9; row <= 16; ++row) {
        moveCursor(f.state.console, row, 20);
        writeText(f.state.console, std::string(40, 'x'));
    }
    setColours(f.state.console, 7, 1);
    openOn(f, 1);

    const std::string edge(21, static_cast<char>(boxHorizontal));
    // The top edge is 7 + 9 + 5 = 21 cells between the corners. The title therefore starts at
    // column 29 + 7 = 36 and ends at 44, the range checked for swapped colours below.
    EXPECT_EQ(f.row(10, 27, 51), "x" + std::string(1, static_cast<char>(boxTopLeft)) +
                                     edge.substr(0, 7) + " SHOTGUN " + edge.substr(0, 5) +
                                     static_cast<char>(boxTopRight) + "x");
    for (int column = 36; column <= 44; ++column) {
        EXPECT_EQ(f.cell(10, column).foreground, 1);
        EXPECT_EQ(f.cell(10, column).background, 7);
    }
    EXPECT_EQ(f.row(15, 28, 50),
              static_cast<char>(boxBottomLeft) + edge + static_cast<char>(boxBottomRight));
    EXPECT_EQ(f.row(11, 28, 50), static_cast<char>(boxVertical) +
                                     std::string(" Use original sound  ") +
                                     static_cast<char>(boxVertical));
    EXPECT_EQ(f.row(12, 29, 49), "   -Disable sound-   ");
    EXPECT_EQ(f.row(13, 29, 49), sourceCaption(2));  // the lowest eligible slot but itself
    EXPECT_EQ(f.row(14, 29, 49), "   Import WAV file   ");
    EXPECT_EQ(highlightedItem(f), 1);
    for (int row = 12; row <= 14; ++row) expectRowColours(f, row, 7, 1);
    EXPECT_EQ(f.row(9, 20, 59), std::string(40, 'x'));  // nothing outside the menu is touched
    EXPECT_EQ(f.row(16, 20, 59), std::string(40, 'x'));
}

// The title starts at column 39 less half the name's length, rounded down: SHOTGUN, with 7
// letters, starts at 36 in the test above.
TEST(SlotChoiceMenu, TitleIsPlacedByTheNamesLength) {
    ProgramFixture f;
    openOn(f, 24);  // DROPSHEL: 39 - 4
    EXPECT_EQ(f.row(10, 35, 44), " DROPSHEL ");
    ProgramFixture g;
    openOn(g, 2);  // SHOT: 39 - 2
    EXPECT_EQ(g.row(10, 37, 42), " SHOT ");
}

// Slot 14 must offer its present source 9, although slot 1 is the lowest eligible one. A disabled
// slot opens on the second caption.
TEST(SlotChoiceMenu, OpensOnTheSourceOfASharingSlot) {
    ProgramFixture f;
    setChoice(f.state, 14, UseSoundNumber, 9);
    openOn(f, 14);
    EXPECT_EQ(highlightedItem(f), 3);
    EXPECT_EQ(f.row(13, 29, 49), sourceCaption(9));
    ProgramFixture g;
    setChoice(g.state, 6, Disabled);
    openOn(g, 6);
    EXPECT_EQ(highlightedItem(g), 2);
}

// Slot 5 with no slot it could share: the others are disabled or share slot 5 itself.
void noEligibleSource(ProgramState& state) {
    // Even slots share 5 and the other odd ones are disabled, so each fails as a source for a
    // different reason, and slot 5 cannot offer itself.
    for (int k = 1; k <= 30; ++k)
        if (k != 5) setChoice(state, k, k % 2 ? Disabled : UseSoundNumber, 5);
}

TEST(SlotChoiceMenu, WithoutEligibleSourceCaptionThreeIsHiddenAndSkipped) {
    ProgramFixture f;
    noEligibleSource(f.state);
    // The first Down reaches caption 2 and the second jumps over the hidden one to 4; the Up in
    // the next fixture makes the same jump back to 2.
    f.terminal.down(2);
    openOn(f, 5);
    EXPECT_EQ(f.row(13, 29, 49), std::string(21, ' '));
    expectRowColours(f, 13, 7, 1);
    EXPECT_EQ(highlightedItem(f), 4);

    ProgramFixture g;
    noEligibleSource(g.state);
    g.terminal.down(2).up();
    openOn(g, 5);
    EXPECT_EQ(highlightedItem(g), 2);
    EXPECT_EQ(g.row(13, 29, 49), std::string(21, ' '));

    // Left and Right have nothing to step, on any caption.
    ProgramFixture still;
    noEligibleSource(still.state);
    still.terminal.down(2);
    openOn(still, 5);
    ProgramFixture stepped;
    noEligibleSource(stepped.state);
    // The keys try Left and Right on captions 4 and 2 and end on 4 again, so the whole page can be
    // compared with the one that only moved down.
    stepped.terminal.down(2).left().right().up().left().right().down();
    openOn(stepped, 5);
    EXPECT_TRUE(stepped.state.console.pages[1] == still.state.console.pages[1]);
}

TEST(SlotChoiceMenu, UpAtTheTopDownAtTheBottomAndSidewaysOffCaptionThreeDoNothing) {
    ProgramFixture plain;
    openOn(plain, 3);
    // Each script has to end on caption 1 with the source unstepped, because the whole page is
    // compared with that of a menu that got no keys.
    for (const auto& keys : std::vector<std::function<void(ScriptedTerminal&)>>{
             [](ScriptedTerminal& t) { t.up().left().right(); },
             [](ScriptedTerminal& t) { t.down().left().right().up(); },
             [](ScriptedTerminal& t) { t.down(3).down().right().left().up(3); },
             [](ScriptedTerminal& t) { t.type("x1\t").press(scanF10).press(scanHome); }}) {
        ProgramFixture f;
        keys(f.terminal);
        openOn(f, 3);
        EXPECT_TRUE(f.state.console.pages[1] == plain.state.console.pages[1]);
    }
}

struct StepCase {
    const char* name;
    // Called once for each of the test's two fixtures, so it must build the same slots both times.
    std::function<void(ProgramState&)> setup;
    int slot;
    std::function<void(ScriptedTerminal&)> keys;  // after moving to caption 3
    int offered;
};

class SourceStepping : public ::testing::TestWithParam<StepCase> {};

TEST_P(SourceStepping, OffersOnlyEligibleSlotsAndWraps) {
    const StepCase& c = GetParam();
    ProgramFixture f;
    c.setup(f.state);
    // A slot on its original sound opens on caption 1 and needs two Downs. One that already shares
    // opens on caption 3, where the same Downs would move it off.
    if (f.state.slots[c.slot].choice == UseOriginal) f.terminal.down(2);
    c.keys(f.terminal);
    openOn(f, c.slot);
    EXPECT_EQ(highlightedItem(f), 3);
    EXPECT_EQ(f.row(13, 29, 49), sourceCaption(c.offered));

    // Enter applies what is offered.
    ProgramFixture g;
    c.setup(g.state);
    if (g.state.slots[c.slot].choice == UseOriginal) g.terminal.down(2);
    c.keys(g.terminal);
    g.terminal.enter();
    runSlotChoiceMenu(g.state, MenuBuildNew, static_cast<int16_t>(c.slot));
    EXPECT_EQ(g.state.slots[c.slot].choice, UseSoundNumber);
    EXPECT_EQ(g.state.slots[c.slot].sourceSlot, c.offered);
    // The copy keeps the label the menu left, since the rebuild on the next line overwrites it in
    // the table.
    SoundSlot expected = g.state.slots[c.slot];
    buildSlotLabel(g.state.slots, static_cast<int16_t>(c.slot));
    EXPECT_EQ(expected.label, g.state.slots[c.slot].label);
}

void allOriginal(ProgramState&) {}
// For slot 3 this leaves 4 to 28 as sources, 25 slots. Left from 4 wraps to 28; 24 Rights from 4
// reach 28 and one more returns to 4.
void lowSlotsTaken(ProgramState& state) {
    setChoice(state, 1, Disabled);
    setChoice(state, 2, UseSoundNumber, 4);
    setChoice(state, 30, Disabled);
    setChoice(state, 29, UseSoundNumber, 4);
    state.slots[5].choice = ImportWav;
    // The path must be in place before the label is built, as the label of an importing slot shows
    // it.
    state.slots[5].wavPath = "C:\\BOOM.WAV";
    buildSlotLabel(state.slots, 5);
}

// With all slots original, slot 3 is first offered 1, and two Rights give 2 and then 4, passing
// over itself. Slot 5 goes Left from 1 to 30 and Right back to 1.
INSTANTIATE_TEST_SUITE_P(
    SlotChoiceMenu, SourceStepping,
    ::testing::Values(
        StepCase{"OpensOnLowest", allOriginal, 1, [](ScriptedTerminal&) {}, 2},
        StepCase{"LeftFromLowestWrapsToHighest", allOriginal, 1,
                 [](ScriptedTerminal& t) { t.left(); }, 30},
        StepCase{"RightFrom30WrapsToLowest", allOriginal, 5,
                 [](ScriptedTerminal& t) { t.left().right(); }, 1},
        StepCase{"SkipsItself", allOriginal, 3, [](ScriptedTerminal& t) { t.right(2); }, 4},
        StepCase{"SkipsDisabledAndSharing", lowSlotsTaken, 3, [](ScriptedTerminal&) {}, 4},
        StepCase{"ImportedSlotIsEligible", lowSlotsTaken, 3, [](ScriptedTerminal& t) { t.right(); },
                 5},
        StepCase{"WrapsPastTakenEnds", lowSlotsTaken, 3, [](ScriptedTerminal& t) { t.left(); }, 28},
        StepCase{"WrapsForwardPastTakenEnds", lowSlotsTaken, 3,
                 [](ScriptedTerminal& t) { t.left().right(); }, 4},
        StepCase{"FullCircle", lowSlotsTaken, 3, [](ScriptedTerminal& t) { t.right(24).right(); },
                 4},
        StepCase{"StartsAtOwnSource", [](ProgramState& s) { setChoice(s, 8, UseSoundNumber, 20); },
                 8, [](ScriptedTerminal& t) { t.right(); }, 21}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return info.param.name; });

// Slots 4 and 6 share slot 2; slot 7 shares slot 3 and is not a follower of 2.
void sharersOfTwo(ProgramState& state) {
    setChoice(state, 4, UseSoundNumber, 2);
    setChoice(state, 6, UseSoundNumber, 2);
    setChoice(state, 7, UseSoundNumber, 3);
}

void expectLabelsCurrent(ProgramState& state) {
    for (int16_t k = 1; k <= 30; ++k) {
        // Copied first because the rebuild replaces the stored label. After this check the labels
        // are fresh, so a second call would find nothing stale.
        std::string shown = state.slots[k].label;
        buildSlotLabel(state.slots, k);
        EXPECT_EQ(shown, state.slots[k].label) << "slot " << k;
    }
}

// Followers left on slot 2 would share a slot that the menu no longer accepts as a source, so they
// are disabled with it.
TEST(SlotChoiceMenu, DisablingASourceDisablesItsFollowers) {
    ProgramFixture f;
    sharersOfTwo(f.state);
    f.terminal.down().enter();
    runSlotChoiceMenu(f.state, MenuBuildNew, 2);
    for (int k : {2, 4, 6}) EXPECT_EQ(f.state.slots[k].choice, Disabled) << k;
    EXPECT_EQ(f.state.slots[7].choice, UseSoundNumber);
    EXPECT_EQ(f.state.slots[7].sourceSlot, 3);
    expectLabelsCurrent(f.state);
}

// If slots 4 and 6 stayed on slot 2, they would share a slot that itself shares; moving them to
// its new source keeps sharing one step deep.
TEST(SlotChoiceMenu, ResourcingASourceTakesItsFollowersAlong) {
    ProgramFixture f;
    sharersOfTwo(f.state);
    // Offered first: 1; then 3, 5, 8, 9, 10 (4, 6 and 7 share, 2 is the slot itself).
    f.terminal.down(2).right(5).enter();
    runSlotChoiceMenu(f.state, MenuBuildNew, 2);
    for (int k : {2, 4, 6}) {
        EXPECT_EQ(f.state.slots[k].choice, UseSoundNumber) << k;
        EXPECT_EQ(f.state.slots[k].sourceSlot, 10) << k;
    }
    EXPECT_EQ(f.state.slots[7].sourceSlot, 3);
    // 9 characters, 8 spaces and 20 characters make 37, the same width as the label with a WAV
    // path expected for slot 2 further on (6 + 13 + 18).
    EXPECT_EQ(f.state.slots[4].label, "4 BAZOOKA" + std::string(8, ' ') + "Use EXP2 sound (#10)");
    expectLabelsCurrent(f.state);
}

TEST(SlotChoiceMenu, UseOriginalLeavesFollowersSharing) {
    ProgramFixture f;
    sharersOfTwo(f.state);
    f.state.slots[2].choice = ImportWav;
    f.state.slots[2].wavPath = "C:\\X.WAV";
    buildSlotLabel(f.state.slots, 2);
    // An importing slot opens on caption 4, so three Ups reach the first. Slot 2 still holds a
    // sound of its own afterwards, and its followers can stay.
    f.terminal.up(3).enter();
    runSlotChoiceMenu(f.state, MenuBuildNew, 2);
    EXPECT_EQ(f.state.slots[2].choice, UseOriginal);
    for (int k : {4, 6}) EXPECT_EQ(f.state.slots[k].sourceSlot, 2) << k;
    expectLabelsCurrent(f.state);
}

TEST(SlotChoiceMenu, EscAfterSteppingChangesNothingAndReopeningStartsAfresh) {
    ProgramFixture f;
    sharersOfTwo(f.state);
    const SlotTable before = f.state.slots;
    // For slot 1 the offers run 2, 3, 5, 8, as 4, 6 and 7 share. Reopening must offer 2 again: the
    // stepped source is not kept after Esc.
    f.terminal.down(2).right(3).esc();
    runSlotChoiceMenu(f.state, MenuBuildNew, 1);
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(f.state.slots[k].choice, before[k].choice) << k;
        EXPECT_EQ(f.state.slots[k].sourceSlot, before[k].sourceSlot) << k;
        EXPECT_EQ(f.state.slots[k].label, before[k].label) << k;
    }
    openOn(f, 1);
    EXPECT_EQ(f.row(13, 29, 49), sourceCaption(2));
    EXPECT_EQ(highlightedItem(f), 1);
}

TEST(SlotChoiceMenu, CancelledWavChoiceKeepsTheSlotAndClearsTheScreen) {
    ProgramFixture f;
    makeHostDirectory(f.host("SOUNDS"));
    f.state.wavDirectory = "C:\\SOUNDS";
    sharersOfTwo(f.state);
    HookedTerminal keys;
    f.state.terminal = &keys;
    std::string title, pathLine;  // the chooser's, as its Esc was read
    // The chooser's rows are captured while its Esc is being read, because the screen is blank by
    // the time the menu returns.
    keys.onKey = [&](const std::string& key) {
        if (key == "\x1b") title = f.row(1, 26, 53), pathLine = f.row(5, 5, 19);
    };
    keys.down(3).enter().esc();  // Import WAV file, then Esc in the chooser
    // The one Esc ends both the chooser and the menu; the call returns instead of showing the
    // captions again.
    runSlotChoiceMenu(f.state, MenuBuildNew, 2);
    EXPECT_EQ(title, " Choose file for SHOT sound ");
    EXPECT_EQ(pathLine, "C:\\SOUNDS\\*.WAV");
    EXPECT_EQ(f.state.slots[2].choice, UseOriginal);
    EXPECT_EQ(f.state.wavDirectory, "C:\\SOUNDS");
    EXPECT_EQ(currentPath(f.state.dos), f.state.startDirectory);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(f.row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(f.cell(12, 40).background, 1);
    EXPECT_EQ(f.cell(12, 40).foreground, 7);
}

TEST(SlotChoiceMenu, WavPickedInTheChooserIsImportedAndItsDirectoryRemembered) {
    ProgramFixture f;
    makeHostDirectory(f.host("SOUNDS"));
    // Four bytes are no complete WAV, yet the choice is accepted: picking a file here stores its
    // path and does not depend on the content.
    writeHostText(f.host("SOUNDS/BOOM.WAV"), "RIFF");
    f.state.wavDirectory = "C:\\SOUNDS";
    sharersOfTwo(f.state);
    f.terminal.down(3).enter().enter();  // Import WAV file; Enter on the only file
    runSlotChoiceMenu(f.state, MenuBuildNew, 2);
    // An empty queue shows that both Enters were read, one by the menu and one by the chooser.
    EXPECT_TRUE(f.terminal.keys.empty());
    EXPECT_EQ(f.state.slots[2].choice, ImportWav);
    EXPECT_EQ(f.state.slots[2].wavPath, "C:\\SOUNDS\\BOOM.WAV");
    EXPECT_EQ(f.state.slots[2].label,
              "2 SHOT" + std::string(5, ' ') + std::string(8, ' ') + "C:\\SOUNDS\\BOOM.WAV");
    for (int k : {4, 6}) EXPECT_EQ(f.state.slots[k].sourceSlot, 2) << k;  // still sharing
    EXPECT_EQ(f.state.wavDirectory, "C:\\SOUNDS");
    EXPECT_EQ(currentPath(f.state.dos), f.state.startDirectory);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(f.row(row), std::string(80, ' ')) << row;
}

TEST(SlotChoiceMenu, CancelledChooserStillMovesTheWavDirectory) {
    ProgramFixture f;
    makeHostDirectory(f.host("GAME"));
    makeHostDirectory(f.host("SOUNDS"));
    mapDrive(f.state.dos, 'C', f.root.path);
    changeDirectory(f.state.dos, *f.state.terminal, "C:\\GAME");
    // Start, WAV and final chooser directories all differ, so the checks can tell them apart: the
    // WAV directory follows the chooser to the root even on Esc, while the current path returns to
    // GAME.
    f.state.startDirectory = "C:\\GAME";
    f.state.wavDirectory = "C:\\SOUNDS";
    f.terminal.down(3).enter().tab().enter().esc();  // up to the root with "..", then Esc
    runSlotChoiceMenu(f.state, MenuBuildNew, 9);
    EXPECT_TRUE(f.terminal.keys.empty());
    EXPECT_EQ(f.state.slots[9].choice, UseOriginal);
    EXPECT_EQ(f.state.wavDirectory, "C:\\");
    EXPECT_EQ(currentPath(f.state.dos), "C:\\GAME");
}

}  // namespace
