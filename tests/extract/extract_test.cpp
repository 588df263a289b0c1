#include "extract/extract.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include "host/cleanup.h"
#include "slots/slot_table.h"
#include "support/bank_fixture.h"
#include "support/program_fixture.h"
#include "support/read_denial.h"
#include "support/read_hold.h"
#include "support/small_disk.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

bool soxInstalled() {
    // The static runs the shell command once per process and keeps its result for later tests.
    static const bool installed = std::system("sox --version >/dev/null 2>&1") == 0;
    return installed;
}

// This has to be a macro: GTEST_SKIP returns from the function it stands in, and inside a helper
// function the test body would carry on. The do/while makes it a single statement.
#define REQUIRE_SOX()                               \
    do {                                            \
        if (!soxInstalled()) {                      \
            GTEST_SKIP() << "sox is not installed"; \
        }                                           \
    } while (false)

// Reads a little-endian number by starting at its highest byte: the bytes 0x22 0x56 give 0x5622,
// which is 22050. The caller makes sure that at + size stays within b.
uint32_t le(const Bytes& b, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + i];
    return value;
}

// The fields count only when valid is true, which takes both a format and a data chunk.
struct Wav {
    bool valid = false;
    int format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    Bytes samples;
};

// RIFF, WAVE, then chunks; fmt and data are the two we need.
Wav parseWav(const Bytes& file) {
    Wav wav;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return wav;
    bool haveFormat = false, haveData = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        std::string id(file.begin() + at, file.begin() + at + 4);
        size_t size = le(file, at + 4, 4);
        size_t body = at + 8;
        // A chunk that claims more bytes than the file has leaves valid false, so a truncated WAV
        // fails the test and is never read past its end.
        if (body + size > file.size()) return wav;
        // 16 bytes is the least that holds all fields read below; the last of them, the bit depth,
        // takes bytes 14 and 15.
        if (id == "fmt " && size >= 16) {
            wav.format = static_cast<int>(le(file, body, 2));
            wav.channels = static_cast<int>(le(file, body + 2, 2));
            wav.rate = le(file, body + 4, 4);
            wav.bits = static_cast<int>(le(file, body + 14, 2));
            haveFormat = true;
        } else if (id == "data") {
            wav.samples.assign(file.begin() + body, file.begin() + body + size);
            haveData = true;
        }
        // RIFF chunks are padded to an even length without counting the pad byte in their size, so
        // a 777-byte data chunk takes up 778.
        at = body + size + (size & 1);
    }
    wav.valid = haveFormat && haveData;
    return wav;
}

Bytes toUnsigned(Bytes samples) {
    // Flipping the top bit turns signed 8-bit samples into unsigned ones: -128 (0x80) becomes 0, 0
    // becomes 128 and 127 becomes 255. The parameter is a copy, so the caller's bytes stay as they
    // are.
    for (auto& b : samples) b ^= 0x80;
    return samples;
}

// The samples of a slot under a reading, worked out from the image alone.
Bytes samplesOf(const Bytes& bank, int slot, bool originalReading) {
    int64_t offset = entryOffsetOf(bank, slot), length = entryLengthOf(bank, slot);
    // The original reading skips one byte at the front and counts three fewer: an entry with
    // offset 482 and length 1027 means 1024 samples from 483 on. A stored length of 0 turns into
    // -3, which the next line treats as empty.
    if (originalReading) offset += 1, length -= 3;
    if (length <= 0 || offset >= static_cast<int64_t>(bank.size())) return {};
    // Cuts a sound that runs past the end: in a 3000-byte bank, offset 2500 with length 1000
    // leaves 500 samples.
    length = std::min<int64_t>(length, static_cast<int64_t>(bank.size()) - offset);
    return Bytes(bank.begin() + offset, bank.begin() + offset + length);
}

Bytes randomBytes(size_t count, uint32_t seed) {
    // The same seed gives the same bytes on every run, so a test can call this again later to get
    // the expected content instead of keeping a copy.
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// A built-style bank: block-edge sizes, a disabled slot and two shared ones.
std::array<PlainSlot, 31> builtSlots() {
    // Slot k takes entry k % 8, so slots 1 to 4 hold 1024, 1025, 1500 and 2048 bytes and slot 8 a
    // single one. StagingFailure depends on the sizes of these first four slots.
    const int sizes[] = {1, 1024, 1025, 1500, 2048, 3000, 777, 4096};
    std::array<PlainSlot, 31> slots;
    for (int k = 1; k <= 30; ++k) slots[k].samples = randomBytes(sizes[k % 8], 100 + k);
    // These replace slots filled by the loop, so they have to follow it. Slot 5 is the disabled
    // one that later tests leave out by number, and the shared slots take slots that have samples
    // of their own.
    slots[5] = {PlainSlot::Disabled, {}, 0};
    slots[7] = {PlainSlot::Shared, {}, 1};
    slots[12] = {PlainSlot::Shared, {}, 3};
    return slots;
}

// Stands for a file of the user's. It is no WAV and holds a zero byte and 0xff, so replacing it or
// handling it as text would change it visibly.
const Bytes userBytes = {'m', 'i', 'n', 'e', 0, 1, 2, 0xff};

struct ExtractTest : ::testing::Test {
    ProgramFixture f;

    void putBank(const std::string& relative, const Bytes& bank) {
        fs::create_directories(fs::path(f.host(relative)).parent_path());
        writeHostFile(f.host(relative), bank);
    }
    ExtractResult pass(const std::string& path, int16_t selection) {
        return extractPass(f.state, {path, selection});
    }
    void expectWav(const std::string& name, const Bytes& signedSamples) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(hostExists(f.host(name)));
        Wav wav = parseWav(readHostFile(f.host(name)));
        ASSERT_TRUE(wav.valid);
        EXPECT_EQ(wav.format, 1);
        EXPECT_EQ(wav.channels, 1);
        EXPECT_EQ(wav.bits, 8);
        EXPECT_EQ(wav.rate, 22050u);
        EXPECT_TRUE(wav.samples == toUnsigned(signedSamples))
            << wav.samples.size() << " samples, expected " << signedSamples.size();
    }
    std::set<std::string> files() const {
        auto names = listHostDirectory(f.root.path);
        return {names.begin(), names.end()};
    }
    std::set<std::string> wavNamesBut(std::set<int> skipped) const {
        std::set<std::string> names;
        for (int k = 1; k <= 30; ++k)
            if (!skipped.count(k)) names.insert(std::string(soundNames[k]) + ".WAV");
        return names;
    }
    void expectRows(const std::vector<std::string>& rows) {
        for (size_t i = 0; i < rows.size(); ++i) {
            std::string expected = rows[i];
            expected.resize(80, ' ');
            EXPECT_EQ(f.row(static_cast<int>(i) + 1), expected) << "row " << i + 1;
            for (int column = 1; column <= 80; ++column) {
                const Cell& cell = f.cell(static_cast<int>(i) + 1, column);
                if (cell.foreground != 7 || cell.background != 1) {
                    ADD_FAILURE() << "colours at row " << i + 1 << " column " << column;
                    break;
                }
            }
        }
    }
};

