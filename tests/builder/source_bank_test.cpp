// Loading a source bank classifies its slots into the table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "builder/builder.h"
#include "support/bank_fixture.h"
#include "support/program_fixture.h"

namespace {

// Checks how loadSourceBank turns the 16-byte entries near the start of a sound bank into choices
// for slots 1 to 30. Most tests build a bank in memory, some patch its entry bytes, and
// LoadFixture writes it to the host directory behind C:\MODS, resets the choices and loads it by
// its DOS path. The outcome is read from the slots in the fixture's state, often as one line of
// text from choices(). The last three tests call the loader directly and expect ProgramEnded, with
// the cause in its report.
std::string blanks(int count) {
    return std::string(count, ' ');
}

// Slots of a bank as the builder lays them out: every slot its own distinct sound.
std::array<PlainSlot, 31> distinctSlots() {
    // Index 0 stays unused, so that an index is the slot's number.
    std::array<PlainSlot, 31> slots;
    // Length and content both differ: slot 1 gets 11 bytes of value 1, slot 30 gets 40 bytes of
    // value 30.
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(10 + k, static_cast<uint8_t>(k));
    return slots;
}

struct LoadFixture : ProgramFixture {
    LoadFixture() { makeHostDirectory(host("MODS")); }
    void load(const Bytes& bank) {
        writeHostFile(host("MODS/LOUD.SND"), bank);
        resetSlotChoices(state.slots);
        loadSourceBank(state, "C:\\MODS\\LOUD.SND");
    }
    // Slots in order, parted by blanks: 1 is UseOriginal, 2 is Disabled, and 3>2 is UseSoundNumber
    // with slot 2 as the source. The source is left out for the other choices.
    std::string choices() const {
        std::string text;
        for (int k = 1; k <= 30; ++k) {
            const SoundSlot& slot = state.slots[k];
            text += std::to_string(slot.choice);
            if (slot.choice == UseSoundNumber) text += ">" + std::to_string(slot.sourceSlot);
            text += k < 30 ? " " : "";
        }
        return text;
    }
};

const std::string allOriginal = "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1";

TEST(LoadSlotsFromBank, DistinctEntriesAllKeepTheirSound) {
    LoadFixture fixture;
    fixture.load(makePlainBank(distinctSlots()));
    EXPECT_EQ(fixture.choices(), allOriginal);
    EXPECT_EQ(fixture.state.sourceBankPath, "C:\\MODS\\LOUD.SND");
    EXPECT_EQ(fixture.state.sourceBankName, "LOUD.SND");
}

TEST(LoadSlotsFromBank, ClassifiesDisabledAndSharedSlots) {
    LoadFixture fixture;
    auto slots = distinctSlots();
    slots[5].kind = PlainSlot::Disabled;
    slots[6].kind = PlainSlot::Disabled;  // two disabled never share
    slots[12].kind = PlainSlot::Shared;
    slots[12].source = 1;
    slots[14].kind = PlainSlot::Shared;
    slots[14].source = 2;
    // Slots 14 and 29 both take slot 2's sound, and both must name slot 2: 29 does not point to
    // 14.
    slots[29].kind = PlainSlot::Shared;
    slots[29].source = 2;
    fixture.load(makePlainBank(slots));
    EXPECT_EQ(fixture.choices(),
              "1 1 1 1 2 2 1 1 1 1 1 3>1 1 3>2 1 1 1 1 1 1 1 1 1 1 1 1 1 1 3>2 1");
    // The slot's name is padded to 22 characters (9 and 13 blanks here) before the note on its
    // choice.
    EXPECT_EQ(fixture.state.slots[5].label, "5 BLASTER" + blanks(13) + "-Disable sound-");
    const std::string& shared = fixture.state.slots[12].label;
    EXPECT_EQ(shared.substr(shared.size() - 22), "Use SHOTGUN sound (#1)");
}

TEST(LoadSlotsFromBank, LowestSharerBecomesTheSource) {
    LoadFixture fixture;
    auto slots = distinctSlots();
    // The entry of slot k starts at 2 + 16 * (k - 1): slot 2 at 18, slot 5 at 66. Copying bytes 8
    // to 15 therefore puts 26..33 over 74..81, and likewise for slot 9 at 130.
    Bytes bank = makePlainBank(slots);
    // Entries 2, 5 and 9 point at one sound.
    for (int k : {5, 9})
        for (int i = 8; i < 16; ++i) bank[2 + 16 * (k - 1) + i] = bank[2 + 16 * (2 - 1) + i];
    fixture.load(bank);
    EXPECT_EQ(fixture.state.slots[2].choice, UseOriginal);
    EXPECT_EQ(fixture.state.slots[5].choice, UseSoundNumber);
    EXPECT_EQ(fixture.state.slots[5].sourceSlot, 2);
    EXPECT_EQ(fixture.state.slots[9].choice, UseSoundNumber);
    EXPECT_EQ(fixture.state.slots[9].sourceSlot, 2);
}

TEST(LoadSlotsFromBank, KeyIsEntryBytes8To14) {
    LoadFixture fixture;
    Bytes bank = makePlainBank(distinctSlots());
    // Slots count from 1 and bytes from 0. The result is a reference, so an assignment changes the
    // bank itself.
    auto entry = [&](int slot, int byte) -> uint8_t& { return bank[2 + 16 * (slot - 1) + byte]; };
    // Slot 3: zero apart from the length's high byte, which takes no part: disabled.
    for (int i = 8; i < 15; ++i) entry(3, i) = 0;
    entry(3, 15) = 0x40;
    // Slot 8 equals slot 7 but for byte 15: shared.
    for (int i = 8; i < 15; ++i) entry(8, i) = entry(7, i);
    entry(8, 15) = 0x99;
    // Slot 11 equals slot 10 but for byte 11: a sound of its own.
    for (int i = 8; i < 16; ++i) entry(11, i) = entry(10, i);
    entry(11, 11) = 0x01;
    fixture.load(bank);
    EXPECT_EQ(fixture.state.slots[3].choice, Disabled);
    EXPECT_EQ(fixture.state.slots[8].choice, UseSoundNumber);
    EXPECT_EQ(fixture.state.slots[8].sourceSlot, 7);
    EXPECT_EQ(fixture.state.slots[11].choice, UseOriginal);
    EXPECT_EQ(fixture.state.slots[3].entryKey, (std::array<uint8_t, 7>{}));
    // Key index i holds entry byte 8 + i, so index 3 is the byte 11 set above.
    EXPECT_EQ(fixture.state.slots[11].entryKey[3], 0x01);
}

TEST(LoadSlotsFromBank, ALaterLoadClassifiesOnlyAgainstItsOwnEntries) {
    LoadFixture fixture;
    auto slots = distinctSlots();
    slots[7].kind = PlainSlot::Shared;
    slots[7].source = 1;
    fixture.load(makePlainBank(slots));
    // Without a shared slot after the first load, the second would have nothing stale to clear and
    // the test would prove nothing.
    ASSERT_EQ(fixture.state.slots[7].choice, UseSoundNumber);
    fixture.load(makePlainBank(distinctSlots()));
    EXPECT_EQ(fixture.choices(), allOriginal);
}

TEST(LoadSlotsFromBank, AShortFileReadsMissingBytesAsZero) {
    LoadFixture fixture;
    Bytes bank = makePlainBank(distinctSlots());
    // 76 bytes: entries 1 to 4 are whole, and what is left of entry 5 is enough for a key that is
    // not zero. Slots 6 to 30 read as zeros and so as disabled. The samples are cut off too, which
    // does not change the choices.
    bank.resize(2 + 16 * 4 + 10);  // entry 5 keeps its first two offset bytes only
    fixture.load(bank);
    EXPECT_EQ(fixture.choices(), "1 1 1 1 1 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2");
    fixture.load(Bytes{});
    EXPECT_EQ(fixture.state.slots[1].choice, Disabled);
    EXPECT_EQ(fixture.state.slots[30].choice, Disabled);
}

TEST(LoadSlotsFromBank, AMissingBankEndsTheProgramWithAReport) {
    LoadFixture fixture;
    try {
        loadSourceBank(fixture.state, "C:\\MODS\\GONE.SND");
        FAIL() << "the program should have ended";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 1);
        EXPECT_NE(ended.report.find("GONE.SND"), std::string::npos) << ended.report;
    }
}

