/*
 * Runs the bank build on files in a test directory and compares the bank it writes with one laid
 * out by the test helpers. A test arranges the source bank and the slots' choices, builds, then
 * reads back the output, the directory listing or the screen. Modify tests go through modifyFrom,
 * which resets and loads the choices, so their own choices must come after it. Expected banks
 * follow the fixture's choices and the sounds passed in. Slot arrays have 31 elements so that
 * slots 1 to 30 index them directly.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "builder/build_helpers.h"

namespace {

struct TableCase {
    // Becomes the end of the test's name, as in
    // Builder/BuildNewBank.LaysOutTheSlotTable/SharedSlot, so it must be unique and hold only
    // letters, digits and underscores.
    const char* name;
    std::function<void(BuildNewFixture&)> setup;
};

class BuildNewBank : public ::testing::TestWithParam<TableCase> {};

TEST_P(BuildNewBank, LaysOutTheSlotTable) {
    BuildNewFixture f;
    GetParam().setup(f);
    f.build("MYMOD");
    expectSameBank(readHostFile(f.host("MYMOD.SND")), makePlainBank(f.expectedSlots(f.sounds)));
    // No staging file and no temporary is left behind.
    EXPECT_EQ(hostFiles(f.root.path), (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND"}));
    // The build only reads its source, which must stay byte for byte as it was.
    EXPECT_EQ(readHostFile(f.host("ORIGINAL.SND")), f.original);
}

INSTANTIATE_TEST_SUITE_P(
    Builder, BuildNewBank,
    ::testing::Values(
        TableCase{"AllOriginal", [](BuildNewFixture&) {}},
        TableCase{"DisabledBetweenStored", [](BuildNewFixture& f) { f.setChoice(2, Disabled); }},
        TableCase{"SharedSlot", [](BuildNewFixture& f) { f.setChoice(9, UseSoundNumber, 4); }},
        TableCase{"ConverterWritesNothing",
                  [](BuildNewFixture& f) {
                      // A converter without output turns the import into an empty sound, which
                      // adds no samples to the bank.
                      f.useSilentConverter();
                      f.setChoice(5, ImportWav, 0, "C:\\BOOM.WAV");
                  }},
        TableCase{"EmptyLastSoundAndItsSharer",
                  [](BuildNewFixture& f) {
                      f.useSilentConverter();
                      // Slot 1 takes no room, so slot 2 is the first sound stored.
                      f.setChoice(1, Disabled);
                      // With slot 30 out, the empty slot 29 is the last sound and no samples
                      // follow it.
                      f.setChoice(30, Disabled);
                      f.setChoice(29, ImportWav, 0, "C:\\GONE.WAV");
                      // The sharer stands before its source in the table, so its entry depends on
                      // a slot that comes later.
                      f.setChoice(12, UseSoundNumber, 29);
                      // Two slots share slot 2, whose samples are still stored once.
                      f.setChoice(13, UseSoundNumber, 2);
                      f.setChoice(14, UseSoundNumber, 2);
                  }},
        TableCase{"AllDisabled",
                  [](BuildNewFixture& f) {
                      for (int k = 1; k <= 30; ++k) f.setChoice(k, Disabled);
                  }}),
    [](const ::testing::TestParamInfo<TableCase>& info) { return info.param.name; });

// The layout rules spelled out, beside the fixture's bank.
TEST(Builder, DisabledAndSharedEntriesFollowTheRules) {
    BuildNewFixture f;
    f.setChoice(2, Disabled);
    f.setChoice(9, UseSoundNumber, 4);
    f.build("MYMOD");
    const Bytes bank = readHostFile(f.host("MYMOD.SND"));
    // The header is a two-byte count and 30 entries of 16 bytes: 2 + 30 * 16 = 482. ASSERT ends
    // the test on a shorter bank, which the indexing below would run past.
    ASSERT_GE(bank.size(), 482u);
    EXPECT_EQ(bank[0], 30);
    EXPECT_EQ(bank[1], 0);
    // Entry k starts at 2 + 16 * (k - 1), so slot 2 is at byte 18.
    const uint8_t* entry2 = &bank[2 + 16 * 1];
    // The length 8 must be given: a string built from the bare literal would end at its first zero
    // and leave the padding unchecked.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry2), 8),
              std::string("SHOT\0\0\0\0", 8));
    // A disabled slot keeps its name, but its offset and length are zero.
    for (int i = 8; i < 16; ++i) EXPECT_EQ(entry2[i], 0) << i;
    EXPECT_EQ(entryOffsetOf(bank, 1), 482);
    // Slot 2 stores nothing, so slot 3 begins right where slot 1 ends.
    EXPECT_EQ(entryOffsetOf(bank, 3), 482 + static_cast<int32_t>(f.sounds[1].size()));
    // Entry 9 starts at byte 130 and entry 4 at byte 50. The seven bytes from +8 on span the
    // three-byte offset, the byte after it and the three-byte length, so equal bytes mean both
    // slots name the same samples.
    EXPECT_EQ(0, std::memcmp(&bank[2 + 16 * 8 + 8], &bank[2 + 16 * 3 + 8], 7));
    EXPECT_EQ(bank[2 + 16 * 8 + 15], 0);
    // The header plus each sound stored once; slots 2 and 9 add nothing to the file.
    size_t stored = 482;
    for (int k = 1; k <= 30; ++k)
        if (k != 2 && k != 9) stored += f.sounds[k].size();
    EXPECT_EQ(bank.size(), stored);
}

TEST(Builder, FinalScreenReadsRowByRow) {
    BuildNewFixture f;
    f.build("MYMOD");
    const std::string blank(80, ' ');
    // Takes at most 80 characters: for a longer text the unsigned subtraction would wrap around.
    auto padded = [](const std::string& text) { return text + std::string(80 - text.size(), ' '); };
    EXPECT_EQ(f.row(1), blank);
    EXPECT_EQ(f.row(2), padded("Starting SND Building process:"));
    EXPECT_EQ(f.row(3), blank);
    EXPECT_EQ(f.row(4), padded("Reading header from ORIGINAL.SND...OK"));
    // The counter is rewritten in place, so the row shows just its last value.
    EXPECT_EQ(f.row(5), padded("Processing sounds... 30 of 30"));
    EXPECT_EQ(f.row(6), padded("Importing all sounds in MYMOD.SND... 30 of 30"));
    EXPECT_EQ(f.row(7), padded("Writing new header...OK"));
    EXPECT_EQ(f.row(8), padded("Removing temporary files...OK"));
    EXPECT_EQ(f.row(9), padded("Closing all files...OK"));
    EXPECT_EQ(f.row(10), blank);
    EXPECT_EQ(f.row(11), padded("Press any key to continue"));
    for (int row = 12; row <= 25; ++row) EXPECT_EQ(f.row(row), blank) << row;
    for (int row = 2; row <= 11; ++row) {
        EXPECT_EQ(f.cell(row, 1).foreground, 7);
        EXPECT_EQ(f.cell(row, 1).background, 1);
    }
    EXPECT_EQ(f.state.console.row, 12);
}

TEST(Builder, EndsOnAnyKeyExtendedKeysIncluded) {
    BuildNewFixture f;
    f.request.outputName = "MYMOD";
    moveCursor(f.state.console, 2, 1);
    // DOS delivers an extended key such as F10 as two codes. The one wait must use up the whole
    // key, or its second half would answer the next screen.
    f.terminal.press(scanF10).type("y");
    buildBank(f.state, f.request);
    EXPECT_EQ(f.terminal.keys.size(), 1u);  // the typed-ahead y is left for the next screen
}

// A plain bank from the given sounds, saved as the source of a Modify edit.
void modifyFrom(BuildNewFixture& f, const std::string& hostName, const Bytes& bank) {
    // The file must exist before it is loaded, and the old choices must go before the load sets
    // those found in the bank. Choices a test makes before this call are lost.
    writeHostFile(f.host(hostName), bank);
    resetSlotChoices(f.state.slots);
    loadSourceBank(f.state, "C:\\" + hostName);
    f.sourceFromLoadedBank();
}

// A Modify of the game's own bank, which another Quaverly replaces by a mod after the build
// tested its name (while the name is typed, say): the sounds are the bank's that the build
// opens, read the way that bank is read.
TEST(Builder, AGameBankReplacedAfterItsTestIsReadAsTheBankOpened) {
    BuildNewFixture f;
    modifyFrom(f, "GRIVO.SND", makeOriginalBank(9));
    // Settled while the file still holds the game's bank, so the request asks for the original
    // reading; the swap below makes that answer outdated.
    f.request = buildRequestOf(f.state, MenuModify);
    ASSERT_EQ(f.request.sourceReading, EntryReading::OriginalBank);
    std::array<int, 31> lengths{};
    for (int k = 1; k <= 30; ++k) lengths[k] = 300 + k;
    const Sounds modSounds = makeSounds(lengths, 4);
    std::array<PlainSlot, 31> modSlots;
    for (int k = 1; k <= 30; ++k) modSlots[k].samples = modSounds[k];
    // Same path, other content: a plain bank. The sounds come out right only if the build goes by
    // the file it opens and not by the request.
    writeHostFile(f.host("GRIVO.SND"), makePlainBank(modSlots));
    f.build("MYMOD");
    expectSameBank(readHostFile(f.host("MYMOD.SND")), makePlainBank(f.expectedSlots(modSounds)));
}

TEST(Builder, SoundsAroundTheBlockSizeAndOfSeveralMegabytesCopyWhole) {
    std::array<int, 31> lengths{};
    // A full 1024-byte block, one byte more, a single byte, one short of a block, two blocks, two
    // and a byte, 5120 blocks and 17 bytes, and a tiny sound after the big one, which shows
    // whether the copy stayed in step.
    const int sizes[] = {1024, 1025, 1, 1023, 2048, 2049, 5 * 1024 * 1024 + 17, 3};
    for (int k = 1; k <= 30; ++k) lengths[k] = k <= 8 ? sizes[k - 1] : 100 + k;
    Sounds sounds = makeSounds(lengths, 11);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = sounds[k];
    const Bytes bank = makePlainBank(slots);

    BuildNewFixture f;
    modifyFrom(f, "BIG.SND", bank);
    f.build("COPY");
    // With no choice changed, the source bank itself is the expected result.
    expectSameBank(readHostFile(f.host("COPY.SND")), bank);
}

TEST(Builder, ModifySavedUnderItsOwnNameLoadsBackTheSame) {
    std::array<int, 31> lengths{};
    // Lengths run from 537 to 1610 and differ for each slot, so swapped sounds would show.
    for (int k = 1; k <= 30; ++k) lengths[k] = 500 + 37 * k;
    Sounds sounds = makeSounds(lengths, 5);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = sounds[k];
    slots[3].kind = PlainSlot::Disabled;
    slots[30].kind = PlainSlot::Disabled;
    // A shared slot has no samples of its own; the last value is the slot whose samples it names.
    slots[7] = PlainSlot{PlainSlot::Shared, {}, 1};
    slots[20] = PlainSlot{PlainSlot::Shared, {}, 1};
    slots[21] = PlainSlot{PlainSlot::Shared, {}, 11};
    const Bytes bank = makePlainBank(slots);

    BuildNewFixture f;
    modifyFrom(f, "MYMOD.SND", bank);
    // A copy, since the table is reset and loaded again below.
    const SlotTable loaded = f.state.slots;
    // The name with Enter, y because MYMOD.SND exists as the source itself, and a key to leave the
    // finished build.
    f.terminal.type("mymod\r").type("y").type(" ");
    runOutputNamePrompt(f.state, f.kind);
    EXPECT_TRUE(f.terminal.keys.empty());

    expectSameBank(readHostFile(f.host("MYMOD.SND")), bank);
    EXPECT_EQ(hostFiles(f.root.path), (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND"}));
    // Without the reset, choices left from the first load could hide what the saved bank fails to
    // give back.
    resetSlotChoices(f.state.slots);
    loadSourceBank(f.state, "C:\\MYMOD.SND");
    for (int k = 1; k <= 30; ++k) {
        EXPECT_EQ(f.state.slots[k].choice, loaded[k].choice) << k;
        // The source slot is compared for sharing slots alone.
        if (loaded[k].choice == UseSoundNumber) {
            EXPECT_EQ(f.state.slots[k].sourceSlot, loaded[k].sourceSlot) << k;
        }
    }
    // Checked against the number itself, as the comparison above would pass if both loads were
    // wrong in the same way.
    EXPECT_EQ(f.state.slots[21].sourceSlot, 11);
}

TEST(Builder, ModifyKeepsTheLoadedSoundsAndAppliesNewChoices) {
    std::array<int, 31> lengths{};
    for (int k = 1; k <= 30; ++k) lengths[k] = 300 + k;
    Sounds sounds = makeSounds(lengths, 9);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = sounds[k];
    // Slot 5 already shares slot 2 in the source, so the load makes it a follower before the new
    // choices come.
    slots[5] = PlainSlot{PlainSlot::Shared, {}, 2};

    BuildNewFixture f;
    modifyFrom(f, "LOUD.SND", makePlainBank(slots));
    f.setChoice(2, Disabled);
    f.setChoice(5, Disabled);  // a follower goes with its source
    f.setChoice(10, UseSoundNumber, 1);
    f.build("LOUDER");
    expectSameBank(readHostFile(f.host("LOUDER.SND")), makePlainBank(f.expectedSlots(sounds)));
}

TEST(Builder, EntriesPastTheSourcesEndYieldOnlyTheBytesThatExist) {
    std::array<int, 31> lengths{};
    for (int k = 1; k <= 30; ++k) lengths[k] = 200 + k;
    Sounds sounds = makeSounds(lengths, 21);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = sounds[k];
    Bytes bank = makePlainBank(slots);
    // Writes the low three bytes, lowest first, and leaves the fourth byte of the field alone: 482
    // becomes E2 01 00.
    auto put24 = [&](size_t at, int32_t value) {
        for (int i = 0; i < 3; ++i) bank[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    // Only the length at +12 changes. The offset is still right, so the 230 bytes up to the end of
    // the file are the whole sound.
    put24(2 + 16 * 29 + 12, 0xffffff);  // slot 30 runs far past the end
    // The bank is 482 + 6465 = 6947 bytes long, so this offset is 6957.
    put24(2 + 16 * 28 + 8, static_cast<int32_t>(bank.size()) + 10);  // slot 29 starts behind it
    // Offset 16,777,200 plus length 228 is 16,777,428, more than three bytes can hold.
    put24(2 + 16 * 27 + 8, 0xfffff0);  // slot 28 at the top of the range

    BuildNewFixture f;
    modifyFrom(f, "TORN.SND", bank);
    f.build("MENDED");
    // Slot 30 stays complete here, while 28 and 29 have no bytes in the file and become empty.
    Sounds expected = sounds;
    expected[28].clear();
    expected[29].clear();
    expectSameBank(readHostFile(f.host("MENDED.SND")), makePlainBank(f.expectedSlots(expected)));
}

TEST(Builder, ShortSourceBankGivesEmptySounds) {
    BuildNewFixture f;
    Bytes stub(100, 0);
    // E2 01, low byte first, is 0x01E2 = 482. The file ends two bytes into entry 7, which starts
    // at byte 98.
    stub[10] = 0xE2;  // slot 1: offset 482..., length 0; everything past byte 100 reads as zero
    stub[11] = 0x01;
    modifyFrom(f, "STUB.SND", stub);
    f.build("STUB2");
    Sounds none;
    expectSameBank(readHostFile(f.host("STUB2.SND")), makePlainBank(f.expectedSlots(none)));
}

// Entries name only the first 16 MB, so a bank grown past 2 GiB builds from what they name.
TEST(Builder, ASourceBankOfTwoGibibytesBuildsFromTheBytesItsEntriesName) {
    std::array<int, 31> lengths{};
    for (int k = 1; k <= 30; ++k) lengths[k] = 300 + k;
    Sounds sounds = makeSounds(lengths, 23);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = sounds[k];
    BuildNewFixture f;
    modifyFrom(f, "HUGE.SND", makePlainBank(slots));
    // Done after the load, so only the build meets the large file. The size is 2,147,483,653, past
    // a signed 32-bit integer, and the added bytes read as zero.
    std::filesystem::resize_file(f.host("HUGE.SND"), (uintmax_t{1} << 31) + 5);
    f.build("SMALL");
    expectSameBank(readHostFile(f.host("SMALL.SND")), makePlainBank(f.expectedSlots(sounds)));
}

// What a 22,050 Hz mono 8-bit WAV holds, as the bank's signed samples.
Bytes signedSamplesOfWav(const Bytes& wav) {
    // The first chunk follows the 12-byte RIFF header. Each chunk has a four-byte tag and a size
    // stored low byte first.
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | wav[at + 7] << 24;
        if (std::memcmp(&wav[at], "data", 4) == 0) {
            Bytes samples(wav.begin() + at + 8, wav.begin() + at + 8 + size);
            // Flipping the top bit turns unsigned into signed samples: silence 0x80 becomes 0 and
            // 0xFF becomes 0x7F.
            for (auto& b : samples) b ^= 0x80;
            return samples;
        }
        // Chunks are padded to an even length: one of 5 bytes takes 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return {};
}

TEST(Builder, ImportsAWavThroughTheConverter) {
    if (std::system("sox --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is missing";
    BuildNewFixture f;
    makeHostDirectory(f.host("SOUNDS"));
    // Already in the bank's rate, channels and size: the conversion only flips the sign bit.
    const std::string command = "sox -n -r 22050 -c 1 -b 8 -e unsigned-integer '" +
                                f.host("SOUNDS/BOOM.WAV") + "' synth 0.3 sine 300 > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes converted = signedSamplesOfWav(readHostFile(f.host("SOUNDS/BOOM.WAV")));
    // 0.3 seconds at 22,050 samples a second; this also stops the test if no data chunk was found.
    ASSERT_EQ(converted.size(), 6615u);

    f.setChoice(4, ImportWav, 0, "C:\\SOUNDS\\BOOM.WAV");
    // Sharing an imported slot must point at the converted samples, not at the original sound.
    f.setChoice(9, UseSoundNumber, 4);
    f.build("MYMOD");
    Sounds imported;
    imported[4] = converted;
    expectSameBank(readHostFile(f.host("MYMOD.SND")),
                   makePlainBank(f.expectedSlots(f.sounds, imported)));
    EXPECT_EQ(hostFiles(f.root.path),
              (std::set<std::string>{"MYMOD.SND", "ORIGINAL.SND", "SOUNDS"}));
}

TEST(Builder, UserFilesUnderStagingNamesSurviveAndAreNotImported) {
    BuildNewFixture f;
    const Bytes shot = {'m', 'i', 'n', 'e'}, rifle = {'a', 'l', 's', 'o'}, alive = {'!'};
    // The names match staging names apart from case, which DOS ignores but the host's files may
    // not.
    writeHostFile(f.host("SHOT.RAW"), shot);
    writeHostFile(f.host("rifle.raw"), rifle);
    writeHostFile(f.host("Alive.Raw"), alive);
    makeHostDirectory(f.host("BUMP.RAW/inside"));  // a directory in the way moves aside too
    f.useSilentConverter();
    f.setChoice(3, ImportWav, 0, "C:\\NOWHERE.WAV");  // would import RIFLE.RAW's old content
    f.setChoice(22, Disabled);
    f.build("MYMOD");

    expectSameBank(readHostFile(f.host("MYMOD.SND")), makePlainBank(f.expectedSlots(f.sounds)));
    // The files come back under their own spelling, not in upper case.
    EXPECT_EQ(hostFiles(f.root.path),
              (std::set<std::string>{"Alive.Raw", "BUMP.RAW", "MYMOD.SND", "ORIGINAL.SND",
                                     "SHOT.RAW", "rifle.raw"}));
    EXPECT_EQ(hostFiles(f.host("BUMP.RAW")), std::set<std::string>{"inside"});
    EXPECT_EQ(readHostFile(f.host("SHOT.RAW")), shot);
    EXPECT_EQ(readHostFile(f.host("rifle.raw")), rifle);
    EXPECT_EQ(readHostFile(f.host("Alive.Raw")), alive);
}

TEST(Builder, BankPastTheThreeByteLimitIsNotWritten) {
    // Slot 2 shares slot 1 in the source; made a sound of its own, it is stored twice and the
    // offsets from slot 3 on pass 16,777,215.
    std::array<int, 31> lengths{};
    // The source still fits: 482 + 8,400,000 + 280 = 8,400,762 bytes.
    lengths[1] = 8400000;
    for (int k = 3; k <= 30; ++k) lengths[k] = 10;
    Sounds sounds = makeSounds(lengths, 2);
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = sounds[k];
    slots[2] = PlainSlot{PlainSlot::Shared, {}, 1};

    BuildNewFixture f;
    modifyFrom(f, "HUGE.SND", makePlainBank(slots));
    const Bytes earlier = {1, 2, 3};
    writeHostFile(f.host("MYMOD.SND"), earlier);
    // Must follow the load, which made slot 2 a sharer. Slot 3 would now start at 482 + 2 *
    // 8,400,000 = 16,800,482.
    f.setChoice(2, UseOriginal);
    f.build("MYMOD");

    // A build that fails leaves the earlier file of that name untouched.
    EXPECT_EQ(readHostFile(f.host("MYMOD.SND")), earlier);
    EXPECT_EQ(hostFiles(f.root.path),
              (std::set<std::string>{"HUGE.SND", "MYMOD.SND", "ORIGINAL.SND"}));
    // Cuts the trailing spaces. On a blank row the search gives npos, and npos + 1 is 0, so the
    // result is empty.
    auto shown = [&](int row) {
        std::string text = f.row(row);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    // Slots 1 and 2 fit, so the count stops at slot 3, RIFLE, the first one whose offset is too
    // large.
    EXPECT_EQ(shown(6), "Importing all sounds in MYMOD.SND... 3 of 30");
    EXPECT_EQ(shown(7),
              "Sounds from RIFLE on do not fit: no offset or length may pass 16,777,215.");
    EXPECT_EQ(shown(8), "MYMOD.SND was not written.");
    EXPECT_EQ(shown(9), "");
    EXPECT_EQ(shown(10), "Press any key to continue");
}

}  // namespace
