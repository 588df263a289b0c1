// Start-up in a real terminal: the first start with its backup, and every way start-up can
// end before the menu, with the messages left readable on the normal screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "e2e/harness.h"
#include "support/bank_fixture.h"

using namespace e2e;

namespace {

const std::string notFound = "GRIVO.SND not found!";
const std::string putOriginal =
    "Please put the original GRIVO.SND in the same directory as QUAVERLY.EXE.";
const std::string notOriginal = "GRIVO.SND is not the original Grivo v1.33 sound file.";
const std::string warning =
    "WARNING: The ORIGINAL.SND file is not the original Grivo v1.33 sound file.";
const std::string attempting = "Attempting to correct";

// The box-drawing glyphs take several bytes in UTF-8, so std::string(n, ch) cannot repeat them;
// whole strings are appended instead. Zero times gives an empty string.
std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += piece;
    return text;
}

TEST(FirstStart, ShowsTheMenuAndBacksUpTheGameBank) {
    GameDir game;
    Bytes bank = writeOriginalGame(game);
    Session s(game);
    Screen menu = waitForMenu(s);

    // The outer frame fills the screen, the inner one holds the items exactly.
    EXPECT_EQ(menu.row(1), "┌" + repeat("─", 78) + "┐");
    EXPECT_EQ(menu.row(25), "└" + repeat("─", 78) + "┘");
    for (int r = 2; r <= 24; ++r) {
        EXPECT_EQ(menu.at(r, 1).glyph, "│") << "row " << r;
        EXPECT_EQ(menu.at(r, 80).glyph, "│") << "row " << r;
    }
    // The inner frame is 24 cells wide, columns 28 to 51, so its corners enclose the 22 cells of
    // an item at columns 29 to 50.
    EXPECT_EQ(menu.text(11, 28, 24), "┌" + repeat("─", 22) + "┐");
    EXPECT_EQ(menu.text(16, 28, 24), "└" + repeat("─", 22) + "┘");
    for (int r = 12; r <= 15; ++r) {
        EXPECT_EQ(menu.at(r, 28).glyph, "│") << "row " << r;
        EXPECT_EQ(menu.at(r, 51).glyph, "│") << "row " << r;
    }
    EXPECT_EQ(menu.row(5), "│" + std::string(78, ' ') + "│");
    EXPECT_EQ(menu.coloursAt(1, 1), (Colours{7, 1}));
    EXPECT_EQ(menu.coloursAt(25, 80), (Colours{7, 1}));
    EXPECT_EQ(menu.coloursAt(16, 51), (Colours{7, 1}));

    EXPECT_EQ(menu.text(10, 30, 21), menuTitle);
    // The title fills columns 30 to 50; one blank on each side keeps its red bar apart from what
    // surrounds it.
    EXPECT_EQ(menu.at(10, 29).glyph, " ");
    EXPECT_EQ(menu.at(10, 51).glyph, " ");
    for (int c = 30; c <= 50; ++c) EXPECT_EQ(menu.coloursAt(10, c), (Colours{15, 4})) << c;
    for (int item = 1; item <= 4; ++item) {
        // Items count from 1 and item n stands on row 11 + n, so item 4 is on row 15, just above
        // the frame's bottom edge. The first item bears the highlight at the start.
        EXPECT_EQ(menu.text(11 + item, 29, 22), menuItems[item]);
        Colours expected = item == 1 ? Colours{15, 3} : Colours{7, 1};
        for (int c = 29; c <= 50; ++c)
            EXPECT_EQ(menu.coloursAt(11 + item, c), expected) << "item " << item << " col " << c;
    }
    EXPECT_TRUE(s.pane().alternateScreen);

    // Both files are compared with the bytes written before the start: the backup must be a true
    // copy, and making it must not alter the game bank.
    EXPECT_TRUE(sameBytes(readHostFile(game / "ORIGINAL.SND"), bank));
    EXPECT_TRUE(sameBytes(readHostFile(game / "GRIVO.SND"), bank));

    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
    EXPECT_FALSE(s.screen().contains("GRIVO.SND")) << s.lastScreen().dump();
}

// How the game directory looks before the start, and what start-up must make of it.
struct StartCase {
    std::string name;
    // std::nullopt means that the file is not written at all, while an engaged but empty Bytes
    // makes a file of length zero. Start-up answers the two with different messages.
    std::optional<Bytes> grivo;
    std::optional<Bytes> original;
    // Start-up messages on consecutive rows of the normal screen, when start-up ends the
    // program (a correction's lines may go with the menu).
    std::vector<std::string> lines;
    bool reachesMenu;
    // EqualsGrivo needs `grivo` to be set and Kept needs `original`, because the test dereferences
    // them without asking.
    enum { Absent, EqualsGrivo, Kept } backupAfter;
};