// The report names what the host said, not a refused right.
TEST(LoadSlotsFromBank, AnUnreadableBankEndsWithItsOwnCause) {
    LoadFixture fixture;
    // P:\MEM becomes the process's own memory file. It opens, but a read at address 0, where
    // nothing is mapped, fails with an input/output error; hence "Cannot read" and not "Cannot
    // open".
    mapDrive(fixture.state.dos, 'P', "/proc/self");
    try {
        loadSourceBank(fixture.state, "P:\\MEM");
        FAIL() << "the program should have ended";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.report, "Cannot read P:\\MEM: input/output error");
    }
}

// The chosen bank replaced after the listing by a directory or a pipe: refused with what it
// is, and a pipe without a writer does not hold the program up.
TEST(LoadSlotsFromBank, ABankSwappedForSomethingElseEndsWithWhatItIs) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> swapIn;
        const char* cause;
    };
    const Case cases[] = {
        {"directory", [](const std::string& path) { makeHostDirectory(path); }, "is a directory"},
        {"pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); },
         "is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoadFixture fixture;
        writeHostFile(fixture.host("MODS/LOUD.SND"), Bytes(bankHeaderSize, 0));
        // The name must be free first: mkfifo fails on a path that exists.
        std::filesystem::remove(fixture.host("MODS/LOUD.SND"));
        c.swapIn(fixture.host("MODS/LOUD.SND"));
        try {
            loadSourceBank(fixture.state, "C:\\MODS\\LOUD.SND");
            // Unlike FAIL, this does not return, so the other case still runs.
            ADD_FAILURE() << "the program should have ended";
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(ended.report, std::string("Cannot open C:\\MODS\\LOUD.SND: ") + c.cause);
        }
    }
}

}  // namespace
