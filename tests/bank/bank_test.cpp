/*
 * Checks how a bank's header is read and written and how the original bank is recognised. The
 * header has two leading bytes and thirty entries of 16 bytes, and the same entry bytes can be
 * taken as they stand or with the shift that the original bank needs. The header tests pass bytes
 * through a host file and the DOS file layer, so short files and refused reads are covered too.
 * The recognition tests build banks around the exact length and six tested bytes, then try names
 * that are absent, protected or no regular file.
 */
#include "bank/bank.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "support/bank_fixture.h"
#include "support/dos_fixture.h"
#include "support/read_denial.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

// Fills the second half of a slot's entry, after its eight name bytes: four bytes of offset, then
// four of length. Slot 6 starts at 2 + 16 * 5 = 82, so its offset goes to byte 90 and its length
// to byte 94. The slot must be from 1 to 30, as 0 would index before the bank.
void putEntry(Bytes& bank, int slot, const std::array<uint8_t, 8>& offsetAndLength) {
    for (int i = 0; i < 8; ++i) bank[2 + 16 * (slot - 1) + 8 + i] = offsetAndLength[i];
}

// Writes the bytes to TEST.SND and reads the entries back through a DosFile. Each call writes the
// file anew, so one fixture can serve several readings. The checks are EXPECT because ASSERT
// cannot be used in a function that returns a value.
struct BankFile : DosFixture {
    EntryTable read(const Bytes& bytes, EntryReading reading) {
        writeHostFile(host("TEST.SND"), bytes);
        DosFile file;
        EXPECT_EQ(openFile(dos, "TEST.SND", OpenMode::Read, file), dosOk);
        EntryTable table;
        EXPECT_EQ(readEntryTable(file, reading, table), dosOk);
        closeFile(file);
        return table;
    }
};

TEST(ReadEntryTable, BothReadingsOfTheSameEntries) {
    Bytes bank(bankHeaderSize, 0);
    // Numbers are stored low byte first: E8 03 is 0x03E8 = 1,000 and F4 01 is 0x01F4 = 500.
    putEntry(bank, 1, {0xE8, 0x03, 0x00, 0x00, 0xF4, 0x01, 0x00, 0x00});  // 1,000 and 500
    putEntry(bank, 2, {0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // length 0
    putEntry(bank, 3, {0x70, 0x11, 0x01, 0x00, 0x70, 0x11, 0x01, 0x00});  // 70,000
    putEntry(bank, 4, {0xE8, 0x03, 0x00, 0xFF, 0xF4, 0x01, 0x00, 0xFF});  // bytes 11, 15 set
    // The fourth byte of each number is ignored, so this slot must read the same as slot 1. The
    // largest value is therefore three bytes of FF, 16,777,215.
    putEntry(bank, 5, {0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x80});  // largest values
    putEntry(bank, 30, {0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00});

    struct Expected {
        int slot;
        int32_t plainOffset, plainLength, originalOffset, originalLength;
    };
    // The original reading adds 1 to the offset and takes 3 from the length: 1000 and 500 become
    // 1001 and 497. Nothing is clamped, so a length of 0 becomes -3, and callers must expect
    // negative lengths. Slot 6 was never filled and shows the same for plain zeros.
    const Expected expected[] = {
        {1, 1000, 500, 1001, 497},
        {2, 1000, 0, 1001, -3},
        {3, 70000, 70000, 70001, 69997},
        {4, 1000, 500, 1001, 497},
        {5, 16777215, 16777215, 16777216, 16777212},
        {6, 0, 0, 1, -3},
        {30, 1, 2, 2, -1},
    };
    BankFile fixture;
    EntryTable plain = fixture.read(bank, EntryReading::Plain);
    EntryTable original = fixture.read(bank, EntryReading::OriginalBank);
    for (const Expected& e : expected) {
        SCOPED_TRACE("slot " + std::to_string(e.slot));
        EXPECT_EQ(plain[e.slot].offset, e.plainOffset);
        EXPECT_EQ(plain[e.slot].length, e.plainLength);
        EXPECT_EQ(original[e.slot].offset, e.originalOffset);
        EXPECT_EQ(original[e.slot].length, e.originalLength);
    }
}

// The writer's header read back: own sounds follow the header in slot order, a shared entry
// is its source's, and a slot with neither keeps zeros.
TEST(ComposeBankHeader, TheReaderGetsBackWhatWasWritten) {
    NewEntries entries;
    for (int k = 1; k <= 30; ++k) entries[k].soundName = "S" + std::to_string(k);
    // The fields are the name, whether the slot has a sound of its own, that sound's length, and
    // the slot whose entry it shares, with 0 for none.
    entries[1] = {"SHOTGUN", true, 1000, 0};
    entries[2] = {"PISTOL", false, 0, 1};
    entries[3] = {"BLAST", false, 0, 0};
    entries[4] = {"EXPLODE", true, 70000, 0};
    entries[5] = {"GROWL", true, 0, 0};  // an empty sound still has its place
    entries[30] = {"CLICK", false, 0, 4};
    uint8_t header[bankHeaderSize];
    std::memset(header, 0xAA, sizeof header);  // nothing of what was there stays
    composeBankHeader(entries, header);

    EXPECT_EQ(header[0], 30);
    EXPECT_EQ(header[1], 0);
    for (int k = 1; k <= 30; ++k) {
        SCOPED_TRACE("slot " + std::to_string(k));
        const uint8_t* entry = header + entryOffsetOf(k);
        const std::string& name = entries[k].soundName;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry), name.size()), name);
        // A name shorter than eight bytes is filled up with zeros, so SHOTGUN is followed by one.
        for (size_t i = name.size(); i < 8; ++i) EXPECT_EQ(entry[i], 0) << "byte " << i;
        // The reader ignores these two bytes, so reading the header back could not reveal a
        // leftover 0xAA in them.
        EXPECT_EQ(entry[11], 0);
        EXPECT_EQ(entry[15], 0);
    }
    struct Expected {
        int slot;
        int32_t offset, length;
    };
    // Sound 1 starts right after the header, at 2 + 30 * 16 = 482. Sound 4 follows at 482 + 1000 =
    // 1482 and the empty sound 5 at 1482 + 70000 = 71482. Slots 2 and 30 repeat the entries of 1
    // and 4 and take no room of their own.
    const Expected expected[] = {
        {1, 482, 1000}, {2, 482, 1000}, {3, 0, 0},  {4, 1482, 70000},
        {5, 71482, 0},  {6, 0, 0},      {29, 0, 0}, {30, 1482, 70000},
    };
    BankFile fixture;
    const EntryTable table =
        fixture.read(Bytes(header, header + bankHeaderSize), EntryReading::Plain);
    for (const Expected& e : expected) {
        SCOPED_TRACE("slot " + std::to_string(e.slot));
        EXPECT_EQ(table[e.slot].offset, e.offset);
        EXPECT_EQ(table[e.slot].length, e.length);
    }
}

