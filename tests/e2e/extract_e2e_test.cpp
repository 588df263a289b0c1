// The Sound Extractor in a real terminal: all sounds of ORIGINAL.SND, then single sounds of a
// built bank two directories away, with the screen of each pass and the WAV files checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "e2e/harness.h"
#include "support/bank_fixture.h"

using namespace e2e;

namespace {

const std::string extractTitle = " Choose SND file for extraction ";

int centred(const std::string& text) {
    return 40 - static_cast<int>(text.size()) / 2;
}

struct Wav {
    bool valid = false;
    std::string problem;
    int format = 0, channels = 0, rate = 0, bits = 0;
    Bytes samples;
};

uint32_t little(const Bytes& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int k = size - 1; k >= 0; --k) value = value << 8 | bytes[at + static_cast<size_t>(k)];
    return value;
}

// RIFF chunks walked by their sizes; the samples are the data chunk's bytes.
Wav parseWav(const Bytes& file) {
    Wav wav;
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        wav.problem = "not a RIFF WAVE file";
        return wav;
    }
    bool haveFormat = false, haveData = false;
    for (size_t at = 12; at + 8 <= file.size();) {
        std::string id(reinterpret_cast<const char*>(file.data() + at), 4);
        size_t size = little(file, at + 4, 4);
        size_t body = at + 8;
        if (body + size > file.size()) {
            wav.problem = "chunk " + id + " runs past the end";
            return wav;
        }
        if (id == "fmt " && size >= 16) {
            wav.format = static_cast<int>(little(file, body, 2));
            wav.channels = static_cast<int>(little(file, body + 2, 2));
            wav.rate = static_cast<int>(little(file, body + 4, 4));
            wav.bits = static_cast<int>(little(file, body + 14, 2));
            haveFormat = true;
        } else if (id == "data") {
            wav.samples.assign(file.begin() + static_cast<long>(body),
                               file.begin() + static_cast<long>(body + size));
            haveData = true;
        }
        at = body + size + (size & 1);
    }
    wav.valid = haveFormat && haveData;
    if (!wav.valid) wav.problem = "no fmt or no data chunk";
    return wav;
}

// The file holds 8-bit unsigned PCM at 22,050 Hz, mono, and exactly the bank's signed
// samples with the sign bit flipped.
testing::AssertionResult holdsSamples(const std::string& path, const Bytes& bankSamples) {
    Wav wav = parseWav(readHostFile(path));
    if (!wav.valid) return testing::AssertionFailure() << path << ": " << wav.problem;
    if (wav.format != 1 || wav.channels != 1 || wav.rate != 22050 || wav.bits != 8)
        return testing::AssertionFailure()
               << path << ": format " << wav.format << ", " << wav.channels << " channels, "
               << wav.rate << " Hz, " << wav.bits << " bits";
    Bytes expected = bankSamples;
    for (auto& b : expected) b ^= 0x80;
    return sameBytes(wav.samples, expected) << " in " << path;
}

// The sound list's place of an entry.
int entryRow(int entry) {
    return entry <= 15 ? entry + 5 : entry - 10;
}
int entryColumn(int entry) {
    return entry <= 15 ? 25 : 41;
}
std::string entryText(int entry) {
    std::string text = std::to_string(entry) + " " + slotNames[entry];
    text.resize(15, ' ');
    return text;
}

Screen waitForSoundList(Session& s, const std::string& bankName, int highlighted) {
    const std::string title = " Choose sound to extract from " + bankName + " ";
    s.waitForText(1, centred(title), title, Colours{15, 4});
    return s.waitForText(entryRow(highlighted), entryColumn(highlighted), entryText(highlighted),
                         Colours{15, 2});
}

// The fixed rows of a finished pass; `slotRow` and `convertRow` are rows 5 and 6.
void expectPassScreen(const Screen& done, const std::string& bankPath, const std::string& slotRow,
                      const std::string& convertRow) {
    const std::vector<std::string> rows = {
        "Extracting audio from " + bankPath,
        "",
        "Opening " + bankPath + "...OK",
        "Reading header info...OK",
        slotRow,
        convertRow,
        "Closing GRIVO.SND...OK",
        "All done!",
        "",
        "Press any key to continue",
    };
    for (size_t k = 0; k < rows.size(); ++k)
        EXPECT_EQ(done.trimmedRow(static_cast<int>(k) + 1), rows[k]) << done.dump();
    for (int r = 11; r <= 25; ++r) EXPECT_EQ(done.trimmedRow(r), "") << done.dump();
}

