/*
 * Runs activateMod with scripted keys against a game directory on the host, then compares the
 * game's bank byte by byte and reads the messages off the screen. ActivateFixture lays out the
 * files and holds the expected contents; each test changes what it needs, queues its keys and
 * makes the call. The keys steer the chooser by position, so a file added to a directory changes
 * which entry a script reaches.
 */
#include "activate/activate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "support/bank_fixture.h"
#include "support/program_fixture.h"
#include "support/unprivileged.h"

namespace {

// The three messages are centred on 80 columns: 29, 33 and 27 characters start at columns 26, 24
// and 27.
const std::string activated = " SND Mod has been activated! ";
const std::string notActivated = " SND Mod could not be activated! ";
const std::string pressAnyKey = " Press any key to continue ";

Bytes modBank(uint8_t fill) {
    std::array<PlainSlot, 31> slots{};
    // Each slot gets its own length and value, so mixed-up slots would show: with a fill of 40,
    // slot 5 holds 105 samples of 45. Slot 0 stays empty.
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(100 + k, static_cast<uint8_t>(fill + k));
    return makePlainBank(slots);
}

// The game's directory as C:\ with the game's bank, its backup and a mod two levels down.
struct ActivateFixture : ProgramFixture {
    HookedTerminal keys;
    Bytes original = makeOriginalBank(5);
    Bytes loud = modBank(40);
    std::string firstTitle;  // row 1 as the first key was read, in the chooser

