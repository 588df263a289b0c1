/*
 * Drives the prompt for the output name with scripted keys and checks the screen, the cursor and
 * the files afterwards. The whole script is queued before the prompt runs: one that runs dry stops
 * the prompt and leaves its screen to be looked at, while a complete one goes on through the
 * build. A typed line is first cut down to a name, which is then refused, questioned or built,
 * with messages on row 2. The last tests check which source bank a request names and how it is to
 * be read.
 */
#include <gtest/gtest.h>

#include <string>

#include "builder/build_helpers.h"

namespace {

// It is 28 characters long, so typed text starts at column 29; the column numbers in the tests
// rest on this.
const std::string prompt = "Filename (max 8 characters):";

// The text may not be longer than the width, because the unsigned subtraction would wrap around.
std::string padded(const std::string& text, size_t width = 80) {
    return text + std::string(width - text.size(), ' ');
}

struct NameCase {
    std::string typed;
    std::string name;
};

class OutputName : public ::testing::TestWithParam<NameCase> {};

TEST_P(OutputName, IsTheFirstItemInUpperCaseCutToEight) {
    EXPECT_EQ(outputNameOf(GetParam().typed), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    NamePrompt, OutputName,
    ::testing::Values(NameCase{"myMod", "MYMOD"}, NameCase{"verylongname", "VERYLONG"},
                      NameCase{"  mymod  ", "MYMOD"}, NameCase{"\t mymod", "MYMOD"},
                      NameCase{"ORIGINAL.SND", "ORIGINAL"}, NameCase{"ORIGINAL2", "ORIGINAL"},
                      NameCase{"GRIVO.SND", "GRIVO.SN"}, NameCase{"loud,er", "LOUD"},
                      NameCase{"ab cd , x", "AB CD"}, NameCase{"\"a,b\" c", "A,B"},
                      NameCase{"\"  x", "  X"}, NameCase{"", ""}, NameCase{"   ", ""},
                      NameCase{",x", ""}, NameCase{"\\mods\\x", "\\MODS\\X"}));

// The prompt in a game directory; the script ends where the test looks at the screen.
struct PromptFixture : BuildNewFixture {
    // OutOfKeys comes when the prompt wants a key and the script has none left. A prompt that
    // returns early fails here as well.
    void runUntilKeysEnd() { EXPECT_THROW(runOutputNamePrompt(state, kind), OutOfKeys); }
    void runToTheEnd() {
        runOutputNamePrompt(state, kind);
        // A key left over means that the prompt or the build ended sooner than the script expects.
        EXPECT_TRUE(terminal.keys.empty());
    }
};

TEST(NamePrompt, TypedNameIsEchoedAndBuilt) {
    PromptFixture f;
    f.terminal.type("myMod");
    f.runUntilKeysEnd();
    EXPECT_EQ(f.row(1), padded(prompt + "myMod"));
    EXPECT_EQ(f.state.console.row, 1);
    // 28 columns of prompt and 5 typed letters put the insertion point at column 34.
    EXPECT_EQ(f.state.console.column, 34);
    EXPECT_TRUE(f.state.console.cursorShown);  // at the insertion point while typing
    for (int column = 1; column <= 33; ++column) {
        EXPECT_EQ(f.cell(1, column).foreground, 7);
        EXPECT_EQ(f.cell(1, column).background, 1);
    }

    PromptFixture g;
    // Enter accepts the name, and the space answers the finished build's wait for a key.
    g.terminal.type("myMod\r ");
    g.runToTheEnd();
    EXPECT_TRUE(hostExists(g.host("MYMOD.SND")));
    EXPECT_EQ(g.row(2), padded("Starting SND Building process:"));
    EXPECT_FALSE(g.state.console.cursorShown);
}

TEST(NamePrompt, BackspaceEditsAndTheLineStopsAtTheRowsEnd) {
    PromptFixture f;
    // Two backspaces leave ab, then xy makes abxy. The left arrow does nothing, so the last
    // backspace takes the y; had the cursor moved, the x would have gone.
    f.terminal.type("abcd\b\bxy").press(scanLeft).type("\b");
    f.runUntilKeysEnd();
    EXPECT_EQ(f.row(1), padded(prompt + "abx"));

    PromptFixture g;
    g.terminal.type(std::string(60, 'q'));
    g.runUntilKeysEnd();
    // 28 + 51 = 79: the last column stays free and further letters are dropped instead of running
    // on to row 2.
    EXPECT_EQ(g.row(1), prompt + std::string(51, 'q') + " ");
    EXPECT_EQ(g.row(2), std::string(80, ' '));

    PromptFixture h;
    // Backspace on an empty line must not eat into the prompt.
    h.terminal.type("\b\bz");
    h.runUntilKeysEnd();
    EXPECT_EQ(h.row(1), padded(prompt + "z"));
}

struct RefusedCase {
    std::string typed;
    std::string message;
};

class RefusedName : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedName, IsRefusedOnRowTwoAndAskedAgain) {
    PromptFixture f;
    // No Enter follows next, so the run stops with the second prompt still open and the refusal on
    // the screen.
    f.terminal.type(GetParam().typed + "\rnext");
    f.runUntilKeysEnd();
    EXPECT_EQ(f.row(1), padded(prompt + "next"));
    EXPECT_EQ(f.row(2), padded(GetParam().message));
    // Both refusals are 29 columns wide.
    for (int column = 1; column <= 29; ++column) {
        EXPECT_EQ(f.cell(2, column).foreground, 7);
        EXPECT_EQ(f.cell(2, column).background, 1);
    }
    EXPECT_EQ(f.row(3), std::string(80, ' '));
    EXPECT_EQ(hostFiles(f.root.path), std::set<std::string>{"ORIGINAL.SND"});
    EXPECT_EQ(readHostFile(f.host("ORIGINAL.SND")), f.original);
}

const std::string original = "Don't overwrite ORIGINAL.SND!";
// Five trailing spaces bring it to the 29 characters of the message above.
const std::string grivo = "Don't save as GRIVO.SND!     ";

// The check works on the shortened name, so ORIGINAL2 is refused too. GRIVO.SND is not among
// these, since it shortens to GRIVO.SN and fails as a file name instead.
INSTANTIATE_TEST_SUITE_P(
    NamePrompt, RefusedName,
    ::testing::Values(RefusedCase{"original", original}, RefusedCase{"Original", original},
                      RefusedCase{"ORIGINAL2", original}, RefusedCase{"ORIGINAL.SND", original},
                      RefusedCase{"  original ", original}, RefusedCase{"grivo", grivo},
                      RefusedCase{"GRIVO", grivo}));

TEST(NamePrompt, RefusalStaysUntilANameIsAccepted) {
    PromptFixture f;
    // Two refusals in a row, then an accepted name and the key that ends the build.
    f.terminal.type("grivo\roriginal\rok\r ");
    f.runToTheEnd();
    EXPECT_TRUE(hostExists(f.host("OK.SND")));
    EXPECT_EQ(f.row(2), padded("Starting SND Building process:"));
    EXPECT_EQ(readHostFile(f.host("ORIGINAL.SND")), f.original);
}

TEST(NamePrompt, ExistingFileAsksBeforeOverwriting) {
    PromptFixture f;
    const Bytes earlier = {9, 9, 9};
    writeHostFile(f.host("MYMOD.SND"), earlier);
    // None of these four keys is an answer; the question must go on waiting, and Enter must not
    // count as yes.
    f.terminal.type("mymod\r").type("x").press(scanUp).esc().type("\r");
    f.runUntilKeysEnd();
    EXPECT_EQ(f.row(1), padded(prompt + "mymod"));
    EXPECT_EQ(f.row(2), padded("Filename already exists. Overwrite (Y/N)?"));
    EXPECT_EQ(f.row(3), std::string(80, ' '));
    EXPECT_FALSE(f.state.console.cursorShown);  // a letter answer is no typed line
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlier);