TEST(ExtractRoad, AllSoundsOfTheBackupThenSingleSoundsOfABuiltBank) {
    GameDir game;
    Sounds sounds;
    const Bytes original = makeOriginalBank(3, &sounds);
    writeHostFile(game / "GRIVO.SND", original);

    // A built bank: slot 17 plays slot 3's sound, slot 18 is disabled.
    Sounds built = [] {
        std::array<int, 31> lengths{};
        for (int k = 1; k <= 30; ++k) lengths[k] = 700 + 37 * k;
        return makeSounds(lengths, 99);
    }();
    std::array<PlainSlot, 31> slots{};
    for (int k = 1; k <= 30; ++k) slots[k].samples = built[k];
    slots[17] = PlainSlot{PlainSlot::Shared, {}, 3};
    slots[18] = PlainSlot{PlainSlot::Disabled, {}, 0};
    const std::string mods = game.root + "/mods";
    makeHostDirectory(mods);
    const Bytes mymod = makePlainBank(slots);
    writeHostFile(mods + "/MYMOD.SND", mymod);

    Options options;
    options.timeout = milliseconds(30000);
    Session s(game, options);

    // F10 on the backup's list: all 30 sounds, by the original bank's reading.
    chooseMenuItem(s, 4);
    waitForChooser(s, extractTitle, game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, "ORIGINAL.SND");
    waitForSoundList(s, "ORIGINAL.SND", 1);
    s.send("F10");
    Screen done = s.waitForRow(10, "Press any key to continue");
    expectPassScreen(done, game.dos() + "\\ORIGINAL.SND", "Extracting BURNER...",
                     "Converting BURNER to WAV...");

    std::vector<std::string> expectedFiles = {"GRIVO.SND", "ORIGINAL.SND"};
    for (int k = 1; k <= 30; ++k) {
        EXPECT_TRUE(holdsSamples(game / (std::string(slotNames[k]) + ".WAV"), sounds[k]));
        expectedFiles.push_back(std::string(slotNames[k]) + ".WAV");
    }
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(listHostDirectory(game.path), expectedFiles) << "no staging file may be left";
    // A script's extraction of the same bank writes the same WAVs, byte for byte.
    const std::string scripted = game.root + "/scripted";
    makeHostDirectory(scripted);
    CommandResult command =
        runCommand({QUAVERLY_BINARY, "extract", game / "ORIGINAL.SND", "-o", scripted});
    EXPECT_EQ(command.status, 0) << command.output;
    EXPECT_EQ(listHostDirectory(scripted).size(), 30u);
    for (int k = 1; k <= 30; ++k) {
        const std::string wav = std::string(slotNames[k]) + ".WAV";
        EXPECT_TRUE(sameBytes(readHostFile(scripted + "/" + wav), readHostFile(game / wav))) << wav;
    }
    const Bytes death3 = readHostFile(game / "DEATH3.WAV");

    // After all sounds the extractor is done.
    s.send("Down");
    Screen menu = waitForMenu(s);
    EXPECT_EQ(highlightedMenuItem(menu), 4);

    // A built bank two directories away; its WAVs go to the start directory.
    s.send("Enter");
    waitForChooser(s, extractTitle, game.dos(), "SND");
    s.send("Tab");
    enterInChooser(s, ChooserPane::Directories, "..");
    waitForChooser(s, extractTitle, dosPathOf(game.root), "SND");
    enterInChooser(s, ChooserPane::Directories, "MODS");
    waitForChooser(s, extractTitle, dosPathOf(mods), "SND");
    s.send("Tab");
    enterInChooser(s, ChooserPane::Files, "MYMOD.SND");
    waitForSoundList(s, "MYMOD.SND", 1);
    s.send("Right");
    waitForSoundList(s, "MYMOD.SND", 16);
    s.send("Down");
    waitForSoundList(s, "MYMOD.SND", 17);
    s.send("Enter");

    // DEATH2.WAV is there from the first pass: asked, and a lower-case y replaces it.
    const std::string mymodPath = dosPathOf(mods) + "\\MYMOD.SND";
    s.waitForRow(5, "DEATH2.WAV already exists. Overwrite (Y/N/A)?");
    s.send("y");
    done = s.waitForRow(10, "Press any key to continue");
    expectPassScreen(done, mymodPath, "Extracting DEATH2...", "Converting DEATH2 to WAV...");
    EXPECT_TRUE(holdsSamples(game / "DEATH2.WAV", built[3]))
        << "the shared slot plays its source's sound";

    // Back on the same entry; the disabled slot next to it is reported and touches nothing.
    s.send("Enter");
    waitForSoundList(s, "MYMOD.SND", 17);
    s.send("Down");
    waitForSoundList(s, "MYMOD.SND", 18);
    s.send("Enter");
    done = s.waitForRow(10, "Press any key to continue");
    expectPassScreen(done, mymodPath, "DEATH3 sound is disabled in this SND.", "");
    EXPECT_TRUE(sameBytes(readHostFile(game / "DEATH3.WAV"), death3));

    s.send("Enter");
    waitForSoundList(s, "MYMOD.SND", 18);
    s.send("Escape");
    menu = waitForMenu(s);
    EXPECT_EQ(highlightedMenuItem(menu), 4);
    EXPECT_EQ(listHostDirectory(game.path), expectedFiles);
    EXPECT_EQ(listHostDirectory(mods), std::vector<std::string>{"MYMOD.SND"});
    EXPECT_TRUE(sameBytes(readHostFile(mods + "/MYMOD.SND"), mymod));

    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

}  // namespace