TEST(ReadEntryTable, BytesMissingFromAShortFileReadAsZero) {
    Bytes bank(bankHeaderSize, 0);
    for (int slot = 1; slot <= 30; ++slot) putEntry(bank, slot, {1, 2, 3, 0, 4, 5, 6, 0});
    // Entry 6 begins at 82: its offset (90-92) and the first two length bytes (94, 95) remain.
    bank.resize(96);
    BankFile fixture;
    EntryTable table = fixture.read(bank, EntryReading::Plain);
    EXPECT_EQ(table[5].offset, 0x030201);
    EXPECT_EQ(table[5].length, 0x060504);
    EXPECT_EQ(table[6].offset, 0x030201);
    // The third length byte would be byte 96, just past the end, so 04 05 06 loses its top byte
    // and reads as 0x0504.
    EXPECT_EQ(table[6].length, 0x0504);
    for (int slot = 7; slot <= 30; ++slot) {
        EXPECT_EQ(table[slot].offset, 0) << slot;
        EXPECT_EQ(table[slot].length, 0) << slot;
    }
    // An empty file is read as a header of zeros, and the original reading still applies its shift
    // to them, giving 1 and -3.
    EntryTable empty = fixture.read(Bytes{}, EntryReading::OriginalBank);
    for (int slot = 1; slot <= 30; ++slot) {
        EXPECT_EQ(empty[slot].offset, 1) << slot;
        EXPECT_EQ(empty[slot].length, -3) << slot;
    }
}

