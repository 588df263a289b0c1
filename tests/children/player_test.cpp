// The player's edges that no screen shows: what a short bank gives, what cannot start, and
// which failures count as failures.

#include "children/player.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/platform_support.h"
#include "support/stand_in_player.h"

namespace {

SoundToPlay bankSamples(const std::string& path, int32_t offset, int32_t length) {
    SoundToPlay sound;
    sound.kind = SoundToPlay::BankSamples;
    sound.path = path;
    sound.offset = offset;
    sound.length = length;
    return sound;
}

bool waitUntilEnded() {
    for (int i = 0; i < 500 && isPlaying(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !isPlaying();
}

TEST(Player, ARangePastTheBanksEndPlaysWhatThereIs) {
    DosOnTemp disk;
    StandInPlayer player;
    Bytes bank(600);
    for (size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<uint8_t>(i * 7);
    writeHostFile(disk.host("SHORT.SND"), bank);
    ASSERT_TRUE(startPlaying(disk.dos, bankSamples("C:\\SHORT.SND", 500, 1000)));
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
    EXPECT_FALSE(startPlaying(disk.dos, bankSamples("C:\\NONE.SND", 482, 10)));
    SoundToPlay wav;
    wav.kind = SoundToPlay::WavFile;
    wav.path = "C:\\NO\\SUCH\\BOOM.WAV";
    EXPECT_FALSE(startPlaying(disk.dos, wav));
    EXPECT_FALSE(startPlaying(disk.dos, SoundToPlay{}));
    EXPECT_EQ(player.runs(), 0);
    EXPECT_FALSE(isPlaying());
}

TEST(Player, OnlyAFailureInTheFirstMomentsCounts) {
    DosOnTemp disk;
    writeHostFile(disk.host("A.SND"), Bytes(600, 1));
    {
        StandInPlayer failing(StandInPlayer::Failing);
        ASSERT_TRUE(startPlaying(disk.dos, bankSamples("C:\\A.SND", 482, 100)));
        ASSERT_TRUE(waitUntilEnded());
        EXPECT_TRUE(playerFailed());
        EXPECT_FALSE(playerFailed()) << "told once";
    }
    {
        StandInPlayer late(StandInPlayer::FailingLate);
        ASSERT_TRUE(startPlaying(disk.dos, bankSamples("C:\\A.SND", 482, 100)));
        ASSERT_TRUE(waitUntilEnded());
        EXPECT_FALSE(playerFailed()) << "a player that played a while was heard";
    }
}

}  // namespace