    ActivateFixture() {
        // The program must read from the hooked terminal, or onKey would not run.
        state.terminal = &keys;
        keys.onKey = [this](const std::string&) {
            if (firstTitle.empty()) firstTitle = row(1);
        };
        writeHostFile(host("GRIVO.SND"), original);
        // The game's bank and the backup start out equal, so a test that is to see the backup
        // copied has to change GRIVO.SND first.
        writeHostFile(host("ORIGINAL.SND"), original);
        makeHostDirectory(host("MODS"));
        writeHostFile(host("MODS/LOUD.SND"), loud);
    }
    Bytes grivo() const { return readHostFile(host("GRIVO.SND")); }
    std::string text(int row, int column, const std::string& expected) const {
        // Both column bounds are inclusive, hence the -1.
        return this->row(row, column, column + static_cast<int>(expected.size()) - 1);
    }
    void expectLine(int row, int column, const std::string& expected) const {
        EXPECT_EQ(text(row, column, expected), expected) << "row " << row;
        // The text alone would not show a wrong colour, so each cell is checked for 7 on 1.
        for (int c = column; c < column + static_cast<int>(expected.size()); ++c) {
            EXPECT_EQ(cell(row, c).foreground, 7) << row << "," << c;
            EXPECT_EQ(cell(row, c).background, 1) << row << "," << c;
        }
    }
    void expectNoMessage() const {
        EXPECT_NE(text(23, 26, activated), activated);
        EXPECT_NE(text(23, 24, notActivated), notActivated);
        EXPECT_NE(text(24, 27, pressAnyKey), pressAnyKey);
    }
};

TEST(ActivateMod, CopiesTheChosenBankOverTheGamesBank) {
    ActivateFixture f;
    // Files: GRIVO.SND, ORIGINAL.SND; directories: MODS, [-C-].
    f.keys.tab().enter().tab().enter().type("x");
    ASSERT_NO_THROW(activateMod(f.state));
    EXPECT_EQ(f.grivo(), f.loud);  // C:\MODS\LOUD.SND was chosen and copied
    EXPECT_EQ(readHostFile(f.host("MODS/LOUD.SND")), f.loud);
    f.expectLine(23, 26, activated);
    f.expectLine(24, 27, pressAnyKey);
    EXPECT_TRUE(f.keys.keys.empty());  // the key after the message was waited for
    EXPECT_EQ(currentPath(f.state.dos), "C:\\");
    EXPECT_NE(f.firstTitle.find(" Choose SND file to activate "), std::string::npos);
}

TEST(ActivateMod, OriginalSndPutsTheGamesSoundsBack) {
    ActivateFixture f;
    // With the mod in place beforehand, the copy of the backup becomes visible.
    writeHostFile(f.host("GRIVO.SND"), f.loud);
    // One Down passes GRIVO.SND and lands on ORIGINAL.SND.
    f.keys.down().enter().type("x");
    ASSERT_NO_THROW(activateMod(f.state));
    EXPECT_EQ(f.grivo(), f.original);  // C:\ORIGINAL.SND was chosen and copied
    f.expectLine(23, 26, activated);
}

TEST(ActivateMod, CancelAndNamesEndingInGrivoSndDoNothing) {
    struct Case {
        const char* what;
        std::function<void(ActivateFixture&)> keys;
    };
    const Case cases[] = {
        {"Esc", [](ActivateFixture& f) { f.keys.esc(); }},
        {"GRIVO.SND itself", [](ActivateFixture& f) { f.keys.enter(); }},
        {"GRIVO.SND in another directory",
         [](ActivateFixture& f) {
             // The file holds the mod's bytes, so a copy made by mistake would change the game's
             // bank.
             writeHostFile(f.host("MODS/GRIVO.SND"), f.loud);
             f.keys.tab().enter().tab().enter();
         }},
        {"MYGRIVO.SND",
         [](ActivateFixture& f) {
             writeHostFile(f.host("MODS/MYGRIVO.SND"), f.loud);
             // MYGRIVO.SND is listed after LOUD.SND, which takes one more Down.
             f.keys.tab().enter().tab().down().enter();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActivateFixture f;
        c.keys(f);
        // This key is a witness: it has to be left over, since without a message nothing waits for
        // it.
        f.keys.type("x");
        ASSERT_NO_THROW(activateMod(f.state));
        EXPECT_EQ(f.grivo(), f.original);
        f.expectNoMessage();
        EXPECT_EQ(f.keys.keys.size(), 1u);  // no key was waited for
        EXPECT_EQ(currentPath(f.state.dos), "C:\\");
    }
}

TEST(ActivateMod, AVanishedBankIsReportedAndLeavesTheGamesBank) {
    ActivateFixture f;
    const std::string doomed = f.host("MODS/LOUD.SND");
    // This replaces the fixture's hook, so firstTitle stays empty here. Of the five scripted keys
    // only the x is left when the file goes: after MODS was listed and before the bank is opened.
    f.keys.onKey = [&](const std::string&) {
        // Just before the file's Enter is read: its pane is the files pane of MODS.
        if (f.keys.keys.size() == 1) std::filesystem::remove(doomed);
    };
    f.keys.tab().enter().tab().enter().type("x");
    ASSERT_NO_THROW(activateMod(f.state));
    EXPECT_EQ(f.grivo(), f.original);
    const std::string reason = " File not found ";
    f.expectLine(22, centreColumn(reason), reason);
    f.expectLine(23, 24, notActivated);
    f.expectLine(24, 27, pressAnyKey);
    EXPECT_NE(f.text(23, 26, activated), activated);
    EXPECT_TRUE(f.keys.keys.empty());
}

TEST(ActivateMod, AWriteProtectedGameBankKeepsItsBytes) {
    ActivateFixture f;
    // Files: GRIVO.SND, LOUD.SND, ORIGINAL.SND.
    writeHostFile(f.host("LOUD.SND"), f.loud);
    // Everyone may write in the directory and read the other two banks, so the refusal can only
    // come from the mode of GRIVO.SND itself.
    ASSERT_EQ(chmod(f.root.path.c_str(), 0777), 0);
    ASSERT_EQ(chmod(f.host("LOUD.SND").c_str(), 0644), 0);
    ASSERT_EQ(chmod(f.host("ORIGINAL.SND").c_str(), 0644), 0);
    ASSERT_EQ(chmod(f.host("GRIVO.SND").c_str(), 0444), 0);
    f.keys.down().enter().type("x");

    const ChildRun run = runUnprivileged([&](std::string& output) {
        activateMod(f.state);
        // The rows are passed out as text, because the checks on them are made after the run.
        for (int row = 22; row <= 24; ++row) output += f.row(row) + "\n";
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user to run as";
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(f.grivo(), f.original);

    const std::string reason = " Permission denied ";
    // Each row is 80 characters and a line end, so rows 22, 23 and 24 start at 0, 81 and 162.
    ASSERT_EQ(run.output.size(), 3u * 81u) << run.output;
    const std::string row22 = run.output.substr(0, 80);
    const std::string row23 = run.output.substr(81, 80);
    const std::string row24 = run.output.substr(162, 80);
    // Screen columns count from 1 and string positions from 0: columns 24 and 27 are positions 23
    // and 26 below.
    EXPECT_EQ(row22.substr(centreColumn(reason) - 1, reason.size()), reason);
    EXPECT_EQ(row23.substr(23, notActivated.size()), notActivated);
    EXPECT_EQ(row24.substr(26, pressAnyKey.size()), pressAnyKey);
}

}  // namespace