// A read the host refuses is no short file: the entries and the test of the game's bank say
// so, where zeros would give a bank of empty sounds and the plain reading of the game's own.
TEST(ReadEntryTable, AReadTheHostRefusesIsNamedNotTakenForAShortFile) {
    DosFixture fixture;
    writeHostFile(fixture.host("GRIVO.SND"), makeOriginalBank(1));
    DosFile bank;
    EntryTable table;
    bool original = true;
    // Starts as the reading this bank does not have, so the comparison after the refusal shows
    // that openBankReading really set it.
    EntryReading reading = EntryReading::Plain;
    {
        ReadDenial refused(fixture.host("GRIVO.SND"));
        if (!refused.available()) GTEST_SKIP() << "no read permission notices here";
        // Opened while refused: a file opened before may not be asked about at all.
        ASSERT_EQ(openFile(fixture.dos, "GRIVO.SND", OpenMode::Read, bank), dosOk);
        EXPECT_EQ(readEntryTable(bank, EntryReading::OriginalBank, table), dosAccessDenied);
        EXPECT_EQ(readErrorText(bank), "permission denied");
        EXPECT_EQ(testOpenOriginalBank(bank, original), dosAccessDenied);
        EXPECT_EQ(openBankReading("C:\\GRIVO.SND", bank, reading), dosAccessDenied);
        EXPECT_EQ(bankShapeProblem(bank, EntryReading::Plain), "permission denied");
        // Confirms that reads were in fact refused, so the errors above have the intended cause.
        EXPECT_GT(refused.denied(), 0);
    }
    // The refusal ended with the block. The same calls now succeed on the same DosFile object, so
    // a refused read leaves no lasting error in it.
    EXPECT_EQ(testOpenOriginalBank(bank, original), dosOk);
    EXPECT_TRUE(original);
    EXPECT_EQ(openBankReading("C:\\GRIVO.SND", bank, reading), dosOk);
    EXPECT_EQ(reading, EntryReading::OriginalBank);
    EXPECT_EQ(readEntryTable(bank, EntryReading::OriginalBank, table), dosOk);
    EXPECT_GT(table[1].length, 0);
    closeFile(bank);
}

TEST(ReadEntryTable, OriginalReadingOfTheFixtureBankGivesItsSounds) {
    Sounds sounds;
    Bytes bank = makeOriginalBank(3, &sounds);
    BankFile fixture;
    EntryTable table = fixture.read(bank, EntryReading::OriginalBank);
    for (int slot = 1; slot <= 30; ++slot) {
        // This has to stop the test on a mismatch, because a wrong length could carry the
        // iterators below past the end of the bank.
        ASSERT_EQ(table[slot].length, static_cast<int32_t>(sounds[slot].size())) << slot;
        Bytes samples(bank.begin() + table[slot].offset,
                      bank.begin() + table[slot].offset + table[slot].length);
        EXPECT_EQ(samples, sounds[slot]) << slot;
    }
}

// A bank of the given size whose bytes 474-479 hold `tested`; every other byte is 0x11.
Bytes shapedBank(int32_t size, const std::array<uint8_t, 6>& tested) {
    Bytes bank(static_cast<size_t>(size), 0x11);
    for (int i = 0; i < 6; ++i) bank[474 + i] = tested[i];
    return bank;
}

TEST(IsOriginalBank, LengthAndTheSumOfSixBytes) {
    struct Case {
        int32_t size;
        std::array<uint8_t, 6> tested;
        int16_t expected;
    };
    // A bank counts as the original when it is exactly 471,754 bytes long and the six bytes add up
    // to 514: 0 + 51 + 6 + 0 + 202 + 255. A sum or a length that is off by one fails. The file of
    // 482 bytes is long enough to hold the tested bytes, so its length alone refuses it.
    const Case cases[] = {
        {471754, {0, 0x33, 6, 0, 0xCA, 0xFF}, 1},  // 514
        {471754, {0, 0x33, 6, 0, 0xCA, 0xFE}, 0},  // 513
        {471754, {1, 0x33, 6, 0, 0xCA, 0xFF}, 0},  // 515
        {471754, {0xFF, 0xFF, 4, 0, 0, 0}, 1},     // any six values, any order
        {471754, {0, 0, 0, 4, 0xFF, 0xFF}, 1},    {471753, {0, 0x33, 6, 0, 0xCA, 0xFF}, 0},
        {471755, {0, 0x33, 6, 0, 0xCA, 0xFF}, 0}, {482, {0, 0x33, 6, 0, 0xCA, 0xFF}, 0},
    };
    for (const Case& c : cases) {
        DosFixture fixture;
        writeHostFile(fixture.host("BANK.SND"), shapedBank(c.size, c.tested));
        EXPECT_EQ(isOriginalBank(fixture.dos, fixture.terminal, "BANK.SND"), c.expected)
            << c.size << " bytes, case " << (&c - cases);
    }
}

TEST(IsOriginalBank, OnlyBytes474To479Count) {
    DosFixture fixture;
    Bytes bank = shapedBank(471754, {0xFF, 0xFF, 4, 0, 0, 0});
    bank[473] = 0xFF;  // neighbours of the tested bytes change nothing
    bank[480] = 0xFF;
    writeHostFile(fixture.host("A.SND"), bank);
    EXPECT_EQ(isOriginalBank(fixture.dos, fixture.terminal, "A.SND"), 1);

    // These six add up to 255 + 4 = 259. Counting byte 473 by mistake would add 255 and reach 514.
    bank = shapedBank(471754, {0xFF, 4, 0, 0, 0, 0});
    bank[473] = 0xFF;  // 514 only when byte 473 is counted as well
    writeHostFile(fixture.host("B.SND"), bank);
    EXPECT_EQ(isOriginalBank(fixture.dos, fixture.terminal, "B.SND"), 0);
}

