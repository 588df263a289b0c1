// The road of one Build new SND in a real terminal, key for key: slot 4 gets a WAV file
// picked in the chooser, the bank is named MYMOD, and the final screen and the bank's bytes
// are what the layout of a built bank says.

#include <gtest/gtest.h>

#include <cstring>

#include "e2e/harness.h"
#include "support/bank_fixture.h"

using namespace e2e;

namespace {

// The editing screen's place of a slot's label.
int labelRow(int slot) {
    return slot <= 15 ? slot + 5 : slot - 10;
}
int labelColumn(int slot) {
    return slot <= 15 ? 3 : 41;
}

Screen waitForSlotHighlighted(Session& s, int slot) {
    return s.waitFor(
        [slot](const Screen& screen) {
            return screen.coloursAt(labelRow(slot), labelColumn(slot)) == (Colours{15, 2}) &&
                   screen.coloursAt(labelRow(slot), labelColumn(slot) + 36) == (Colours{15, 2});
        },
        "slot " + std::to_string(slot) + " highlighted on the editing screen");
}

// The label of an imported slot 1 to 15: prefix padded to 11, then the path right-aligned
// in 26 characters, or "..." and its last 23.
std::string importLabel(int slot, const std::string& path) {
    std::string label = std::to_string(slot) + " " + slotNames[slot];
    label.resize(11, ' ');
    std::string field = path.size() <= 26 ? std::string(26 - path.size(), ' ') + path
                                          : "..." + path.substr(path.size() - 23);
    return label + field;
}

uint32_t threeBytes(const Bytes& bank, size_t at) {
    return bank[at] | bank[at + 1] << 8 | bank[at + 2] << 16;
}

void putThreeBytes(Bytes& bank, size_t at, size_t value) {
    bank[at] = static_cast<uint8_t>(value & 0xff);
    bank[at + 1] = static_cast<uint8_t>((value >> 8) & 0xff);
    bank[at + 2] = static_cast<uint8_t>((value >> 16) & 0xff);
}

// The bank that a build of the original bank with slot 4 replaced by `imported` must give:
// the other 29 sounds by the original bank's reading (one byte further on, three fewer),
// all stored back to back behind the 482-byte header.
Bytes expectedBank(const Bytes& original, const Bytes& imported) {
    Bytes bank(482, 0);
    bank[0] = 30;
    for (int k = 1; k <= 30; ++k) {
        const size_t entry = 2 + 16 * static_cast<size_t>(k - 1);
        Bytes samples = imported;
        if (k != 4) {
            size_t offset = threeBytes(original, entry + 8) + 1;
            size_t length = threeBytes(original, entry + 12) - 3;
            samples.assign(original.begin() + static_cast<long>(offset),
                           original.begin() + static_cast<long>(offset + length));
        }
        std::memcpy(&bank[entry], slotNames[k], std::strlen(slotNames[k]));
        putThreeBytes(bank, entry + 8, bank.size());
        putThreeBytes(bank, entry + 12, samples.size());
        bank.insert(bank.end(), samples.begin(), samples.end());
    }
    return bank;
}

TEST(BuildRoad, ImportsOneWavIntoSlotFourAndWritesTheBankByTheLayout) {
    GameDir game;
    const Bytes original = writeOriginalGame(game, 5);
    const std::string sounds = game.root + "/sounds";
    makeHostDirectory(sounds);
    // Soft enough that nothing clips, so the converter has nothing to say.
    makeWav(sounds + "/ALPHA.WAV", {"synth", "0.2", "sine", "300", "vol", "0.5"});
    makeWav(sounds + "/BOOM.WAV", {"synth", "0.3", "sine", "440", "vol", "0.5"});
    writeHostText(game / "QUAVERLY.DAT", dosPathOf(sounds) + "\r\n");
    Options options;
    options.timeout = milliseconds(30000);
    Session s(game, options);

    chooseMenuItem(s, 1);
    s.waitForText(1, 28, " Building a new SND file ", Colours{15, 4});
    waitForSlotHighlighted(s, 1);
    s.send("Down", 3);
    waitForSlotHighlighted(s, 4);
    s.send("Enter");
    s.waitForText(10, 36, " BAZOOKA ", Colours{1, 7});
    s.waitForText(11, 29, " Use original sound  ", Colours{15, 3});
    s.send("Down", 3);
    s.waitForText(14, 29, "   Import WAV file   ", Colours{15, 3});
    s.send("Enter");

    // The chooser opens in the saved WAV directory.
    Screen chooser = waitForChooser(s, " Choose file for BAZOOKA sound ", dosPathOf(sounds), "WAV");
    EXPECT_EQ(highlightedChooserFile(chooser), "ALPHA.WAV");
    enterInChooser(s, ChooserPane::Files, "BOOM.WAV");

    const std::string wavPath = dosPathOf(sounds) + "\\BOOM.WAV";
    Screen editing = waitForSlotHighlighted(s, 4);
    s.waitForText(9, 3, importLabel(4, wavPath));
    EXPECT_EQ(editing.text(1, 28, 25), " Building a new SND file ") << editing.dump();
    s.send("F10");
    s.waitForRow(1, "Filename (max 8 characters):");
    s.type("MYMOD");
    s.waitForRow(1, "Filename (max 8 characters):MYMOD");
    s.send("Enter");

    Screen done = s.waitForRow(11, "Press any key to continue");
    const std::vector<std::string> rows = {
        "Starting SND Building process:",
        "",
        "Reading header from ORIGINAL.SND...OK",
        "Processing sounds... 30 of 30",
        "Importing all sounds in MYMOD.SND... 30 of 30",
        "Writing new header...OK",
        "Removing temporary files...OK",
        "Closing all files...OK",
        "",
        "Press any key to continue",
    };
    EXPECT_EQ(done.trimmedRow(1), "Filename (max 8 characters):MYMOD") << done.dump();
    for (size_t k = 0; k < rows.size(); ++k)
        EXPECT_EQ(done.trimmedRow(static_cast<int>(k) + 2), rows[k]) << done.dump();
    for (int r = 12; r <= 25; ++r) EXPECT_EQ(done.trimmedRow(r), "") << done.dump();

    s.send("Enter");
    Screen menu = waitForMenu(s);
    EXPECT_EQ(highlightedMenuItem(menu), 1);

    // The same conversion run directly: 22,050 Hz, mono, 8-bit signed, no dither.
    TempDir scratch;
    CommandResult converted =
        runCommand({"sox", "-D", sounds + "/BOOM.WAV", "-t", "raw", "-r", "22050", "-e",
                    "signed-integer", "-b", "8", "-c", "1", scratch / "boom.raw"});
    ASSERT_EQ(converted.status, 0) << converted.output;
    const Bytes boom = readHostFile(scratch / "boom.raw");
    ASSERT_EQ(boom.size(), 6615u) << "0.3 s at 22,050 samples per second";

    EXPECT_TRUE(sameBytes(readHostFile(game / "MYMOD.SND"), expectedBank(original, boom)));
    EXPECT_TRUE(sameBytes(readHostFile(game / "ORIGINAL.SND"), original));
    EXPECT_TRUE(sameBytes(readHostFile(game / "GRIVO.SND"), original));
    // No staging file nor anything else is left behind.
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"GRIVO.SND", "MYMOD.SND", "ORIGINAL.SND", "QUAVERLY.DAT"}));

    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
    EXPECT_EQ(readHostText(game / "QUAVERLY.DAT"), dosPathOf(sounds) + "\r\n");

    // The same choice from a script gives the same bank, byte for byte.
    const std::string scripted = game.root + "/scripted.snd";
    CommandResult command = runCommand(
        {QUAVERLY_BINARY, "build", scripted, "--game", game.path, "4=" + sounds + "/BOOM.WAV"});
    EXPECT_EQ(command.status, 0) << command.output;
    EXPECT_EQ(command.output, "");
    EXPECT_TRUE(sameBytes(readHostFile(scripted), readHostFile(game / "MYMOD.SND")));
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"GRIVO.SND", "MYMOD.SND", "ORIGINAL.SND", "QUAVERLY.DAT"}));
}

}  // namespace
