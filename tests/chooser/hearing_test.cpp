// Space in the chooser's files pane plays the highlighted WAV file, and only while a WAV file
// is being chosen.

#include <gtest/gtest.h>

#include "chooser/chooser.h"
#include "support/hearing_fixture.h"

namespace {

const ChooserRequest wavForBoom{WavForSlot, "WAV", "BAZOOKA"};

// Shares its name with the suite, but the tests use TEST rather than TEST_F, so each one creates
// its own instance. BOOM.SND is there for the test that chooses a bank.
struct FilesPaneSounds : HearingFixture {
    FilesPaneSounds() {
        makeHostDirectory(host("SOUNDS"));
        writeHostText(host("SOUNDS/ALPHA.WAV"), "RIFF");
        // FLAC inside: what imports plays.
        EXPECT_TRUE(writeSynthSound(host("SOUNDS/BOOM.WAV"), "flac"));
        writeHostText(host("SOUNDS/BOOM.SND"), "x");
        setCurrentDirectory(state.dos, "C:\\SOUNDS");
    }
};

// The file plays as the bank would hold it once imported.
TEST(FilesPaneSounds, SpacePlaysTheHighlightedWavFileAndAgainStopsIt) {
    FilesPaneSounds f;
    // Moves from ALPHA.WAV to BOOM.WAV, the file with real sound in it.
    f.keys.down();
    f.checkpoint().space().checkpoint(1).space().checkpoint();
    EXPECT_THROW(chooseFile(chooserContextOf(f.state), wavForBoom), OutOfKeys);
    ASSERT_EQ(f.checkpoints.size(), 3u);
    EXPECT_TRUE(f.checkpoints[1].firstAlive);
    EXPECT_FALSE(f.checkpoints[2].firstAlive);
    EXPECT_EQ(f.player.arguments(), rawSampleArguments());
    // The player receives the converted samples, not the bytes of the FLAC file.
    EXPECT_EQ(f.player.input(), bankSamplesOf(f.host("SOUNDS/BOOM.WAV"), "flac"));
    EXPECT_TRUE(f.screenNeverChanged());
    EXPECT_TRUE(f.keys.tones.empty());
}

TEST(FilesPaneSounds, LeavingThePaneStopsTheSound) {
    // Esc cancels, Tab changes panes and Enter chooses the file; each must stop the player.
    for (const char* leave : {"\x1b", "\t", "\r"}) {
        // Adding 0 turns the char into an int, so the trace shows 27, 9 or 13 instead of a control
        // character.
        SCOPED_TRACE(leave[0] + 0);
        FilesPaneSounds f;
        f.space().checkpoint(1);
        // The final Esc ends the dialog after Tab. In the other two cases chooseFile has already
        // returned and the key stays unused.
        f.keys.type(leave).esc();
        EXPECT_NO_THROW(chooseFile(chooserContextOf(f.state), wavForBoom));
        ASSERT_EQ(f.checkpoints.size(), 1u);
        EXPECT_TRUE(f.checkpoints[0].firstAlive);
        EXPECT_FALSE(f.player.alive(1));
        EXPECT_FALSE(isPlaying());
    }
}

TEST(FilesPaneSounds, ChoosingABankSpaceDoesNothing) {
    FilesPaneSounds f;
    f.checkpoint().space().checkpoint();
    EXPECT_THROW(chooseFile(chooserContextOf(f.state), {BankToActivate, "SND", ""}), OutOfKeys);
    // BOOM.SND is highlighted here, yet Space neither starts a player nor beeps.
    EXPECT_EQ(f.player.runs(), 0);
    EXPECT_TRUE(f.keys.tones.empty());
    EXPECT_TRUE(f.screenNeverChanged());
}

}  // namespace