// Which reading a bank gets follows from its name (and, for GRIVO.SND, from the test).
struct ReadingCase {
    const char* bankFile;  // relative to the start directory
    // originalShaped picks the builder of the image, originalReading is the outcome expected. They
    // are kept apart because a bank's name can lead to a reading that does not fit its content.
    bool originalShaped;
    bool originalReading;
};

struct ExtractReadings : ExtractTest, ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ExtractReadings, EveryWavHoldsTheSlotsSamplesAsUnsigned) {
    REQUIRE_SOX();
    const ReadingCase& c = GetParam();
    Sounds sounds;
    Bytes bank = c.originalShaped ? makeOriginalBank(7, &sounds) : makePlainBank(builtSlots());
    putBank(c.bankFile, bank);
    std::string dosPath = "C:\\" + std::string(c.bankFile);
    for (auto& ch : dosPath)
        if (ch == '/') ch = '\\';

    // The reading is checked by itself first, so that a wrong choice shows up as such and not only
    // as thirty wrong WAVs.
    EXPECT_EQ(extractReading(f.state.dos, *f.state.terminal, dosPath),
              c.originalReading ? EntryReading::OriginalBank : EntryReading::Plain);
    pass(dosPath, 32);

    std::set<int> disabled;
    for (int k = 1; k <= 30; ++k) {
        Bytes expected = samplesOf(bank, k, c.originalReading);
        // A stored length of 0 marks a disabled slot under both readings; it must produce no WAV,
        // which the directory listing at the end confirms.
        if (entryLengthOf(bank, k) == 0) {
            disabled.insert(k);
            continue;
        }
        if (c.originalShaped && c.originalReading) {
            // Under the original reading the builder's own record of the samples is at hand, so
            // samplesOf is checked against it before it serves as the expectation.
            ASSERT_EQ(expected, sounds[k]) << k;
        }
        expectWav(std::string(soundNames[k]) + ".WAV", expected);
    }
    // Staging files are gone; nothing but the WAVs was added.
    std::set<std::string> expected = wavNamesBut(disabled);
    // The listing covers only the top level: for SUB/ORIGINAL.SND this is "SUB", and for a name
    // without a slash find gives npos and the whole name is kept. The WAVs belong in the start
    // directory, not beside the bank.
    std::string top = std::string(c.bankFile).substr(0, std::string(c.bankFile).find('/'));
    expected.insert(top);
    EXPECT_EQ(files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    ByName, ExtractReadings,
    ::testing::Values(ReadingCase{"ORIGINAL.SND", true, true}, ReadingCase{"GRIVO.SND", true, true},
                      ReadingCase{"SUB/ORIGINAL.SND", true, true},
                      // The game's bank under another name is not tested: Plain.
                      ReadingCase{"MYMOD.SND", true, false}, ReadingCase{"MYMOD.SND", false, false},
                      // Fails the test.
                      ReadingCase{"GRIVO.SND", false, false},
                      // Taken by its name alone.
                      ReadingCase{"ORIGINAL.SND", false, true}));

// Another Quaverly activates a mod over the game's bank between this pass's test of the name
// and its open of the bank: every WAV is the mod's sound, read the plain way.
TEST_F(ExtractTest, AGameBankReplacedAfterItsTestIsReadAsTheBankOpened) {
    REQUIRE_SOX();
    putBank("GRIVO.SND", makeOriginalBank(7));
    const Bytes mod = makePlainBank(builtSlots());
    ReadHold activation(f.host("GRIVO.SND"), [&] {
        writeHostFile(f.host("mod.tmp"), mod);
        std::rename(f.host("mod.tmp").c_str(), f.host("GRIVO.SND").c_str());
    });
    if (!activation.available()) GTEST_SKIP() << "no read permission notices here";
    pass("C:\\GRIVO.SND", 32);
    EXPECT_TRUE(activation.held());
    for (int k = 1; k <= 30; ++k)
        if (entryLengthOf(mod, k) != 0)
            expectWav(std::string(soundNames[k]) + ".WAV", samplesOf(mod, k, false));
}

// The bank's header cannot be read (the host refuses the read): the pass ends with the
// report, where zeros taken for a short bank would give empty WAVs and "All done!".
TEST_F(ExtractTest, ABankThatCannotBeReadEndsWithTheReport) {
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    std::string report;
    {
        ReadDenial refused(f.host("MYMOD.SND"));
        if (!refused.available()) GTEST_SKIP() << "no read permission notices here";
        try {
            pass("C:\\MYMOD.SND", 32);
        } catch (const ProgramEnded& ended) {
            report = ended.report;
            EXPECT_EQ(ended.status, 1);
        }
    }
    EXPECT_EQ(report, "Cannot read C:\\MYMOD.SND: permission denied");
    EXPECT_EQ(files(), (std::set<std::string>{"MYMOD.SND"}));
}

TEST_F(ExtractTest, PassScreenForOneSound) {
    REQUIRE_SOX();
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    pass("C:\\MYMOD.SND", 4);
    expectRows({"Extracting audio from C:\\MYMOD.SND", "", "Opening C:\\MYMOD.SND...OK",
                "Reading header info...OK", "Extracting BAZOOKA...", "Converting BAZOOKA to WAV...",
                "Closing GRIVO.SND...OK", "All done!", "", "Press any key to continue", ""});
    EXPECT_EQ(files(), (std::set<std::string>{"BAZOOKA.WAV", "MYMOD.SND"}));
}

TEST_F(ExtractTest, StatusRowCoversTheLongerTextBeforeIt) {
    REQUIRE_SOX();
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    writeHostFile(f.host("DROPSHEL.WAV"), userBytes);
    // The question about DROPSHEL.WAV on row 5 is longer than the "Extracting ..." texts that
    // follow it there. Its tail has to be blanked, and the padded row comparison would show any
    // rest of it.
    f.terminal.type("y");
    pass("C:\\MYMOD.SND", 32);
    EXPECT_TRUE(f.terminal.keys.empty());
    expectRows({"Extracting audio from C:\\MYMOD.SND", "", "Opening C:\\MYMOD.SND...OK",
                "Reading header info...OK", "Extracting BURNER...", "Converting BURNER to WAV...",
                "Closing GRIVO.SND...OK", "All done!", "", "Press any key to continue"});
}

TEST_F(ExtractTest, DisabledSlotIsReportedAndSkipped) {
    struct Case {
        const char* what;
        const char* file;
        Bytes bank;
    };
    std::array<PlainSlot, 31> slots = builtSlots();
    Bytes original = makeOriginalBank(3);
    // Stored length 0 in the game's layout: -3 samples by its reading.
    std::memset(&original[2 + 16 * 4 + 12], 0, 3);
    Bytes emptyAtOffset = makePlainBank(slots);
    std::memset(&emptyAtOffset[2 + 16 * 4 + 12], 0, 3);  // offset kept, length 0
    const Case cases[] = {
        {"disabled in a built bank", "MYMOD.SND", makePlainBank(slots)},
        {"stored length 0 in an original", "ORIGINAL.SND", original},
        {"length 0 behind a real offset", "MYMOD.SND", emptyAtOffset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFixture g;
        writeHostFile(g.host(c.file), c.bank);
        extractPass(g.state, {std::string("C:\\") + c.file, 5});
        std::string path = std::string("C:\\") + c.file;
        const std::string rows[] = {"Extracting audio from " + path,
                                    "",
                                    "Opening " + path + "...OK",
                                    "Reading header info...OK",
                                    "BLASTER sound is disabled in this SND.",
                                    "",
                                    "Closing GRIVO.SND...OK",
                                    "All done!",
                                    "",
                                    "Press any key to continue"};
        for (int r = 0; r < 10; ++r) {
            std::string expected = rows[r];
            expected.resize(80, ' ');
            EXPECT_EQ(g.row(r + 1), expected) << "row " << r + 1;
        }
        EXPECT_EQ(listHostDirectory(g.root.path), std::vector<std::string>{c.file});
    }
}

TEST_F(ExtractTest, AnswerAllCoversTheRestOfThisPassOnly) {
    REQUIRE_SOX();
    Bytes bank = makePlainBank(builtSlots());
    putBank("MYMOD.SND", bank);
    for (const char* name : {"SHOTGUN.WAV", "SHOT.WAV", "RIFLE.WAV", "BAZOOKA.WAV"})
        writeHostFile(f.host(name), userBytes);

    // Keys that answer nothing are ignored; N keeps SHOTGUN.WAV, A replaces the rest unasked
    // (a further question would run out of keys).
    f.terminal.type("x").up().type("n").type("a");
    pass("C:\\MYMOD.SND", 32);
    EXPECT_TRUE(f.terminal.keys.empty());
    EXPECT_EQ(readHostFile(f.host("SHOTGUN.WAV")), userBytes);
    expectWav("SHOT.WAV", samplesOf(bank, 2, false));
    expectWav("RIFLE.WAV", samplesOf(bank, 3, false));
    expectWav("BAZOOKA.WAV", samplesOf(bank, 4, false));

    // The next pass asks again, from the first slot on.
    f.terminal.type("y").type("A");
    pass("C:\\MYMOD.SND", 32);
    EXPECT_TRUE(f.terminal.keys.empty());
    expectWav("SHOTGUN.WAV", samplesOf(bank, 1, false));
}

TEST_F(ExtractTest, AnswerNoLeavesTheWavAndTheQuestionOnScreen) {
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    writeHostFile(f.host("SHOTGUN.WAV"), userBytes);
    // After N nothing is staged or converted, so this test runs without sox.
    f.terminal.type("N");
    pass("C:\\MYMOD.SND", 1);
    EXPECT_EQ(readHostFile(f.host("SHOTGUN.WAV")), userBytes);
    EXPECT_EQ(files(), (std::set<std::string>{"MYMOD.SND", "SHOTGUN.WAV"}));
    expectRows({"Extracting audio from C:\\MYMOD.SND", "", "Opening C:\\MYMOD.SND...OK",
                "Reading header info...OK", "SHOTGUN.WAV already exists. Overwrite (Y/N/A)?", "",
                "Closing GRIVO.SND...OK", "All done!", "", "Press any key to continue"});
}

TEST_F(ExtractTest, UsersFilesWithStagingNamesSurvive) {
    REQUIRE_SOX();
    struct Case {
        const char* what;
        std::vector<std::string> userFiles;
        int16_t selection;
    };
    const Case cases[] = {
        {"one sound", {"SHOTGUN.RAW"}, 1},
        {"host name in lower case", {"shotgun.raw"}, 1},
        {"the first free name is taken too", {"SHOTGUN.RAW", "SHOTGUN.Q00"}, 1},
        {"two host spellings of the one name", {"SHOTGUN.RAW", "shotgun.raw", "Shotgun.Raw"}, 1},
        {"all sounds, a disabled slot's name among them", {"RIFLE.RAW", "BLASTER.RAW"}, 32},
    };
    Bytes bank = makePlainBank(builtSlots());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramFixture g;
        writeHostFile(g.host("MYMOD.SND"), bank);
        for (size_t i = 0; i < c.userFiles.size(); ++i)
            writeHostFile(g.host(c.userFiles[i]), randomBytes(50 + i, 9 + static_cast<int>(i)));
        extractPass(g.state, {"C:\\MYMOD.SND", c.selection});
        // Nothing left registered that would touch the files later.
        runCleanup();

        std::set<std::string> expected(c.userFiles.begin(), c.userFiles.end());
        expected.insert("MYMOD.SND");
        for (int k = 1; k <= 30; ++k)
            if ((c.selection == 32 || c.selection == k) && k != 5)
                expected.insert(std::string(soundNames[k]) + ".WAV");
        auto names = listHostDirectory(g.root.path);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
        for (size_t i = 0; i < c.userFiles.size(); ++i)
            EXPECT_EQ(readHostFile(g.host(c.userFiles[i])),
                      randomBytes(50 + i, 9 + static_cast<int>(i)))
                << c.userFiles[i];
        // The converter read our staging file, not the user's.
        Wav wav = parseWav(readHostFile(g.host(c.selection == 1 ? "SHOTGUN.WAV" : "RIFLE.WAV")));
        EXPECT_EQ(wav.samples, toUnsigned(samplesOf(bank, c.selection == 1 ? 1 : 3, false)));
    }
}

TEST_F(ExtractTest, UsersStagingNameFileComesBackWhenThePassIsCutShort) {
    REQUIRE_SOX();
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    writeHostFile(f.host("SHOTGUN.RAW"), userBytes);
    // SHOT.WAV exists only to raise a question in slot 2, after slot 1 has been staged and
    // converted.
    writeHostFile(f.host("SHOT.WAV"), userBytes);
    // The question for SHOT finds no key: the pass stops there, as at a signal.
    EXPECT_THROW(pass("C:\\MYMOD.SND", 32), OutOfKeys);
    // The exception cut the pass short, so the user's SHOTGUN.RAW has to be back in place after
    // the registered cleanup has run. SHOTGUN.WAV stays because slot 1 was finished.
    runCleanup();
    EXPECT_EQ(readHostFile(f.host("SHOTGUN.RAW")), userBytes);
    EXPECT_EQ(files(),
              (std::set<std::string>{"MYMOD.SND", "SHOT.WAV", "SHOTGUN.RAW", "SHOTGUN.WAV"}));
}

TEST_F(ExtractTest, CopyTakesOnlyTheBytesTheBankHas) {
    const Bytes image = randomBytes(3000, 5);
    writeHostFile(f.host("BANK.SND"), image);
    struct Case {
        int32_t offset, length, copied;
    };
    const Case cases[] = {
        {482, 2048, 2048},  // two whole blocks
        {482, 1500, 1500},  // a block and 476 bytes
        {0, 1024, 1024},     {1, 1025, 1025},
        {100, 0, 0},         {100, -3, 0},
        {2500, 1000, 500},  // runs past the end
        {2999, 16777215, 1}, {2000, std::numeric_limits<int32_t>::max(), 1000},
        {3000, 10, 0},  // starts at the end
        {16777216, 100, 0},  {-5, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + " length " + std::to_string(c.length));
        DosFile bank, staging;
        ASSERT_EQ(openFile(f.state.dos, "C:\\BANK.SND", OpenMode::Read, bank), dosOk);
        ASSERT_EQ(createFile(f.state.dos, "C:\\STAGE.RAW", staging), dosOk);
        std::string problem;
        EXPECT_EQ(
            copySamples(bank, "C:\\BANK.SND", c.offset, c.length, staging, "STAGE.RAW", problem),
            c.copied);
        EXPECT_EQ(problem, "");
        closeFile(staging);
        closeFile(bank);
        Bytes expected;
        if (c.copied > 0)
            expected.assign(image.begin() + c.offset, image.begin() + c.offset + c.copied);
        EXPECT_EQ(readHostFile(f.host("STAGE.RAW")), expected);
    }
}

TEST_F(ExtractTest, EntriesPastTheEndYieldWhatExists) {
    REQUIRE_SOX();
    Bytes bank = makePlainBank(builtSlots());
    const int32_t size = static_cast<int32_t>(bank.size());
    // Writes the low three bytes, lowest first, into an entry's offset (byte 8) or length (byte
    // 12) field; 16777215 becomes three bytes of 0xff.
    auto put24 = [&](size_t at, int32_t value) {
        for (int i = 0; i < 3; ++i) bank[at + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put24(2 + 8, size - 10);  // slot 1: the last 10 bytes, then 16 MB that are not there
    put24(2 + 12, 16777215);
    put24(2 + 16 + 8, 16777215);  // slot 2: wholly behind the end
    put24(2 + 16 + 12, 100);
    putBank("MYMOD.SND", bank);

    pass("C:\\MYMOD.SND", 32);
    expectWav("SHOTGUN.WAV", Bytes(bank.end() - 10, bank.end()));
    expectWav("RIFLE.WAV", samplesOf(bank, 3, false));
    // The staging files have to go in both cases, for the sound cut short and for the one without
    // a single byte in the bank.
    EXPECT_FALSE(hostExists(f.host("SHOTGUN.RAW")));
    EXPECT_FALSE(hostExists(f.host("SHOT.RAW")));
    EXPECT_EQ(f.row(8, 1, 9), "All done!");
}

TEST_F(ExtractTest, BankInAReadOnlyDirectory) {
    REQUIRE_SOX();
    Sounds sounds;
    putBank("GAME/GRIVO.SND", makeOriginalBank(11, &sounds));
    fs::permissions(f.host("GAME/GRIVO.SND"), fs::perms(0444));
    fs::permissions(f.host("GAME"), fs::perms(0555));
    // The start directory stays writable for everyone because the WAV goes there; only the bank
    // and its directory are read-only.
    fs::permissions(f.root.path, fs::perms(0777));

    // Runs without root rights, since root may write whatever the permission bits say. The lambda
    // turns an ended program into a text and a status for the checks below; the rest is judged by
    // the files on disk.
    ChildRun run = runUnprivileged([&](std::string& output) {
        try {
            pass("C:\\GAME\\GRIVO.SND", 1);
        } catch (const ProgramEnded& e) {
            output = e.report;
            return 1;
        }
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    ASSERT_EQ(run.status, 0) << run.output;
    expectWav("SHOTGUN.WAV", sounds[1]);
    EXPECT_EQ(files(), (std::set<std::string>{"GAME", "SHOTGUN.WAV"}));
}

TEST_F(ExtractTest, UnwritableStartDirectoryEndsWithTheReport) {
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    // Set after the bank was written, because from here on an ordinary user can create nothing in
    // this directory.
    fs::permissions(f.root.path, fs::perms(0555));
    // No question about a file that does not exist: the probe's failure is the report.

    ChildRun run = runUnprivileged([&](std::string& output) {
        try {
            pass("C:\\MYMOD.SND", 1);
        } catch (const ProgramEnded& e) {
            output = e.report;
            // Hands on the program's own exit status, so the check for 1 below tests what the
            // program would have ended with.
            return e.status;
        }
        return 0;
    });
    if (!run.ran) GTEST_SKIP() << "no unprivileged user";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Cannot create SHOTGUN.WAV: permission denied");
    EXPECT_EQ(files(), (std::set<std::string>{"MYMOD.SND"}));
}

// Slot 4's staging file cannot be written while slots before it convert, one or several at
// once: their WAVs are whole, the report names slot 4 and no staging file is left. A
// file-size limit makes the failure.
struct StagingFailure : ExtractTest, ::testing::WithParamInterface<int> {};

TEST_P(StagingFailure, WhileEarlierSlotsConvert) {
    f.state.shell.atOnce = GetParam();
    REQUIRE_SOX();
    Bytes bank = makePlainBank(builtSlots());  // slots 1-4 hold 1024, 1025, 1500, 2048 bytes
    putBank("MYMOD.SND", bank);
    const std::string failing = soundNames[4];
    // The limits are set in a child because a lowered hard limit cannot be raised again by an
    // ordinary process and would hamper the tests after this one. Converters started by the child
    // inherit them.
    pid_t child = fork();
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which ends the process by default; with the signal
        // ignored the write fails with an error that the program can report.
        signal(SIGXFSZ, SIG_IGN);
        // 2000 bytes leave room for the 1024, 1025 and 1500 samples of slots 1 to 3 and for their
        // WAVs, but not for the 2048 of slot 4.
        rlimit limit{2000, 2000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code carries the result to the parent: 2 if the program did not end, 1 if the
        // report or row 5 was wrong, 0 if both were right.
        int code = 2;
        try {
            pass("C:\\MYMOD.SND", 32);
        } catch (const ProgramEnded& e) {
            code = e.report == "Cannot write " + failing + ".RAW: " + dosErrorText(dosDiskFull) &&
                           f.row(5).rfind("Extracting " + failing + "...", 0) == 0
                       ? 0
                       : 1;
        }
        // _exit runs no destructors or exit handlers, so the cleanup has to be called by hand. It
        // also keeps the child from tearing down the fixture whose files the parent still checks.
        runCleanup();
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    for (int k = 1; k <= 3; ++k)
        expectWav(std::string(soundNames[k]) + ".WAV", samplesOf(bank, k, false));
    std::set<std::string> expected = {"MYMOD.SND"};
    for (int k = 1; k <= 3; ++k) expected.insert(std::string(soundNames[k]) + ".WAV");
    EXPECT_EQ(files(), expected);
}

// With 1 a slot is converted before the next one is staged; with 3 the earlier converters may
// still be running when slot 4 fails.
INSTANTIATE_TEST_SUITE_P(ConvertersAtOnce, StagingFailure, ::testing::Values(1, 3));

// ---- A disk that fills up at any point of a pass

// Four sounds of some pages each and the rest disabled: as the free space grows page by page,
// the disk fills up inside each staging file and inside each WAV in turn. (Each sound takes
// more pages than the one before, also after the page of the user's SHOT.WAV comes free.)
std::array<PlainSlot, 31> sweepSlots() {
    std::array<PlainSlot, 31> slots;
    for (auto& slot : slots) slot = {PlainSlot::Disabled, {}, 0};
    const int sizes[] = {0, 5000, 9001, 17000, 25000};
    for (int k = 1; k <= 4; ++k) slots[k] = {PlainSlot::Stored, randomBytes(sizes[k], 300 + k), 0};
    return slots;
}

struct FullDiskSweep : ExtractTest, ::testing::WithParamInterface<int> {};

// All sounds out of a bank, with SHOT.WAV there before and answered A, for every number of
// free pages: no cut-off file is left under any name, the user's WAV keeps its bytes unless
// a whole one replaced it, and the failure is named, on the screen when the pass goes on.
TEST_P(FullDiskSweep, NoCutOffFileAndTheFailureNamed) {
    REQUIRE_SOX();
    f.state.shell.atOnce = GetParam();
    const Bytes bank = makePlainBank(sweepSlots());
    // The WAVs as a pass on a roomy disk makes them.
    putBank("MYMOD.SND", bank);
    writeHostFile(f.host("SHOT.WAV"), userBytes);
    f.terminal.type("a");
    const ExtractResult roomy = pass("C:\\MYMOD.SND", 32);
    ASSERT_TRUE(roomy.failure.empty()) << roomy.failure;
    std::map<std::string, Bytes> whole;
    for (int k = 1; k <= 4; ++k) {
        const std::string name = std::string(soundNames[k]) + ".WAV";
        expectWav(name, samplesOf(bank, k, false));
        whole[name] = readHostFile(f.host(name));
    }

    SmallDisk disk(f.host("disk"), 256 * 1024);
    mapDrive(f.state.dos, 'C', disk.path);
    selectDrive(f.state.dos, 'C');
    std::set<std::string> reports;
    bool finished = false;
    for (int pages = 0; !finished && pages <= 40; ++pages) {
        SCOPED_TRACE(std::to_string(pages) + " pages free");
        disk.clear();
        writeHostFile(disk.path + "/MYMOD.SND", bank);
        writeHostFile(disk.path + "/SHOT.WAV", userBytes);
        ASSERT_TRUE(disk.leaveFree(pages * 4096));
        f.terminal.keys.clear();
        f.terminal.type("a");
        const std::string outcome = disk.run(pages * 4096, [&]() -> std::string {
            try {
                const ExtractResult result = pass("C:\\MYMOD.SND", 32);
                if (result.finished) return "done";
                // The pass goes on to its key: the failure stands on the screen above it.
                for (int row = 7; row <= 23; ++row)
                    if (f.row(row).rfind(result.failure + " ", 0) == 0 &&
                        f.row(row + 2).rfind("Press any key to continue", 0) == 0)
                        return result.failure;
                return "not on the screen: " + result.failure;
            } catch (const ProgramEnded& ended) {
                runCleanup();
                return ended.report;
            }
        });
        finished = outcome == "done";
        bool known = finished;
        for (int k = 1; k <= 4; ++k) {
            const std::string sound = soundNames[k];
            known = known || outcome == "Cannot write " + sound + ".RAW: disk full" ||
                    outcome == "Cannot convert " + sound + ".RAW to " + sound + ".WAV: disk full";
        }
        EXPECT_TRUE(known) << outcome;
        reports.insert(outcome);

        EXPECT_EQ(readHostFile(disk.path + "/MYMOD.SND"), bank);
        for (const std::string& name : listHostDirectory(disk.path)) {
            if (name == "MYMOD.SND" || name == "FILLER") continue;
            ASSERT_TRUE(whole.count(name)) << "left behind: " << name;
            const Bytes bytes = readHostFile(disk.path + "/" + name);
            if (name == "SHOT.WAV" && bytes == userBytes) continue;
            EXPECT_TRUE(bytes == whole[name]) << name << " is not whole: " << bytes.size();
        }
        if (finished) {
            for (const auto& [name, bytes] : whole)
                EXPECT_EQ(readHostFile(disk.path + "/" + name), bytes) << name;
        }
    }
    EXPECT_TRUE(finished) << "the disk was never large enough";
    // Page by page the disk fills up at another point of the pass: in each staging file and
    // in each WAV. Which of two files written at once is cut may vary (a slot is staged while
    // the one before converts), so only the cuts that no timing changes are required: the
    // first staging file and each WAV. (A file-size limit cuts only files that are large.)
    if (disk.mounted && GetParam() == 1) {
        EXPECT_TRUE(reports.count("Cannot write SHOTGUN.RAW: disk full"));
        for (int k = 1; k <= 4; ++k) {
            const std::string sound = soundNames[k];
            EXPECT_TRUE(
                reports.count("Cannot convert " + sound + ".RAW to " + sound + ".WAV: disk full"))
                << sound;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ConvertersAtOnce, FullDiskSweep, ::testing::Values(1, 3));

// The flow: chooser, list, passes. Enter in the chooser picks the one bank there is.
TEST_F(ExtractTest, OneSoundBringsTheListBackOnIt) {
    REQUIRE_SOX();
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    f.terminal.enter().down(3).enter().type("q").esc();
    extractBank(f.state);
    EXPECT_TRUE(f.terminal.keys.empty());  // Esc in the list ended the flow
    EXPECT_EQ(files(), (std::set<std::string>{"BAZOOKA.WAV", "MYMOD.SND"}));
    // The list as it was left: entry 4 highlighted.
    EXPECT_EQ(f.row(1, 20, 59), " Choose sound to extract from MYMOD.SND ");
    EXPECT_EQ(f.row(9, 25, 39), "4 BAZOOKA      ");
    EXPECT_EQ(f.cell(9, 25).foreground, 15);
    EXPECT_EQ(f.cell(9, 25).background, 2);
    EXPECT_EQ(f.cell(6, 25).background, 1);
}

TEST_F(ExtractTest, AllSoundsEndTheFlowAfterAKey) {
    REQUIRE_SOX();
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    f.terminal.enter().f10().press(59);  // a function key continues too
    extractBank(f.state);
    EXPECT_TRUE(f.terminal.keys.empty());  // the key after all sounds ended the flow
    std::set<std::string> expected = wavNamesBut({5});
    expected.insert("MYMOD.SND");
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(f.row(10, 1, 25), "Press any key to continue");
}

TEST_F(ExtractTest, EscWritesNothing) {
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    f.terminal.esc();  // in the file chooser
    extractBank(f.state);
    f.terminal.enter().esc();  // in the sound list
    extractBank(f.state);
    EXPECT_TRUE(f.terminal.keys.empty());
    EXPECT_EQ(files(), (std::set<std::string>{"MYMOD.SND"}));
    EXPECT_EQ(currentPath(f.state.dos), f.state.startDirectory);
}

// ---- Converters that fail, are missing or print

// A stand-in converter: it names its input (as DOS shows it), has the real converter make
// the WAV, and fails on RIFLE when told to.
void useStandIn(ProgramFixture& f, bool failOnRifle) {
    makeHostDirectory(f.host("tools"));
    f.state.shell.converter = f.host("tools/sox");
    std::string body = "#!/bin/sh\nfor a; do [ -f \"$a\" ] && in=$a; out=$a; done\n";
    if (failOnRifle) body += "case \"$in\" in *RIFLE*) echo \"no good: $in\" >&2; exit 1;; esac\n";
    body +=
        "echo \"made $in\"\ncase \"$in\" in *SHOT.*) echo \"a second line, longer than the "
        "first\";; esac\nexec sox \"$@\"\n";
    writeHostText(f.state.shell.converter, body);
    chmod(f.state.shell.converter.c_str(), 0755);
}

// A stand-in converter that has the real one convert, then runs the shell lines given, its
// output's name in $out.
void convertThen(ProgramFixture& f, const std::string& lines) {
    makeHostDirectory(f.host("tools"));
    f.state.shell.converter = f.host("tools/sox");
    writeHostText(f.state.shell.converter,
                  "#!/bin/sh\nsox \"$@\" || exit 1\nfor out; do :; done\n" + lines);
    chmod(f.state.shell.converter.c_str(), 0755);
}

struct ConverterFailure : ExtractTest, ::testing::WithParamInterface<int> {};

TEST_P(ConverterFailure, EndsThePassAtTheSlotAndKeepsEarlierWavs) {
    REQUIRE_SOX();
    f.state.shell.atOnce = GetParam();
    const Bytes bank = makePlainBank(builtSlots());
    putBank("MYMOD.SND", bank);
    useStandIn(f, true);
    const ExtractResult pass = extractPass(f.state, {"C:\\MYMOD.SND", answerAll});
    EXPECT_FALSE(pass.finished);
    expectRows({"Extracting audio from C:\\MYMOD.SND", "", "Opening C:\\MYMOD.SND...OK",
                "Reading header info...OK", "Extracting RIFLE..." + std::string(30, ' '),
                "Converting RIFLE to WAV...         ", "no good: RIFLE.RAW",
                "Cannot convert RIFLE.RAW to RIFLE.WAV: no good: RIFLE.RAW", "",
                "Press any key to continue", ""});
    EXPECT_EQ(pass.failedSlot, 3);
    EXPECT_EQ(pass.failure, "Cannot convert RIFLE.RAW to RIFLE.WAV: no good: RIFLE.RAW");
    expectWav("SHOTGUN.WAV", samplesOf(bank, 1, false));
    expectWav("SHOT.WAV", samplesOf(bank, 2, false));
    EXPECT_EQ(files(), (std::set<std::string>{"MYMOD.SND", "SHOT.WAV", "SHOTGUN.WAV", "tools"}));
}

INSTANTIATE_TEST_SUITE_P(ConvertersAtOnce, ConverterFailure, ::testing::Values(1, 3));

// The output pipe cannot be deleted once the converter is done (a directory has taken its
// name): the conversion fails with the cause, and no WAV passes for finished beside it.
TEST_F(ExtractTest, AnOutputPipeThatCannotBeDeletedFailsTheConversion) {
    REQUIRE_SOX();
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    convertThen(f, "rm -f \"$out\" && mkdir \"$out\" && : >\"$out/kept\"\n");
    const ExtractResult pass = extractPass(f.state, {"C:\\MYMOD.SND", 1});
    EXPECT_FALSE(pass.finished);
    EXPECT_EQ(pass.failure, "Cannot convert SHOTGUN.RAW to SHOTGUN.WAV: permission denied");
    std::set<std::string> left = files();
    EXPECT_EQ(left.count("SHOTGUN.WAV"), 0u);
    EXPECT_EQ(left.count("SHOTGUN.RAW"), 0u);
    EXPECT_EQ(left.count("MYMOD.SND"), 1u);
}

// A staging file that cannot be deleted after its conversion (a directory has taken its name)
// ends the program with the report, the WAV made of it kept.
TEST_F(ExtractTest, AStagingFileThatCannotBeDeletedEndsTheProgram) {
    REQUIRE_SOX();
    const Bytes bank = makePlainBank(builtSlots());
    putBank("MYMOD.SND", bank);
    convertThen(f,
                "s=$(dirname \"$out\")/SHOTGUN.RAW\n"
                "rm -f \"$s\" && mkdir \"$s\" && : >\"$s/kept\"\n");
    std::string report;
    try {
        extractPass(f.state, {"C:\\MYMOD.SND", 1});
    } catch (const ProgramEnded& ended) {
        report = ended.report;
    }
    EXPECT_EQ(report, "Cannot delete SHOTGUN.RAW: permission denied");
    expectWav("SHOTGUN.WAV", samplesOf(bank, 1, false));
}

// The pass's journal cannot be deleted at its end (a directory has taken its name): the pass
// ends with the cause instead of "All done!" beside a journal left over.
TEST_F(ExtractTest, AJournalThatCannotBeDeletedIsNamed) {
    REQUIRE_SOX();
    const Bytes bank = makePlainBank(builtSlots());
    putBank("MYMOD.SND", bank);
    convertThen(f,
                "j=$(dirname \"$out\")/QUAVERLY.JNL\n"
                "rm -f \"$j\" && mkdir \"$j\" && : >\"$j/kept\"\n");
    const ExtractResult pass = extractPass(f.state, {"C:\\MYMOD.SND", 1});
    EXPECT_FALSE(pass.finished);
    EXPECT_EQ(pass.failure, "Cannot delete QUAVERLY.JNL: permission denied");
    EXPECT_EQ(f.row(8),
              std::string("Cannot delete QUAVERLY.JNL: permission denied").append(35, ' '));
    expectWav("SHOTGUN.WAV", samplesOf(bank, 1, false));
    EXPECT_EQ(files(),
              (std::set<std::string>{"MYMOD.SND", "QUAVERLY.JNL", "SHOTGUN.WAV", "tools"}));
}

TEST_F(ExtractTest, MissingConverterEndsThePassAtTheFirstSlot) {
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    f.state.shell.converter = f.host("no-converter");
    EXPECT_FALSE(extractPass(f.state, {"C:\\MYMOD.SND", answerAll}).finished);
    expectRows({"Extracting audio from C:\\MYMOD.SND", "", "Opening C:\\MYMOD.SND...OK",
                "Reading header info...OK", "Extracting SHOTGUN..." + std::string(30, ' '),
                "Converting SHOTGUN to WAV...         ", "Bad command or file name",
                "Cannot convert SHOTGUN.RAW to SHOTGUN.WAV: converter not found", "",
                "Press any key to continue", ""});
    EXPECT_EQ(files(), (std::set<std::string>{"MYMOD.SND"}));
}

// The list comes back after the failure, also after all sounds, on the slot that failed.
TEST_F(ExtractTest, AfterAFailureTheListComesBackOnTheSlot) {
    REQUIRE_SOX();
    putBank("MYMOD.SND", makePlainBank(builtSlots()));
    useStandIn(f, true);
    f.terminal.enter().f10().type(" ").esc();
    extractBank(f.state);
    EXPECT_TRUE(f.terminal.keys.empty());
    EXPECT_EQ(f.row(1, 20, 59), " Choose sound to extract from MYMOD.SND ");
    EXPECT_EQ(f.row(8, 25, 39), "3 RIFLE        ");
    EXPECT_EQ(f.cell(8, 25).background, 2);
}

// Side by side, a printing converter leaves the screen and the files that one at a time gives.
TEST(ExtractSideBySide, ScreenAndFilesEqualOneAtATime) {
    REQUIRE_SOX();
    // A fixture of the test class, without running it as a test.
    struct Plain : ExtractTest {
        void TestBody() override {}
    };
    Plain one, four;
    auto run = [](Plain& t, int atOnce) {
        t.f.state.shell.atOnce = atOnce;
        t.putBank("MYMOD.SND", makePlainBank(builtSlots()));
        writeHostText(t.f.host("EXP3.WAV"), "old");  // a question in the middle
        useStandIn(t.f, false);
        t.f.terminal.type("a");
        EXPECT_TRUE(extractPass(t.f.state, {"C:\\MYMOD.SND", answerAll}).finished);
        EXPECT_TRUE(t.f.terminal.keys.empty());
    };
    run(one, 1);
    run(four, 4);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(four.f.row(row), one.f.row(row)) << row;
    EXPECT_TRUE(four.f.state.console.pages[1] == one.f.state.console.pages[1]);
    EXPECT_EQ(four.files(), one.files());
    for (const std::string& name : one.files())
        if (name != "tools") {
            EXPECT_EQ(readHostFile(four.f.host(name)), readHostFile(one.f.host(name))) << name;
        }
}

}  // namespace