TEST(IsOriginalBank, FixtureBanks) {
    DosFixture fixture;
    writeHostFile(fixture.host("GRIVO.SND"), makeOriginalBank(1));
    // The name is asked for in another case than the file has on the host, and must still be
    // found.
    EXPECT_EQ(isOriginalBank(fixture.dos, fixture.terminal, "Grivo.snd"), 1);
    std::array<PlainSlot, 31> slots;
    slots[1].samples = Bytes(1000, 7);
    writeHostFile(fixture.host("MYMOD.SND"), makePlainBank(slots));
    EXPECT_EQ(isOriginalBank(fixture.dos, fixture.terminal, "MYMOD.SND"), 0);
}

TEST(IsOriginalBank, AnAbsentNameGivesZeroAndLeavesNoFile) {
    DosFixture fixture;
    // An absent bank is an ordinary answer of 0, not an error that ends the program. The empty
    // listing then shows that the test did not create the file by opening it.
    EXPECT_EQ(isOriginalBank(fixture.dos, fixture.terminal, "ORIGINAL.SND"), 0);
    EXPECT_TRUE(listHostDirectory(fixture.root.path).empty());
}

TEST(IsOriginalBank, ADirectoryEndsTheProgramWithAReport) {
    DosFixture fixture;
    makeHostDirectory(fixture.host("ORIGINAL.SND"));
    try {
        isOriginalBank(fixture.dos, fixture.terminal, "ORIGINAL.SND");
        // Reached only if the call returns normally instead of throwing ProgramEnded.
        FAIL() << "the program should have ended";
    } catch (const ProgramEnded& ended) {
        EXPECT_EQ(ended.status, 1);
        EXPECT_NE(ended.report.find("ORIGINAL.SND"), std::string::npos) << ended.report;
    }
}

// A bank of 2 GiB or more is tested like any other; one that is no file ends the program with
// what it is, without waiting on a pipe.
TEST(IsOriginalBank, AnyFileIsTestedOrRefusedWithItsTrueCause) {
    DosFixture fixture;
    writeHostFile(fixture.host("HUGE.SND"), makeOriginalBank(1));
    // The file is extended with zeros behind the original content, so the six bytes still add up
    // to 514 and the result of 0 comes from the length.
    fs::resize_file(fixture.host("HUGE.SND"), uintmax_t{1} << 31);
    EXPECT_EQ(isOriginalBank(fixture.dos, fixture.terminal, "HUGE.SND"), 0);

    makeHostDirectory(fixture.host("DIR.SND"));
    // A plain open of a pipe for reading waits until someone writes to it. Nobody does here, so a
    // test of the file that opened it that way would hang.
    ASSERT_EQ(mkfifo(fixture.host("PIPE.SND").c_str(), 0666), 0);
    const std::pair<const char*, const char*> cases[] = {
        {"DIR.SND", "Cannot open DIR.SND: is a directory"},
        {"PIPE.SND", "Cannot open PIPE.SND: is not a regular file"},
    };
    for (const auto& [name, report] : cases) {
        try {
            isOriginalBank(fixture.dos, fixture.terminal, name);
            // Unlike FAIL, this records the failure and lets the loop go on to the next name.
            ADD_FAILURE() << name << ": the program should have ended";
        } catch (const ProgramEnded& ended) {
            EXPECT_EQ(ended.report, report);
        }
    }
}

TEST(IsOriginalBank, AWriteProtectedBankVerifies) {
    DosFixture fixture;
    writeHostFile(fixture.host("GRIVO.SND"), makeOriginalBank(1));
    fs::permissions(fixture.host("GRIVO.SND"), fs::perms(0444));
    // Set after the bank is written, since nothing can be created in the directory afterwards.
    // Verifying needs no more than read and search rights, which both modes leave.
    fs::permissions(fixture.root.path, fs::perms(0555));
    ChildRun run = runUnprivileged([&](std::string& output) {
        int16_t result = isOriginalBank(fixture.dos, fixture.terminal, "GRIVO.SND");
        // The result travels back as text and is compared outside, while the status of 0 says that
        // the call returned at all.
        output = std::to_string(result);
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "1");
}

}  // namespace
