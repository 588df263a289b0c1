// The real binary under the terminal types it meets: the menu's frames, texts and colours as
// each type can show them; a terminal made too small and enlarged again in the middle of
// every screen; keys typed while the converter runs; and Ctrl+C during a conversion.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>

#include "e2e/harness.h"

using namespace e2e;

namespace {

// ---- How a terminal type shows the DOS colours

enum class Palette {
    Sixteen,  // bright foregrounds as colours 8 to 15
    Eight,    // bright foregrounds as bold on colours 0 to 7
    None,     // no colours: bright as bold, and every background but black and blue as reverse
};

// DOS numbers keep blue in bit 0 and red in bit 2, ANSI the other way round, so the table swaps
// the two and the brightness bit (8) passes through. DOS 1 (blue) becomes 4, 3 becomes 6, and 12
// becomes order[4] + 8 = 9.
int ansiOf(int dos) {
    static const int order[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return order[dos & 7] + (dos & 8);
}

bool isBlank(const Cell& cell) {
    return cell.glyph == " ";
}

// A blank shows no foreground, so only its background counts. A cell that the terminal
// cleared comes back from tmux without its colours, so it cannot be judged.
bool shows(const Cell& cell, Colours dos, Palette palette) {
    // Accepting such a cell means that a run of cleared cells passes for whatever colours are
    // asked. A colour check alone therefore does not prove that something was drawn; callers
    // compare glyphs as well.
    if (!cell.written) return true;
    bool ink = !isBlank(cell);
    switch (palette) {
        // Brightness must arrive as a colour number and not as bold: the title's {15, 4} has to
        // come back as foreground 15 on background 1 with bold off.
        case Palette::Sixteen:
            return !cell.reverse && cell.bg == ansiOf(dos.bg) &&
                   (!ink || (cell.fg == ansiOf(dos.fg) && !cell.bold));
        // The same {15, 4} is expected here as foreground 7 with bold on background 1, since
        // dos.fg & 7 drops the brightness that bold then carries.
        case Palette::Eight:
            return !cell.reverse && cell.bg == ansiOf(dos.bg) &&
                   (!ink || (cell.fg == ansiOf(dos.fg & 7) && cell.bold == (dos.fg >= 8)));
        // A negative number means that the cell has no colour of its own. {7, 1} must be plain,
        // while {15, 4}, {15, 3} and {15, 2} all come out as bold reverse. On such a terminal the
        // title and the bars differ by place and text alone.
        case Palette::None:
            return cell.fg < 0 && cell.bg < 0 && cell.reverse == (dos.bg >= 2) &&
                   (!ink || cell.bold == (dos.fg >= 8));
    }
    // Reached only by a value outside the three enumerators, as each case above returns.
    return false;
}

// The numbers are the terminal's own, not the DOS ones: a cell on DOS background 4 is reported
// with bg 1. Keep this in mind when reading a failure that names both.
std::string describeCell(const Cell& cell) {
    std::ostringstream out;
    out << "'" << cell.glyph << "' fg " << cell.fg << " bg " << cell.bg
        << (cell.bold ? " bold" : "") << (cell.reverse ? " reverse" : "");
    return out.str();
}

// `length` cells from (row, column) in the DOS colours.
testing::AssertionResult runShows(const Screen& screen, int row, int column, int length,
                                  Colours dos, Palette palette) {
    // Stops at the first wrong cell, so a failure names the leftmost one. A length of 0 succeeds
    // without looking at the screen.
    for (int c = column; c < column + length; ++c)
        if (!shows(screen.at(row, c), dos, palette))
            return testing::AssertionFailure() << "row " << row << ", column " << c << " holds "
                                               << describeCell(screen.at(row, c)) << " where "
                                               << describe(dos) << " was expected\n"
                                               << screen.dump();
    return testing::AssertionSuccess();
}

bool textShows(const Screen& screen, int row, int column, const std::string& text, Colours dos,
               Palette palette) {
    // Counts characters, not bytes, because the screen is addressed in cells. UTF-8 continuation
    // bytes have the form 10xxxxxx and are skipped: "┌─" is six bytes but gives a length of 2.
    // Each character is taken to fill one cell.
    int length = 0;
    for (char c : text) length += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    // The text is compared first, so cells the terminal cleared cannot pass on runShows' leniency
    // unless the glyphs match too. The explanation runShows builds is dropped here; only its
    // verdict counts.
    return screen.text(row, column, length) == text &&
           runShows(screen, row, column, length, dos, palette);
}

// Takes a string because a frame piece such as "─" is three bytes in UTF-8 and does not fit a
// char. With times at 0 or below the result is empty.
std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += piece;
    return text;
}

// The first column of a text centred on the 80-column screen. The length is in bytes, so this
// holds for ASCII headings only. A heading of 40 characters starts at 40 - 20 = 20; one of 25
// starts at 40 - 12 = 28, the halving rounding down.
int centred(const std::string& text) {
    return 40 - static_cast<int>(text.size()) / 2;
}

// ---- Screens

constexpr Colours normal{7, 1}, title{15, 4}, menuBar{15, 3}, listBar{15, 2};
// Its 25 characters start at column 28, as centred() would give; the blanks at both ends are part
// of the coloured title.
const std::string editorTitle = " Building a new SND file ";

// Returns 0 both when the menu is not on the screen and when no item bears the bar, so "not 0"
// serves as a test for the menu being back. The title is required first, so that a similar bar on
// another screen is not taken for a menu item.
int highlightedItem(const Screen& screen, Palette palette) {
    if (!textShows(screen, 10, 30, menuTitle, title, palette)) return 0;
    for (int item = 1; item <= 4; ++item)
        if (textShows(screen, 11 + item, 29, menuItems[item], menuBar, palette)) return item;
    return 0;
}

// The place of a slot's label on the editing screen, and of an entry of the sound list.
int slotRow(int slot) {
    // Thirty slots stand in two columns of fifteen over the same rows: slots 1 and 16 are on row
    // 6, slots 15 and 30 on row 20.
    return slot <= 15 ? slot + 5 : slot - 10;
}
int slotColumn(int slot) {
    return slot <= 15 ? 3 : 41;
}
// The widths fill the space between the dividers: 3 + 37 - 1 = 39, just before the divider in
// column 40, and 41 + 38 - 1 = 78, just before the frame in column 79.
int slotWidth(int slot) {
    return slot <= 15 ? 37 : 38;
}

// Checks that the wanted slot bears the bar, not that the others do not. A test that moves the bar
// has to check the slot it left by itself.
bool editorShows(const Screen& screen, int highlighted, Palette palette) {
    if (!textShows(screen, 1, 28, editorTitle, title, palette)) return false;
    return runShows(screen, slotRow(highlighted), slotColumn(highlighted), slotWidth(highlighted),
                    listBar, palette);
}

// The list uses the editing screen's rows but narrower bars of 15 cells, starting at column 25 for
// sounds 1 to 15 and at 41 for 16 to 30. Title and bar are judged by the sixteen-colour palette,
// so this is of no use under the other two.
bool soundListShows(const Screen& screen, int highlighted) {
    const std::string heading = " Choose sound to extract from GRIVO.SND ";
    int column = highlighted <= 15 ? 25 : 41;
    return textShows(screen, 1, centred(heading), heading, title, Palette::Sixteen) &&
           runShows(screen, slotRow(highlighted), column, 15, listBar, Palette::Sixteen);
}

// ---- Resizing

std::string noticeFor(int columns, int rows) {
    // Has to match the program's wording to the letter, final stop included, because the tests
    // compare it with the whole text of the screen.
    return "Quaverly needs a terminal of at least 80 columns by 25 rows; this one has " +
           std::to_string(columns) + " by " + std::to_string(rows) + ".";
}

// Every non-empty row trimmed at both ends, joined by blanks.
std::string joinedText(const Screen& screen) {
    // Undoes the wrapping of a notice broken between words, wherever it stands on the screen.
    // Since every row goes into the result, equality with the notice also proves that nothing else
    // is left on the screen. A word cut at the edge would come back with a blank in it;
    // unwrapped() is for that case.
    std::string joined;
    for (int r = 1; r <= screen.rows(); ++r) {
        std::string line = screen.trimmedRow(r);
        size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        if (!joined.empty()) joined += ' ';
        joined += line.substr(first);
    }
    return joined;
}

// The first cell that looks different on the two screens, or "" when none does.
std::string firstDifference(const Screen& now, const Screen& before) {
    // Comparing the sizes first keeps the loops within both screens and turns a resize still under
    // way into a difference instead of a misplaced read.
    if (now.columns != before.columns || now.rows() != before.rows())
        return "the screen is " + std::to_string(now.columns) + "x" + std::to_string(now.rows()) +
               ", was " + std::to_string(before.columns) + "x" + std::to_string(before.rows());
    for (int r = 1; r <= now.rows(); ++r)
        for (int c = 1; c <= now.columns; ++c) {
            const Cell& a = now.at(r, c);
            const Cell& b = before.at(r, c);
            // A blank that one snapshot holds as written and the other as cleared counts as equal,
            // whatever its background. This applies only if both are blank: a letter that was
            // wiped out is still a difference.
            bool cleared = (!a.written || !b.written) && isBlank(a) && isBlank(b);
            // Foreground and bold count only where there is ink. Looking at a alone is enough,
            // because the glyphs have already been found equal by then.
            bool same = cleared || (a.glyph == b.glyph && a.bg == b.bg && a.reverse == b.reverse &&
                                    (isBlank(a) || (a.fg == b.fg && a.bold == b.bold)));
            if (!same)
                return "row " + std::to_string(r) + ", column " + std::to_string(c) + " holds " +
                       describeCell(a) + ", was " + describeCell(b);
        }
    return "";
}

// The screen once it shows what `shown` wants and has stopped changing.
Screen settled(Session& s, const Session::Condition& shown, const std::string& what) {
    // One match is not enough, since a screen may reach the terminal in several writes and satisfy
    // the condition before its last part is there. The second wait wants two successive snapshots
    // that both show the screen and do not differ.
    Screen previous = s.waitFor(shown, what);
    return s.waitFor(
        [&](const Screen& now) {
            // A snapshot that fails the condition is not compared, but it still becomes the next
            // reference below.
            bool still = shown(now) && firstDifference(now, previous).empty();
            // Has to follow the comparison: set earlier, each snapshot would be compared with
            // itself and the first would pass.
            previous = now;
            return still;
        },
        what + ", drawn completely");
}

// Makes the pane smaller than the program's screen and then 80x25 again: the notice names
// the size needed, and the screen shown before comes back cell for cell.
void shrinkAndRestore(Session& s, const Screen& before, int columns, int rows) {
    // `before` must be a finished 80x25 screen, best taken from settled(): a half-drawn one could
    // not be found again after the resize.
    s.resize(columns, rows);
    const std::string notice = noticeFor(columns, rows);
    s.waitFor(
        [&](const Screen& now) {
            // The size is tested along with the text, so that a snapshot taken before the pane has
            // changed cannot end the wait.
            return now.columns == columns && now.rows() == rows && joinedText(now) == notice;
        },
        "the notice \"" + notice + "\" alone on the screen");
    s.resize(80, 25);
    // The time-out by itself would say only that the screens differ. The handler adds the first
    // cell that does, and rethrows so that the test does not go on from a wrong screen.
    try {
        s.waitFor([&](const Screen& now) { return firstDifference(now, before).empty(); },
                  "the screen as it was before the resize");
    } catch (const WaitTimedOut&) {
        ADD_FAILURE() << firstDifference(s.lastScreen(), before);
        throw;
    }
}

// ---- Terminal types

struct TermCase {
    std::string term;
    Palette palette;
    // Whether the pane is expected on its alternate screen while the menu shows. It is false for
    // linux and vt100, where the program has to clear up the normal screen on leaving.
    bool alternateScreen;
};

void PrintTo(const TermCase& c, std::ostream* out) {
    *out << c.term;
}

// Expects the bar on item 1, so it fits a menu that was just opened or has been moved back there.
// Frames are compared as box-drawing characters.
void expectMenuLayout(const Screen& menu, Palette palette) {
    EXPECT_EQ(menu.row(1), "┌" + repeat("─", 78) + "┐") << menu.dump();
    EXPECT_EQ(menu.row(25), "└" + repeat("─", 78) + "┘") << menu.dump();
    for (int r = 2; r <= 24; ++r) {
        EXPECT_EQ(menu.at(r, 1).glyph, "│") << "row " << r;
        EXPECT_EQ(menu.at(r, 80).glyph, "│") << "row " << r;
        EXPECT_TRUE(runShows(menu, r, 1, 1, normal, palette));
        EXPECT_TRUE(runShows(menu, r, 80, 1, normal, palette));
    }
    EXPECT_TRUE(runShows(menu, 1, 1, 80, normal, palette));
    EXPECT_TRUE(runShows(menu, 25, 1, 80, normal, palette));
    // Row 5 stands for the empty area between the outer frame and the title.
    EXPECT_EQ(menu.row(5), "│" + std::string(78, ' ') + "│");
    EXPECT_TRUE(runShows(menu, 5, 2, 78, normal, palette)) << "the background is blue";

    EXPECT_EQ(menu.text(10, 30, 21), menuTitle);
    EXPECT_TRUE(runShows(menu, 10, 30, 21, title, palette));
    // The cells on either side of the title, which fills columns 30 to 50, must be in the normal
    // colours: the title's background may not spill over.
    EXPECT_TRUE(runShows(menu, 10, 29, 1, normal, palette));
    EXPECT_TRUE(runShows(menu, 10, 51, 1, normal, palette));

    // The inner box is 1 + 22 + 1 = 24 cells wide, columns 28 to 51, with its corners on rows 11
    // and 16 and the four items on rows 12 to 15 between them.
    EXPECT_EQ(menu.text(11, 28, 24), "┌" + repeat("─", 22) + "┐");
    EXPECT_EQ(menu.text(16, 28, 24), "└" + repeat("─", 22) + "┘");
    EXPECT_TRUE(runShows(menu, 11, 28, 24, normal, palette));
    EXPECT_TRUE(runShows(menu, 16, 28, 24, normal, palette));
    for (int item = 1; item <= 4; ++item) {
        int r = 11 + item;
        EXPECT_EQ(menu.at(r, 28).glyph, "│") << "row " << r;
        EXPECT_EQ(menu.at(r, 51).glyph, "│") << "row " << r;
        EXPECT_EQ(menu.text(r, 29, 22), menuItems[item]);
        EXPECT_TRUE(runShows(menu, r, 29, 22, item == 1 ? menuBar : normal, palette));
    }
}

// Expects the bar on slot 1, as on a freshly opened editing screen.
void expectEditorLayout(const Screen& editor, Palette palette) {
    EXPECT_TRUE(textShows(editor, 1, 28, editorTitle, title, palette)) << editor.dump();
    EXPECT_TRUE(textShows(editor, 3, 27, "Hit F10 to build Grivo SND", normal, palette));
    // 1 + 37 + 1 + 38 + 1 = 78 cells from column 2 put the junction in column 40 and the right
    // edge in column 79, where the loop below looks for the upright lines.
    EXPECT_EQ(editor.text(5, 2, 78), "┌" + repeat("─", 37) + "┬" + repeat("─", 38) + "┐");
    EXPECT_EQ(editor.text(21, 2, 78), "└" + repeat("─", 37) + "┴" + repeat("─", 38) + "┘");
    for (int r = 6; r <= 20; ++r) {
        EXPECT_EQ(editor.at(r, 2).glyph, "│") << "row " << r;
        EXPECT_EQ(editor.at(r, 40).glyph, "│") << "row " << r;
        EXPECT_EQ(editor.at(r, 79).glyph, "│") << "row " << r;
    }
    EXPECT_TRUE(runShows(editor, 5, 2, 78, normal, palette));
    EXPECT_TRUE(runShows(editor, 21, 2, 78, normal, palette));
    // Only the beginning of each label is compared; the rest of the cell's text is left open.
    EXPECT_TRUE(editor.text(6, 3, 37).starts_with("1 SHOTGUN")) << editor.dump();
    EXPECT_TRUE(editor.text(6, 41, 38).starts_with("16 DEATH1")) << editor.dump();
    EXPECT_TRUE(runShows(editor, 6, 3, 37, listBar, palette));
    EXPECT_TRUE(runShows(editor, 6, 41, 38, normal, palette));
}

class TerminalType : public testing::TestWithParam<TermCase> {};

TEST_P(TerminalType, DrawsTheScreensMovesSurvivesAResizeAndLeavesTheTerminalAsItWas) {
    const TermCase& c = GetParam();
    // Without this check a terminal type missing from the machine would show up as a failure of
    // the program to draw.
    ASSERT_EQ(runCommand({"infocmp", c.term}).status, 0)
        << "no terminfo entry for " << c.term << " (the Debian package ncurses-term has more)";
    GameDir game;
    writeOriginalGame(game);
    Options options;
    options.term = c.term;
    Session s(game, options);

    // Builds a condition for settled(). `wanted` is captured by value because it is a parameter of
    // the outer lambda and is gone by the time the returned one is called; the test case behind c
    // outlives both.
    auto item = [&](int wanted) {
        return [&, wanted](const Screen& m) { return highlightedItem(m, c.palette) == wanted; };
    };
    Screen menu = settled(s, item(1), "the main menu on item 1");
    expectMenuLayout(menu, c.palette);
    EXPECT_EQ(s.pane().alternateScreen, c.alternateScreen);

    // Up on the first item stays, so the Downs after it reach item 3.
    s.send({"Up", "Down", "Down"});
    // Reaching 3 rules out wrapping: had Up gone round to item 4, the two Downs could not have
    // ended on item 3.
    Screen moved = settled(s, item(3), "item 3 highlighted");
    EXPECT_TRUE(runShows(moved, 12, 29, 22, normal, c.palette));
    EXPECT_TRUE(runShows(moved, 14, 29, 22, menuBar, c.palette));

    // The comparison is made with the bar on item 3, so a program that went back to its starting
    // state after the resize would fail.
    shrinkAndRestore(s, moved, 60, 20);
    s.send({"Up", "Up"});
    settled(s, item(1), "item 1 highlighted after the resize");

    // The editing screen's dividers and its bar, moved with Right and Left.
    s.send("Enter");
    Screen editor = settled(
        s, [&](const Screen& e) { return editorShows(e, 1, c.palette); }, "the editing screen");
    expectEditorLayout(editor, c.palette);
    // Right goes from slot 1 to the slot beside it, 16, on the same row 6. The check on columns 3
    // to 39 then proves that the old bar was taken away.
    s.send("Right");
    Screen right = settled(
        s, [&](const Screen& e) { return editorShows(e, 16, c.palette); }, "slot 16 highlighted");
    EXPECT_TRUE(runShows(right, 6, 3, 37, normal, c.palette));
    s.send("Left");
    settled(
        s, [&](const Screen& e) { return editorShows(e, 1, c.palette); }, "slot 1 again");
    s.send("Escape");
    settled(s, item(1), "the main menu again");

    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
    // Taken after the exit. It matters most for the types without an alternate screen, where no
    // switch back hides what the program drew.
    Screen after = s.screen();
    EXPECT_FALSE(after.contains("Grivo Quaverly")) << "the menu stays behind\n" << after.dump();
}

// Plain xterm describes 8 colours; the program drives it with 16, as every xterm has them.
INSTANTIATE_TEST_SUITE_P(Types, TerminalType,
                         testing::Values(TermCase{"xterm-256color", Palette::Sixteen, true},
                                         TermCase{"xterm", Palette::Sixteen, true},
                                         TermCase{"screen", Palette::Eight, true},
                                         TermCase{"tmux-256color", Palette::Sixteen, true},
                                         TermCase{"linux", Palette::Eight, false},
                                         TermCase{"vt100", Palette::None, false}),
                         [](const auto& info) {
                             std::string name = info.param.term;
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "xterm-256color" becomes "xterm_256color".
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

// A terminal that cannot hold the full-screen display: one line says why, nothing is drawn.
struct UnusableCase {
    std::string name;
    // nullopt stands for a start without TERM in the environment, which differs from naming an
    // unknown type.
    std::optional<std::string> term;
    std::string reason;
};

void PrintTo(const UnusableCase& c, std::ostream* out) {
    *out << c.name;
}

// The rows as the terminal wrapped them, joined again, each run of blanks made one blank.
std::string unwrapped(const Screen& screen) {
    // Rows are joined without a separator, because a terminal wraps at its last column even within
    // a word; a blank put in there, as joinedText() does, would split it. Blank runs then shrink
    // to one, and the filling before and after the text goes.
    std::string text;
    for (int r = 1; r <= screen.rows(); ++r) text += screen.row(r);
    std::string collapsed;
    for (char ch : text)
        if (ch != ' ' || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += ch;
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    return collapsed;
}

class UnusableTerminal : public testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableTerminal, EndsWithOneLineSayingWhy) {
    const UnusableCase& c = GetParam();
    GameDir game;
    writeOriginalGame(game);
    Options options;
    // Set through the environment map because its values are optional and can therefore express a
    // missing variable.
    options.env["TERM"] = c.term;
    Session s(game, options);
    EXPECT_EQ(s.waitForExit(), 1);
    s.expectTerminalRestored();
    // Comparing the whole screen, not searching it, proves that the reason is all that was
    // written.
    EXPECT_EQ(unwrapped(s.screen()),
              "Cannot use the terminal for the full-screen display: " + c.reason)
        << s.lastScreen().dump();
    // The program gave up before the menu, so it must not have written the settings file that
    // leaving with Esc writes.
    EXPECT_FALSE(hostExists(game / "QUAVERLY.DAT"));
}

INSTANTIATE_TEST_SUITE_P(
    Types, UnusableTerminal,
    testing::Values(
        UnusableCase{"NoCursorAddressing", "dumb", "the terminal type dumb cannot move the cursor"},
        UnusableCase{"Unknown", "qvx-nonesuch", "the terminal type qvx-nonesuch is not known"},
        UnusableCase{"Unset", std::nullopt, "TERM is not set"}),
    [](const auto& info) { return info.param.name; });

// The screen library is loaded only when the screens start: one that cannot be loaded is told
// as the terminal's faults are.
TEST(ScreenLibrary, ThatCannotBeLoadedEndsWithOneLineSayingWhy) {
    GameDir game;
    writeOriginalGame(game);
    TempDir libraries;
    // An empty file under the library's own name. The loader looks in LD_LIBRARY_PATH before the
    // system's directories, finds this one and refuses it as too short.
    writeHostText(libraries / QUAVERLY_CURSES_SONAME, "");
    Options options;
    options.env["LD_LIBRARY_PATH"] = libraries.path;
    Session s(game, options);
    EXPECT_EQ(s.waitForExit(), 1);
    s.expectTerminalRestored();
    // The message carries the full path, which shows that it was this file that was tried and not
    // a library of the system.
    EXPECT_EQ(unwrapped(s.screen()), "Cannot use the terminal for the full-screen display: " +
                                         (libraries / QUAVERLY_CURSES_SONAME) + ": file too short")
        << s.lastScreen().dump();
    EXPECT_FALSE(hostExists(game / "QUAVERLY.DAT"));
}

// ---- A resize in the middle of each screen

struct ResizeCase {
    std::string name;
    int columns, rows;  // the size that is too small
    // From the start of the program to the screen; returns it once drawn.
    std::function<Screen(Session&, const GameDir&)> open;
    std::string key;
    // Must not hold before the key is sent, or the wait would succeed at once and prove nothing.
    // Each case therefore asks for the bar one place further than `open` left it.
    Session::Condition acted;  // the screen after the key
};

void PrintTo(const ResizeCase& c, std::ostream* out) {
    *out << c.name;
}

Screen openEditor(Session& s) {
    chooseMenuItem(s, 1);
    return settled(
        s, [](const Screen& e) { return editorShows(e, 1, Palette::Sixteen); },
        "the editing screen");
}

// Captions count from 1 and stand from row 11 on, so caption 4 is on row 14. The heading is slot
// 1's, so this recognises the choice menu of that slot alone.
bool slotMenuShows(const Screen& screen, int caption) {
    return textShows(screen, 10, 36, " SHOTGUN ", {1, 7}, Palette::Sixteen) &&
           runShows(screen, 10 + caption, 29, 21, menuBar, Palette::Sixteen);
}

// The first two sizes fall short by one column (79x25) and by one row (80x24), to test each limit
// by itself; the rest are too small both ways. The values follow the order of ResizeCase's fields,
// as they are matched by position.
std::vector<ResizeCase> resizeCases() {
    return {
        {"MainMenu", 79, 25,
         [](Session& s, const GameDir&) {
             return settled(
                 s, [](const Screen& m) { return highlightedItem(m, Palette::Sixteen) == 1; },
                 "the main menu");
         },
         "Down", [](const Screen& m) { return highlightedItem(m, Palette::Sixteen) == 2; }},
        {"EditingScreen", 80, 24, [](Session& s, const GameDir&) { return openEditor(s); }, "Right",
         [](const Screen& e) { return editorShows(e, 16, Palette::Sixteen); }},
        {"SlotChoiceMenu", 60, 20,
         [](Session& s, const GameDir&) {
             openEditor(s);
             s.send("Enter");
             return settled(
                 s, [](const Screen& m) { return slotMenuShows(m, 1); }, "the slot choice menu");
         },
         "Down", [](const Screen& m) { return slotMenuShows(m, 2); }},
        {"FileChooser", 40, 12,
         [](Session& s, const GameDir& game) {
             chooseMenuItem(s, 3);
             const std::string heading = " Choose SND file to activate ";
             waitForChooser(s, heading, game.dos(), "SND");
             return settled(
                 s,
                 [&](const Screen& f) {
                     // The bar on GRIVO.SND is awaited as well as the heading, because Down has to
                     // lead from there to ORIGINAL.SND.
                     return textShows(f, 1, centred(heading), heading, title, Palette::Sixteen) &&
                            highlightedChooserFile(f) == "GRIVO.SND";
                 },
                 "the file chooser on GRIVO.SND");
         },
         "Down", [](const Screen& f) { return highlightedChooserFile(f) == "ORIGINAL.SND"; }},
        {"SoundList", 20, 10,
         [](Session& s, const GameDir& game) {
             chooseMenuItem(s, 4);
             waitForChooser(s, " Choose SND file for extraction ", game.dos(), "SND");
             enterInChooser(s, ChooserPane::Files, "GRIVO.SND");
             return settled(
                 s, [](const Screen& l) { return soundListShows(l, 1); }, "the sound list");
         },
         "Down", [](const Screen& l) { return soundListShows(l, 2); }},
    };
}

class ResizeIn : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeIn, ShowsTheNeededSizeAndBringsTheScreenBackWithItsKeys) {
    const ResizeCase& c = GetParam();
    GameDir game;
    writeOriginalGame(game);
    Session s(game);
    Screen before = c.open(s, game);

    shrinkAndRestore(s, before, c.columns, c.rows);
    // An equal picture does not prove that the program still knows where it was. The key does: the
    // bar must move on from its old place.
    s.send(c.key);
    s.waitFor(c.acted, "the screen to answer " + c.key + " after the resize");
}

INSTANTIATE_TEST_SUITE_P(Screens, ResizeIn, testing::ValuesIn(resizeCases()),
                         [](const auto& info) { return info.param.name; });

// Here the size is wrong from the first moment, so the menu is drawn for the first time after the
// enlargement and not brought back.
TEST(StartedSmall, ShowsTheNoticeUntilTheTerminalIsLargeEnough) {
    GameDir game;
    writeOriginalGame(game);
    Options options;
    options.columns = 70;
    options.rows = 20;
    Session s(game, options);
    s.waitFor([](const Screen& now) { return joinedText(now) == noticeFor(70, 20); },
              "the notice for 70 by 20");
    s.resize(80, 25);
    Screen menu = settled(
        s, [](const Screen& m) { return highlightedItem(m, Palette::Sixteen) == 1; },
        "the main menu");
    expectMenuLayout(menu, Palette::Sixteen);
    s.send("Down");
    s.waitFor([](const Screen& m) { return highlightedItem(m, Palette::Sixteen) == 2; },
              "item 2 highlighted");
}

// ---- Conversions held up

// A stand-in for the converter, first on the program's PATH. Its first run announces
// itself and waits for the test to let it go on; every run then hands over to the real one.
struct HeldConverter {
    // ignoringBreak: the stand-in ignores Ctrl+C, as some converters do.
    explicit HeldConverter(const GameDir& game, bool ignoringBreak = false)
        : directory(game.root + "/held"), gate(directory + "/gate"), held(directory + "/held") {
        // The directory lies under the game's root and not in game.path, so it does not turn up in
        // the listings that tests make of that directory. It has to exist before the FIFO can be
        // made in it.
        makeHostDirectory(directory + "/bin");
        if (mkfifo(gate.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + gate);
        // The script calls the real converter by the path found here. By its bare name it would
        // find itself again, as its directory comes first on the program's PATH.
        std::string real = hostProgram("sox");
        if (real.empty()) throw std::runtime_error("sox is not installed");
        // The rename is the claim: the first run moves the gate away and then blocks on opening
        // the FIFO for reading; later runs find no gate, mv fails quietly and they go straight on.
        // With exec the real converter takes over the same process. A signal ignored through trap
        // stays ignored across exec, so the real one does not react to Ctrl+C either.
        writeHostText(directory + "/bin/sox", std::string("#!/bin/sh\n") +
                                                  (ignoringBreak ? "trap '' INT\n" : "") +
                                                  "if mv '" + gate + "' '" + held +
                                                  "' 2>/dev/null; then read go < '" + held +
                                                  "'; fi\n"
                                                  "exec '" +
                                                  real + "' \"$@\"\n");
        chmod((directory + "/bin/sox").c_str(), 0755);
    }
    // With O_NONBLOCK the open fails at once if nobody is reading or the gate was never taken,
    // where a blocking open would hang the test at its end.
    ~HeldConverter() {
        // A run still waiting reads the end of the file and goes on.
        int fd = open(held.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) close(fd);
    }
    HeldConverter(const HeldConverter&) = delete;
    HeldConverter& operator=(const HeldConverter&) = delete;

    Options options() const {
        Options o;
        const char* path = std::getenv("PATH");
        // Only put in front: the rest of PATH stays, as the script itself needs mv from it.
        o.env["PATH"] = directory + "/bin:" + (path ? path : "/usr/bin:/bin");
        return o;
    }
    void waitUntilHeld(Session& s) {
        // The condition looks at the file and ignores the screen; waitFor is used for its polling
        // and time limit. The file appears with the rename, a moment before the script opens it
        // for reading.
        s.waitFor([&](const Screen&) { return hostExists(held); }, "the converter to start");
    }
    // Call it once, and after waitUntilHeld(), since before that the path does not exist. The open
    // blocks until the script has the FIFO open for reading, which closes the gap after the
    // rename. A second call would find no reader and block for good.
    void release() {
        int fd = open(held.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The newline completes the line that the shell's read is waiting for.
        ASSERT_EQ(write(fd, "go\n", 3), 3);
        close(fd);
    }

    // The order of declaration matters: members are initialised in this order, and gate and held
    // are built from directory.
    std::string directory, gate, held;
};

const std::string extractTitle = " Choose SND file for extraction ";

// From the start to the sound list of GRIVO.SND.
void openSoundList(Session& s, const GameDir& game) {
    chooseMenuItem(s, 4);
    waitForChooser(s, extractTitle, game.dos(), "SND");
    enterInChooser(s, ChooserPane::Files, "GRIVO.SND");
    s.waitFor([](const Screen& l) { return soundListShows(l, 1); }, "the sound list");
}

// From the start to the conversion of slot 30 from BOOM.WAV in a build of MYMOD, all other
// slots keeping their sound; returns when the converter waits.
void buildUpToTheConversion(Session& s, HeldConverter& converter) {
    // Needs BOOM.WAV in the game directory and a gate that is still unused. As the other slots
    // need no conversion, the run that gets held is the one for slot 30.
    openEditor(s);
    // Right leads from slot 1 to 16, and 14 Downs from there to 30.
    s.send("Right");
    s.send("Down", 14);
    s.waitFor([](const Screen& e) { return editorShows(e, 30, Palette::Sixteen); },
              "slot 30 highlighted");
    s.send("Enter");
    s.waitForText(10, 36, " BURNER ");
    // Three Downs from the first caption reach the fourth, on row 10 + 4 = 14.
    s.send("Down", 3);
    s.waitFor([](const Screen& m) { return runShows(m, 14, 29, 21, menuBar, Palette::Sixteen); },
              "Import WAV file highlighted");
    s.send("Enter");
    s.waitForText(1, 25, " Choose file for BURNER sound ");
    enterInChooser(s, ChooserPane::Files, "BOOM.WAV");
    s.waitFor([](const Screen& e) { return editorShows(e, 30, Palette::Sixteen); },
              "the editing screen after the WAV choice");
    s.send("F10");
    s.waitForText(1, 1, "Filename (max 8 characters):");
    s.type("mymod");
    s.send("Enter");
    converter.waitUntilHeld(s);
    // The count shows that the pass has gone through to the last slot and that the wait is for
    // that slot's conversion.
    s.waitForRow(5, "Processing sounds... 30 of 30");
}

// ---- Keys typed while the converter runs

struct TypeAheadCase {
    std::string name;
    std::vector<std::string> keys;  // typed during the first conversion
    bool shotReplaced, rifleReplaced;
};

void PrintTo(const TypeAheadCase& c, std::ostream* out) {
    *out << c.name;
}

class TypedAheadInTheExtractor : public testing::TestWithParam<TypeAheadCase> {};

// SHOT.WAV and RIFLE.WAV exist; all sounds are extracted and the keys are typed while
// SHOTGUN converts. They answer the questions for SHOT and RIFLE, and the last one
// "Press any key to continue", after which the main menu is back.
TEST_P(TypedAheadInTheExtractor, AnswersTheNextQuestions) {
    const TypeAheadCase& c = GetParam();
    GameDir game;
    writeOriginalGame(game);
    // Four bytes that are no WAV file, so any replacement by the converter is seen as a change of
    // content.
    const Bytes mine = {'m', 'i', 'n', 'e'};
    writeHostFile(game / "SHOT.WAV", mine);
    writeHostFile(game / "RIFLE.WAV", mine);
    HeldConverter converter(game);
    Session s(game, converter.options());

    openSoundList(s, game);
    s.send("F10");
    converter.waitUntilHeld(s);
    s.waitForRow(6, "Converting SHOTGUN to WAV...");
    // Sent between the hold and the release, so the keys lie waiting before a single question has
    // been asked.
    for (const std::string& key : c.keys) s.send(key);
    converter.release();

    // Waits for the menu with the bar on whatever item; the next check then reports a wrong item
    // as such and not as a time-out.
    Screen menu =
        s.waitFor([](const Screen& m) { return highlightedItem(m, Palette::Sixteen) != 0; },
                  "the main menu after the extraction");
    EXPECT_EQ(highlightedItem(menu, Palette::Sixteen), 4);
    EXPECT_EQ(readHostFile(game / "SHOT.WAV") != mine, c.shotReplaced);
    EXPECT_EQ(readHostFile(game / "RIFLE.WAV") != mine, c.rifleReplaced);
    EXPECT_TRUE(hostExists(game / "SHOTGUN.WAV"));
    for (const std::string& name : listHostDirectory(game.path))
        EXPECT_FALSE(name.ends_with(".RAW")) << name << " is left behind";

    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

// In the first case y replaces SHOT.WAV, N keeps RIFLE.WAV and Enter answers the final prompt. In
// the second, a single "a" settles both files, which leaves Right for the prompt.
INSTANTIATE_TEST_SUITE_P(
    Answers, TypedAheadInTheExtractor,
    testing::Values(TypeAheadCase{"YesThenNo", {"y", "N", "Enter"}, true, false},
                    TypeAheadCase{"All", {"a", "Right"}, true, true}),
    [](const auto& info) { return info.param.name; });

TEST(TypedAheadInTheBuild, AnswersPressAnyKeyToContinue) {
    GameDir game;
    writeOriginalGame(game);
    makeWav(game / "BOOM.WAV");
    HeldConverter converter(game);
    Session s(game, converter.options());

    buildUpToTheConversion(s, converter);
    // No question comes up in this build, so the one key typed ahead must last until the final
    // prompt and be taken there.
    s.send("q");
    converter.release();

    Screen menu =
        s.waitFor([](const Screen& m) { return highlightedItem(m, Palette::Sixteen) != 0; },
                  "the main menu after the build");
    EXPECT_EQ(highlightedItem(menu, Palette::Sixteen), 1);
    EXPECT_GT(readHostFile(game / "MYMOD.SND").size(), 482u);
    // The exact list proves that no staging file stayed behind. QUAVERLY.DAT is missing because
    // Esc, which writes it, has yet to be sent.
    EXPECT_EQ(listHostDirectory(game.path),
              (std::vector<std::string>{"BOOM.WAV", "GRIVO.SND", "MYMOD.SND", "ORIGINAL.SND"}));
    s.send("Escape");
    EXPECT_EQ(s.waitForExit(), 0);
    s.expectTerminalRestored();
}

// The pass goes on behind the notice; enlarged, the terminal shows all it wrote meanwhile.
TEST(ResizeWhileConverting, ShowsWhatWasWrittenBehindTheNotice) {
    GameDir game;
    writeOriginalGame(game);
    HeldConverter converter(game);
    Session s(game, converter.options());

    openSoundList(s, game);
    s.send("Enter");
    converter.waitUntilHeld(s);
    // The pane is shrunk while the converter is held, so the end of the pass, with rows 8 and 10,
    // is written after the resize was asked for.
    s.resize(60, 20);
    converter.release();
    s.waitFor([](const Screen& now) { return joinedText(now) == noticeFor(60, 20); },
              "the notice for 60 by 20");
    s.resize(80, 25);
    Screen done = settled(
        s, [](const Screen& d) { return d.trimmedRow(10) == "Press any key to continue"; },
        "the end of the pass");
    EXPECT_EQ(done.trimmedRow(1), "Extracting audio from " + game.dos() + "\\GRIVO.SND");
    EXPECT_EQ(done.trimmedRow(5), "Extracting SHOTGUN...");
    EXPECT_EQ(done.trimmedRow(6), "Converting SHOTGUN to WAV...");
    EXPECT_EQ(done.trimmedRow(8), "All done!");
    EXPECT_TRUE(runShows(done, 10, 1, 25, normal, Palette::Sixteen));
    // The prompt must swallow this key: the list comes back with the bar on sound 1, not on 2.
    s.send("Down");
    s.waitFor([](const Screen& l) { return soundListShows(l, 1); }, "the sound list again");
}

// ---- Ctrl+C while the converter runs

struct BreakCase {
    std::string name;
    std::string userFile;  // bears a staging name; set aside during the run, back afterwards
    // Must return while the converter is held, with the staging file in place, since the break is
    // sent right afterwards.
    std::function<void(Session&, const GameDir&, HeldConverter&)> toTheConversion;
    std::vector<std::string> filesAfter;
    bool converterIgnoresBreak = false;
};

void PrintTo(const BreakCase& c, std::ostream* out) {
    *out << c.name;
}

class BreakDuringAConversion : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakDuringAConversion, EndsWithBreakAndLeavesNoStagingFile) {
    const BreakCase& c = GetParam();
    GameDir game;
    writeOriginalGame(game);
    // Made for every case, though only the builds read it; that is why it is listed in the
    // extraction's files too.
    makeWav(game / "BOOM.WAV");
    const Bytes mine = {'m', 'i', 'n', 'e'};
    writeHostFile(game / c.userFile, mine);
    HeldConverter converter(game, c.converterIgnoresBreak);
    Session s(game, converter.options());

    c.toTheConversion(s, game, converter);
    std::vector<std::string> during = listHostDirectory(game.path);
    // Guards the test against passing for nothing: without a staging file there would be nothing
    // to remove. The search is for capital letters, so the user's own shotgun.raw or shot.raw does
    // not count.
    ASSERT_TRUE(std::any_of(during.begin(), during.end(), [](const std::string& name) {
        return name.ends_with(".RAW");
    })) << "no staging file to clean up";
    s.send("C-c");
    EXPECT_EQ(s.waitForExit(), 1);
    s.expectTerminalRestored();
    Screen after = s.screen();
    EXPECT_TRUE(after.contains("*Break*")) << after.dump();
    // The exact list rules out staging files, an unfinished MYMOD.SND and a settings file. The
    // content check after it shows that the user's file came back unchanged and was not merely
    // recreated.
    EXPECT_EQ(listHostDirectory(game.path), c.filesAfter);
    EXPECT_EQ(readHostFile(game / c.userFile), mine);
}

INSTANTIATE_TEST_SUITE_P(
    Flows, BreakDuringAConversion,
    testing::Values(BreakCase{"Extraction",
                              "shotgun.raw",
                              [](Session& s, const GameDir& game, HeldConverter& converter) {
                                  openSoundList(s, game);
                                  s.send("Enter");
                                  converter.waitUntilHeld(s);
                                  s.waitForRow(6, "Converting SHOTGUN to WAV...");
                              },
                              {"BOOM.WAV", "GRIVO.SND", "ORIGINAL.SND", "shotgun.raw"}},
                    BreakCase{"Build",
                              "shot.raw",
                              [](Session& s, const GameDir&, HeldConverter& converter) {
                                  buildUpToTheConversion(s, converter);
                              },
                              {"BOOM.WAV", "GRIVO.SND", "ORIGINAL.SND", "shot.raw"}},
                    BreakCase{"BuildWithAConverterIgnoringBreak",
                              "shot.raw",
                              [](Session& s, const GameDir&, HeldConverter& converter) {
                                  buildUpToTheConversion(s, converter);
                              },
                              {"BOOM.WAV", "GRIVO.SND", "ORIGINAL.SND", "shot.raw"},
                              true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
