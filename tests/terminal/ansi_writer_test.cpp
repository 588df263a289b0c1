/*
 * Plays the output of ansiUpdate into a small model of a terminal and compares every cell with
 * what the page should look like there. checkUpdates carries the model screen, the writer's pen
 * and the page last shown from one page to the next, so each update is judged on top of the
 * earlier ones. Two tests also pin exact bytes, because the model would accept a longer output
 * that ends in the same picture.
 */
#include "terminal/ansi_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "terminal/pages.h"

// A terminal that understands what ansiUpdate writes: cursor moves, SGR and ASCII text.
struct AnsiScreen {
    struct Shown {
        char code = ' ';
        // -1 is the terminal's default colour, which SGR 39 and 49 bring back; 0 to 15 are colours
        // set outright.
        int foreground = -1, background = -1;
        bool bold = false, reverse = false;
        bool operator==(const Shown&) const = default;
    };
    Shown cells[screenRows][screenColumns];
    Shown pen;
    // Counted from 1, as cursor sequences do, hence the - 1 when cells are indexed.
    int row = 1, column = 1;

    void feed(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != '\x1b') {
                pen.code = bytes[i];
                // Writing the last column leaves the column one past the edge and the model never
                // wraps, so the writer has to move the cursor before it writes another cell.
                ASSERT_LE(column, screenColumns);
                cells[row - 1][column - 1] = pen;
                ++column;
                continue;
            }
            ASSERT_EQ(bytes[i + 1], '[');
            size_t end = bytes.find_first_of("HCm", i + 2);
            ASSERT_NE(end, std::string::npos);
            std::vector<int> numbers;
            std::string text = bytes.substr(i + 2, end - i - 2);
            // An empty parameter counts as 0: "0;37;40" gives 0, 37 and 40, and an empty text
            // gives a single 0, which makes ESC [m a reset.
            for (size_t at = 0; at <= text.size();) {
                size_t semicolon = std::min(text.find(';', at), text.size());
                numbers.push_back(semicolon == at ? 0 : std::stoi(text.substr(at, semicolon - at)));
                at = semicolon + 1;
            }
            if (bytes[end] == 'H') {
                row = numbers[0];
                column = numbers.size() > 1 ? numbers[1] : 1;
            } else if (bytes[end] == 'C') {
                // A missing or zero count still moves one column, as terminals do.
                column += numbers[0] == 0 ? 1 : numbers[0];
            } else {
                // Codes act from left to right, so a 0 wipes what stands before it and keeps what
                // follows. 97 becomes colour 15 and 46 becomes colour 6.
                for (int n : numbers) {
                    if (n == 0) pen = Shown{};
                    if (n == 1) pen.bold = true;
                    if (n == 7) pen.reverse = true;
                    if (n >= 30 && n <= 37) pen.foreground = n - 30;
                    if (n >= 90 && n <= 97) pen.foreground = n - 90 + 8;
                    if (n == 39) pen.foreground = -1;
                    if (n >= 40 && n <= 47) pen.background = n - 40;
                    if (n == 49) pen.background = -1;
                }
            }
            i = end;
        }
    }

    // What a cell of the page should look like on it.
    static Shown expected(const Cell& cell, ColourMode mode) {
        CellLook look = cellLook(cell.foreground, cell.background, mode);
        Shown shown;
        shown.code = static_cast<char>(cell.code);
        // Without colours the model's pen must stay at the defaults, so a colour sequence sent in
        // this mode would show up as a difference; bold and reverse are still compared.
        if (mode != ColourMode::None) {
            shown.foreground = look.foreground;
            shown.background = look.background;
        }
        shown.bold = look.bold;
        shown.reverse = look.reverse;
        return shown;
    }
};

std::string asciiOf(uint8_t code) {
    return std::string(1, static_cast<char>(code));
}

