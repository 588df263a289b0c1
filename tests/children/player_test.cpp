// The player's edges that no screen shows: what a short bank gives, what cannot start, and
// which failures count as failures.

#include "children/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/platform_support.h"
#include "support/stand_in_player.h"

namespace {

// Drives the player through startPlaying, with a StandInPlayer in the real player's place that
// shows which arguments and input it was given. Bank samples go to it from a range of the file,
// and a WAV file goes through the converter first. What is playing is not held in an object of the
// test: isPlaying, playerFailed and stopPlaying act on one state shared by the process, so a sound
// has to be stopped or to end before the next one starts.
SoundToPlay bankSamples(const std::string& path, int32_t offset, int32_t length) {
    SoundToPlay sound;
    sound.kind = SoundToPlay::BankSamples;
    sound.path = path;
    sound.offset = offset;
    sound.length = length;
    return sound;
}

SoundToPlay wavFile(const std::string& path) {
    SoundToPlay sound;
    sound.kind = SoundToPlay::WavFile;
    sound.path = path;
    return sound;
}

// Polls for up to 2.5 seconds (500 times 5 ms) and returns false if the sound is still playing
// then.
bool waitUntilEnded() {
    for (int i = 0; i < 500 && isPlaying(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !isPlaying();
}

TEST(Player, ARangePastTheBanksEndPlaysWhatThereIs) {
    DosOnTemp disk;
    StandInPlayer player;
    Bytes bank(600);
    // The values repeat only after 256 bytes, so a range read from a wrong offset would not match
    // the 100 bytes expected.
    for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<uint8_t>(i * 7);
    writeHostFile(disk.host("SHORT.SND"), bank);
    // Bytes 500 to 1499 are asked for, but the file ends at 600: the start succeeds and the player
    // gets 500 to 599.
    ASSERT_TRUE(startPlaying(disk.dos, Shell{}, bankSamples("C:\\SHORT.SND", 500, 1000)));
    ASSERT_TRUE(player.waitForRun());
    EXPECT_EQ(player.input(), Bytes(bank.begin() + 500, bank.end()));
    EXPECT_EQ(player.arguments(), rawSampleArguments());
    stopPlaying();
    EXPECT_FALSE(player.alive());
    EXPECT_FALSE(playerFailed()) << "a sound that we stop is no failure";
}

TEST(Player, NothingStartsForWhatCannotBeRead) {
    DosOnTemp disk;
    StandInPlayer player;
    EXPECT_FALSE(startPlaying(disk.dos, Shell{}, bankSamples("C:\\NONE.SND", 482, 10)));
    SoundToPlay wav;
    wav.kind = SoundToPlay::WavFile;
    wav.path = "C:\\NO\\SUCH\\BOOM.WAV";
    EXPECT_FALSE(startPlaying(disk.dos, Shell{}, wav));
    // A sound with no kind or path set is refused as well.
    EXPECT_FALSE(startPlaying(disk.dos, Shell{}, SoundToPlay{}));
    // Refusal comes before the player is run, not after.
    EXPECT_EQ(player.runs(), 0);
    EXPECT_FALSE(isPlaying());
}

TEST(Player, OnlyAFailureInTheFirstMomentsCounts) {
    DosOnTemp disk;
    writeHostFile(disk.host("A.SND"), Bytes(600, 1));
    {
        StandInPlayer failing(StandInPlayer::Failing);
        // The start itself succeeds; the failure shows only once the player has ended, so the test
        // waits before it asks.
        ASSERT_TRUE(startPlaying(disk.dos, Shell{}, bankSamples("C:\\A.SND", 482, 100)));
        ASSERT_TRUE(waitUntilEnded());
        EXPECT_TRUE(playerFailed());
        // Asking clears the failure, so a caller must keep the first answer.
        EXPECT_FALSE(playerFailed()) << "told once";
    }
    {
        StandInPlayer late(StandInPlayer::FailingLate);
        ASSERT_TRUE(startPlaying(disk.dos, Shell{}, bankSamples("C:\\A.SND", 482, 100)));
        ASSERT_TRUE(waitUntilEnded());
        EXPECT_FALSE(playerFailed()) << "a player that played a while was heard";
    }
}

// Whatever the content under the .WAV name, the player is given the bank's sound as an
// import makes it, through a pipe: nothing is written beside the file or anywhere else.
TEST(Player, AWavFilePlaysAsTheBuildWouldImportIt) {
    for (const char* format : {"ogg", "flac", "wav"}) {
        SCOPED_TRACE(format);
        DosOnTemp disk;
        StandInPlayer player;
        ASSERT_TRUE(writeSynthSound(disk.host("BOOM.WAV"), format));
        const Bytes expected = bankSamplesOf(disk.host("BOOM.WAV"), format);
        // Guards the comparison below: an empty expectation would match a player that received
        // nothing.
        ASSERT_GT(expected.size(), 6000u);
        ASSERT_TRUE(startPlaying(disk.dos, Shell{}, wavFile("C:\\BOOM.WAV")));
        ASSERT_TRUE(player.waitForRun());
        EXPECT_EQ(player.arguments(), rawSampleArguments());
        EXPECT_EQ(player.input(), expected);
        EXPECT_TRUE(isPlaying());
        stopPlaying();
        EXPECT_FALSE(player.alive());
        EXPECT_EQ(childrenNamed("sox"), 0) << "the converter is reaped too";
        EXPECT_EQ(listHostDirectory(disk.root.path), std::vector<std::string>{"BOOM.WAV"});
    }
}

// A player that takes nothing keeps the converter waiting on the pipe: stopping ends both.
TEST(Player, StoppingWhileItConvertsEndsTheConverter) {
    DosOnTemp disk;
    StandInPlayer player(StandInPlayer::FailingLate);
    // Sixty seconds of sound is far more than a pipe holds, so the converter cannot finish while
    // nothing is read.
    ASSERT_TRUE(writeSynthSound(disk.host("LONG.WAV"), "wav", "synth 60 sine 440"));
    ASSERT_TRUE(startPlaying(disk.dos, Shell{}, wavFile("C:\\LONG.WAV")));
    stopPlaying();
    EXPECT_FALSE(isPlaying());
    EXPECT_EQ(childrenNamed("sox"), 0);
    EXPECT_FALSE(playerFailed()) << "a sound that we stop is no failure";
    EXPECT_EQ(listHostDirectory(disk.root.path), std::vector<std::string>{"LONG.WAV"});
}

// What does not import does not play: the failure is told, and the player that was started
// goes with the converter.
TEST(Player, AWavThatDoesNotConvertIsAFailure) {
    DosOnTemp disk;
    StandInPlayer player;
    writeHostText(disk.host("TEXT.WAV"), "not a sound at all\n");
    // The file can be read, so the start succeeds; that it is no sound comes out only when the
    // converter fails.
    ASSERT_TRUE(startPlaying(disk.dos, Shell{}, wavFile("C:\\TEXT.WAV")));
    ASSERT_TRUE(waitUntilEnded()) << "the player goes with the converter";
    EXPECT_TRUE(playerFailed());
    EXPECT_EQ(childrenNamed("sox"), 0);
    EXPECT_EQ(listHostDirectory(disk.root.path), std::vector<std::string>{"TEXT.WAV"});

    Shell none;
    none.converter = disk.host("no-such-sox");
    ASSERT_TRUE(writeSynthSound(disk.host("BOOM.WAV"), "ogg"));
    // Here the sound is good but the converter cannot be run, which is known at once: the start
    // itself returns false.
    EXPECT_FALSE(startPlaying(disk.dos, none, wavFile("C:\\BOOM.WAV")));
    EXPECT_EQ(childrenNamed("sox"), 0) << "no player without its converter";
    EXPECT_FALSE(isPlaying());
}

}  // namespace