Bytes originalBank() {
    return makeOriginalBank(7);
}
// The bank comes in by value, so the caller's copy stays as it is. The sum is cut to one byte, so
// 0 with delta -1 becomes 255; the length never changes, and only the content can give the bank
// away. `at` must lie inside the bank.
Bytes withByte(Bytes bank, size_t at, int delta) {
    bank[at] = static_cast<uint8_t>(bank[at] + delta);
    return bank;
}
Bytes longer(Bytes bank) {
    bank.push_back(0);
    return bank;
}
// The bank must hold at least 1000 bytes, or the unsigned subtraction wraps round to a huge size.
Bytes shorter(Bytes bank) {
    bank.resize(bank.size() - 1000);
    return bank;
}
// Slot 0 stays empty. Slot k gets 100 + k bytes of value k, so slot 1 has 101 bytes and slot 30
// has 130, and no two slots sound alike.
Bytes builtBank() {
    std::array<PlainSlot, 31> slots{};
    for (int k = 1; k <= 30; ++k) slots[k].samples = Bytes(100 + k, static_cast<uint8_t>(k));
    return makePlainBank(slots);
}

// GoogleTest finds this by argument-dependent lookup and prints the name where it would otherwise
// dump the bytes of whole banks.
void PrintTo(const StartCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<StartCase> startCases() {
    const std::vector<std::string> missing = {notFound, putOriginal, ""};
    const std::vector<std::string> notTheOriginal = {notOriginal, putOriginal, ""};
    // The backup is judged first, so its warning and the attempt to correct it stand above the
    // refusal of the game bank. The two empty strings are rows that must be blank.
    const std::vector<std::string> bothBad = {warning,     attempting,  "",
                                              notOriginal, putOriginal, ""};
    // clang-format off
    return {
        {"GameBankMissing",               std::nullopt,                       std::nullopt,            missing,        false, StartCase::Absent},
        {"GameBankOneByteLonger",         longer(originalBank()),             std::nullopt,            notTheOriginal, false, StartCase::Absent},
        {"GameBankTestedSumOff",          withByte(originalBank(), 479, 1),   std::nullopt,            notTheOriginal, false, StartCase::Absent},
        {"GameBankEmpty",                 Bytes{},                            std::nullopt,            notTheOriginal, false, StartCase::Absent},
        {"BadBackupCorrected",            originalBank(),                     builtBank(),             {},             true,  StartCase::EqualsGrivo},
        {"BadBackupAndBadGameBank",       withByte(originalBank(), 474, -1),  shorter(originalBank()), bothBad,        false, StartCase::Absent},
        {"VerifiedBackupGameBankMissing", std::nullopt,                       originalBank(),          {},             true,  StartCase::Kept},
    };
    // clang-format on
}

class StartUp : public testing::TestWithParam<StartCase> {};

TEST_P(StartUp, EndsOrReachesTheMenuAsTheGameDirectoryRequires) {
    const StartCase& c = GetParam();
    GameDir game;
    if (c.grivo) writeHostFile(game / "GRIVO.SND", *c.grivo);
    if (c.original) writeHostFile(game / "ORIGINAL.SND", *c.original);
    Session s(game);

    if (c.reachesMenu) {
        waitForMenu(s);
        s.send("Escape");
        EXPECT_EQ(s.waitForExit(), 0);
    } else {
        EXPECT_EQ(s.waitForExit(), 1);
    }
    s.expectTerminalRestored();

    // The messages stay on the normal screen after the end, and only they.
    Screen after = s.screen();
    if (!c.reachesMenu) {
        // Rows count from 1, so 0 can stand for lines that were not found.
        int first = after.findLines(c.lines);
        EXPECT_NE(first, 0) << "expected the start-up messages:\n" << after.dump();
        // The empty line is written too: what follows in the shell starts below it.
        Session::PaneState pane = s.pane();
        // With three lines starting at row 1 the cursor must be at row 4, column 1. A missing
        // final line break would leave it one row higher.
        EXPECT_EQ(pane.cursorRow, first + static_cast<int>(c.lines.size()));
        EXPECT_EQ(pane.cursorColumn, 1);
        // Each of these messages that the case does not list must be absent, so a case cannot pass
        // with a second complaint on the screen.
        for (const auto& message : {notFound, notOriginal, warning}) {
            if (std::find(c.lines.begin(), c.lines.end(), message) == c.lines.end()) {
                EXPECT_FALSE(after.contains(message)) << after.dump();
            }
        }
    }

    EXPECT_EQ(hostExists(game / "GRIVO.SND"), c.grivo.has_value());
    if (c.grivo) {
        EXPECT_TRUE(sameBytes(readHostFile(game / "GRIVO.SND"), *c.grivo))
            << "the game bank changed";
    }
    switch (c.backupAfter) {
        // This also covers the case that starts with a bad backup and a bad game bank: the backup
        // written above must be gone afterwards.
        case StartCase::Absent:
            EXPECT_FALSE(hostExists(game / "ORIGINAL.SND"));
            break;
        case StartCase::EqualsGrivo:
            EXPECT_TRUE(sameBytes(readHostFile(game / "ORIGINAL.SND"), *c.grivo));
            break;
        case StartCase::Kept:
            EXPECT_TRUE(sameBytes(readHostFile(game / "ORIGINAL.SND"), *c.original));
            break;
    }
    if (!c.reachesMenu) {
        EXPECT_FALSE(hostExists(game / "QUAVERLY.DAT"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StartUp, testing::ValuesIn(startCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