// Draws each page in turn from a blank terminal and checks every cell after each update.
void checkUpdates(const std::vector<Page>& pages, ColourMode mode, std::vector<std::string>* out) {
    AnsiScreen screen;
    AnsiPen pen;
    Page shown = pageOf(7, 0);
    for (auto& row : shown)
        for (Cell& cell : row) cell.code = 0;  // nothing matches: the first page is drawn whole
    for (const Page& page : pages) {
        std::string bytes = ansiUpdate(shown, page, mode, 0, 0, asciiOf, pen);
        screen.feed(bytes);
        if (out) out->push_back(bytes);
        for (int r = 0; r < screenRows; ++r)
            for (int c = 0; c < screenColumns; ++c)
                ASSERT_EQ(screen.cells[r][c], AnsiScreen::expected(page[r][c], mode))
                    << "row " << r + 1 << " column " << c + 1;
        shown = page;
    }
}

TEST(AnsiUpdate, EveryCellEndsAsTheModelHasItInEachMode) {
    Page menu = pageOf(7, 1);
    for (int column = 29; column <= 50; ++column) {
        menu[11][column - 1] = Cell{'A', 15, 3};
        menu[12][column - 1] = Cell{'B', 7, 1};
    }
    // The characters stay and only the colours of the two rows change places, as when a menu's
    // highlight moves down.
    Page moved = menu;
    for (int column = 29; column <= 50; ++column) {
        moved[11][column - 1] = Cell{'A', 7, 1};
        moved[12][column - 1] = Cell{'B', 15, 3};
    }
    Page scattered = moved;
    scattered[0][0] = Cell{'X', 7, 0};    // pair 0: light grey on black, set outright
    scattered[0][2] = Cell{'Y', 14, 4};   // a short gap on the row
    scattered[0][40] = Cell{'Z', 14, 4};  // a long one
    scattered[24][79] = Cell{'#', 12, 2};
    scattered[5][79] = Cell{'E', 7, 1};  // last column, then the next row
    scattered[6][0] = Cell{'F', 15, 1};
    for (ColourMode mode : {ColourMode::Sixteen, ColourMode::Eight, ColourMode::None}) {
        SCOPED_TRACE(static_cast<int>(mode));
        // Going back to the first menu also checks that blanks are drawn over the scattered
        // characters.
        checkUpdates({menu, moved, scattered, menu}, mode, nullptr);
    }
}

TEST(AnsiUpdate, BothColoursInOneSequenceAndNoResetAtTheEnd) {
    Page menu = pageOf(7, 1);
    menu[11][30] = Cell{'A', 15, 3};
    Page moved = menu;
    moved[11][30] = Cell{'A', 7, 1};
    moved[12][30] = Cell{'B', 15, 3};
    std::vector<std::string> bytes;
    checkUpdates({menu, moved, menu}, ColourMode::Sixteen, &bytes);
    // The pen carries over from the whole screen's light grey on blue; white on cyan is one
    // SGR, and nothing follows the last cell.
    EXPECT_EQ(bytes[1], "\x1b[12;31HA\x1b[13;31H\x1b[97;46mB");
    // The pen still holds the white on cyan that the update before left, so the A needs no SGR;
    // only the blank that erases the B does. Page colour 1 is blue, which SGR numbers 4, hence 44.
    EXPECT_EQ(bytes[2], "\x1b[12;31HA\x1b[13;31H\x1b[37;44m ");
}

TEST(AnsiUpdate, BoldGoesOffOnlyThroughAReset) {
    Page bright = pageOf(15, 0);
    bright[0][0] = Cell{'A', 15, 0};
    Page plain = bright;
    plain[0][0] = Cell{'A', 7, 0};
    std::vector<std::string> bytes;
    checkUpdates({bright, plain}, ColourMode::Eight, &bytes);
    // In eight colours, 15 is shown as bold 7. The reset that ends the bold drops the colours too,
    // so 37 and 40 are sent again with it. The move leaves out the column because it is 1.
    EXPECT_EQ(bytes[1], "\x1b[1H\x1b[0;37;40mA");
}