    // n: the screen is cleared and the name asked again.
    PromptFixture g;
    writeHostFile(g.host("MYMOD.SND"), earlier);
    // The refusal comes first so that clearing the screen has an older message to remove as well.
    g.terminal.type("grivo\rmymod\rn");
    g.runUntilKeysEnd();
    EXPECT_EQ(g.row(1), padded(prompt));
    EXPECT_TRUE(g.state.console.cursorShown);
    EXPECT_EQ(g.state.console.column, 29);
    for (int row = 2; row <= 25; ++row) EXPECT_EQ(g.row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(readHostFile(g.host("MYMOD.SND")), earlier);

    // y: the build replaces it.
    PromptFixture h;
    writeHostFile(h.host("MYMOD.SND"), earlier);
    // A capital N works like n, and the name has to be typed again before y can accept it.
    h.terminal.type("mymod\rN").type("mymod\ry ");
    h.runToTheEnd();
    EXPECT_EQ(readHostFile(h.host("MYMOD.SND")), makePlainBank(h.expectedSlots(h.sounds)));
    EXPECT_EQ(h.row(2), padded("Starting SND Building process:"));
    EXPECT_EQ(h.row(3), std::string(80, ' '));
}

// What the prompt leaves open: a clear message and the prompt again, nothing written.
struct OpenCase {
    std::string typed;
    bool asked;  // the overwrite question comes first
    std::string message;
};

class UnusableName : public ::testing::TestWithParam<OpenCase> {};

TEST_P(UnusableName, EndsInAMessageAndThePromptAgain) {
    PromptFixture f;
    // The name exists, but as a directory, so the answer is a message and not the overwrite
    // question.
    makeHostDirectory(f.host("TAKEN.SND"));
    f.terminal.type(GetParam().typed + "\r");
    if (GetParam().asked) f.terminal.type("y");
    f.terminal.type("next");
    f.runUntilKeysEnd();
    EXPECT_EQ(f.row(1), padded(prompt + "next"));
    EXPECT_EQ(f.row(2), padded(GetParam().message));
    EXPECT_EQ(hostFiles(f.root.path), (std::set<std::string>{"ORIGINAL.SND", "TAKEN.SND"}));
}

INSTANTIATE_TEST_SUITE_P(
    NamePrompt, UnusableName,
    ::testing::Values(
        OpenCase{"", false, "Please type a name for the new SND file"},
        OpenCase{"   ", false, "Please type a name for the new SND file"},
        OpenCase{"\\nodir\\x", false, "Cannot save as \\NODIR\\X.SND: path not found"},
        OpenCase{"taken", false, "Cannot save as TAKEN.SND: it is a directory"},
        OpenCase{"a*b", false, "Cannot save as A*B.SND: not a valid DOS file name"},
        OpenCase{"GRIVO.SND", false, "Cannot save as GRIVO.SN.SND: not a valid DOS file name"},
        OpenCase{"my mod", false, "Cannot save as MY MOD.SND: not a valid DOS file name"},
        OpenCase{"caf\xc3\xa9", false, "Cannot save as CAF\xc3\xa9.SND: not a valid DOS file name"},
        OpenCase{"\\a b\\x", false, "Cannot save as \\A B\\X.SND: not a valid DOS file name"}));

// The question replaces a longer message whole, as every message on row 2 does.
TEST(NamePrompt, OverwriteQuestionClearsALongerMessage) {
    PromptFixture f;
    writeHostFile(f.host("MYMOD.SND"), Bytes{9, 9, 9});
    // The first name's message has 52 characters and the question 41, so 11 would be left standing
    // if the row were not cleared.
    f.terminal.type("my mod\rmymod\r");
    f.runUntilKeysEnd();
    EXPECT_EQ(f.row(2), padded("Filename already exists. Overwrite (Y/N)?"));
    EXPECT_EQ(f.row(3), std::string(80, ' '));
}

TEST(NamePrompt, BuildNewReadsOriginalSndTheOriginalWay) {
    PromptFixture f;
    // A bank left in the state from an earlier Modify must not become the source of Build New.
    f.state.sourceBankName = "LOUD.SND";
    f.state.sourceBankPath = "C:\\LOUD.SND";
    const BuildRequest settled = buildRequestOf(f.state, MenuBuildNew);
    EXPECT_EQ(settled.sourceBankName, "ORIGINAL.SND");
    EXPECT_EQ(settled.sourceBankPath, "ORIGINAL.SND");
    EXPECT_EQ(settled.sourceReading, EntryReading::OriginalBank);
    f.terminal.type("mymod\r ");
    f.runToTheEnd();
    EXPECT_EQ(f.row(4), padded("Reading header from ORIGINAL.SND...OK"));
}

TEST(NamePrompt, ModifyReadsTheGamesOwnBankTheOriginalWayUnderAnyName) {
    PromptFixture f;
    // The same bytes under another name: the content decides the reading, not the file name.
    writeHostFile(f.host("COPY.SND"), f.original);
    // Just a header's length of zeros, which does not pass for the game's bank.
    writeHostFile(f.host("PLAIN.SND"), Bytes(482, 0));
    for (const auto& [path, reading] : {std::pair{"C:\\COPY.SND", EntryReading::OriginalBank},
                                        std::pair{"C:\\PLAIN.SND", EntryReading::Plain}}) {
        f.state.sourceBankPath = path;
        const BuildRequest settled = buildRequestOf(f.state, MenuModify);
        EXPECT_EQ(settled.sourceReading, reading) << path;
        EXPECT_EQ(settled.sourceBankPath, path);
    }
}

}  // namespace
