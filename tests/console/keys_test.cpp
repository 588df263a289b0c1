/*
 * Checks how key texts become code pairs and signed codes, and how the waiting functions consume
 * keys from a scripted terminal.
 */
#include "console/keys.h"

#include <gtest/gtest.h>

#include "support/scripted_terminal.h"

namespace {

TEST(Keys, PairsAndSignedCodes) {
    struct Case {
        std::string text;
        int first, second;
        int16_t code;
    };
    // An ordinary key repeats its code in both halves, while an extended key has 0 first and its
    // scan code second, giving a negative signed code. Byte 0xE1 must give 225, not a negative
    // number.
    const Case cases[] = {
        {"\r", 13, 13, 13},
        {"\x1b", 27, 27, 27},
        {"\t", 9, 9, 9},
        {"H", 72, 72, 72},
        {"z", 122, 122, 122},
        {extendedKey(scanUp), 0, 72, -72},
        {extendedKey(scanDown), 0, 80, -80},
        {extendedKey(scanF10), 0, 68, -68},
        {std::string(1, '\xe1'), 225, 225, 225},
    };
    for (const Case& c : cases) {
        KeyPair pair = keyPairOf(c.text);
        EXPECT_EQ(pair.first, c.first) << c.code;
        EXPECT_EQ(pair.second, c.second) << c.code;
        EXPECT_EQ(signedCodeOf(pair), c.code);
    }
}

TEST(Keys, UpIsNeverTheLetterH) {
    KeyPair up = keyPairOf(extendedKey(scanUp));
    KeyPair h = keyPairOf("H");
    EXPECT_TRUE(isExtended(up, scanUp));
    EXPECT_FALSE(isExtended(h, scanUp));
    ScriptedTerminal terminal;
    // Up shares the number 72 with 'H', an accepted answer, so it has to be skipped before "n" is
    // taken.
    terminal.up().type("n");
    EXPECT_EQ(waitLetterAnswer(terminal, "HN"), 'N');
}

TEST(Keys, LetterAnswersFoldCaseAndIgnoreOtherKeys) {
    ScriptedTerminal terminal;
    terminal.type("q").press(scanF10).type("7y");
    EXPECT_EQ(waitLetterAnswer(terminal, "YN"), 'Y');
    EXPECT_TRUE(terminal.keys.empty());
}

TEST(Keys, AnyKeyCountsExtendedKeys) {
    ScriptedTerminal terminal;
    terminal.press(scanRight).type("a");
    waitAnyKey(terminal);
    ASSERT_EQ(terminal.keys.size(), 1u);
    EXPECT_EQ(terminal.keys.front(), "a");
}

TEST(Keys, WaitingBlocksInTheTerminalBetweenPolls) {
    ScriptedTerminal terminal;
    EXPECT_THROW(waitKey(terminal), OutOfKeys);
    // With no keys scripted, waitKey must hand over to the terminal's wait once, where the
    // exception ends the loop.
    EXPECT_EQ(terminal.waits, 1);
}

}  // namespace
