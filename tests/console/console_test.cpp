/*
 * Pins down how text lands on an 80 by 25 console whose rows and columns count from 1: wrapping,
 * scrolling, colours and separate pages. Text goes to the written page at the cursor in the
 * current colours and is read back cell by cell or as row text. Filling column 80 does not move
 * the cursor on; it sets pastEnd, and what follows decides where the cursor goes. Line ends scroll
 * rows 1 to 24, while row 25 stays in place.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A console written and shown on page 1 in the program's normal colours.
Console normalConsole() {
    Console console;
    // The first number is the page being written and the second the page being shown.
    setTextMode(console, 1, 1);
    setColours(console, 7, 1);
    // Clearing has to follow setColours, because the blanks take the colours current at that
    // moment.
    clearScreen(console);
    return console;
}

std::string rowOf(const Console& console, int row) {
    return rowText(console, 1, row);
}

// Column 1 of each row holds a letter naming the row: A on row 1 ... Y on row 25.
void markRows(Console& console) {
    for (int row = 1; row <= 25; ++row) {
        moveCursor(console, row, 1);
        writeText(console, std::string(1, static_cast<char>('A' + row - 1)));
    }
}

TEST(Writing, BottomRightCellIsWrittenWithoutScrolling) {
    Console console = normalConsole();
    markRows(console);
    moveCursor(console, 25, 80);
    writeText(console, "#");
    EXPECT_EQ(cellAt(console, 1, 25, 80).code, '#');
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(cellAt(console, 1, row, 1).code, 'A' + row - 1) << "row " << row;
    // The cursor stays at row 25, column 80 with only this flag set. Moving on at once would
    // scroll the screen and shift the row letters checked above.
    EXPECT_TRUE(console.pastEnd);
}

TEST(Writing, NewLineOnRow24ScrollsRowsOneToTwentyFourOnly) {
    Console console = normalConsole();
    markRows(console);
    setColours(console, 14, 2);
    moveCursor(console, 24, 5);
    writeLine(console, "end");
    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(cellAt(console, 1, row, 1).code, 'A' + row) << "row " << row;
    EXPECT_EQ(rowOf(console, 23).substr(0, 7), "X   end");
    EXPECT_EQ(rowOf(console, 24), std::string(80, ' '));
    EXPECT_EQ(cellAt(console, 1, 24, 40), (Cell{32, 14, 2}));  // blank in the current colours
    EXPECT_EQ(cellAt(console, 1, 25, 1).code, 'Y');
    EXPECT_EQ(console.row, 24);
    EXPECT_EQ(console.column, 1);
}

TEST(Writing, NewLineOnRow25ScrollsAboveAndGoesToRow24) {
    Console console = normalConsole();
    markRows(console);
    moveCursor(console, 25, 3);
    writeLine(console, "bottom");
    EXPECT_EQ(cellAt(console, 1, 1, 1).code, 'B');
    EXPECT_EQ(cellAt(console, 1, 23, 1).code, 'X');
    EXPECT_EQ(rowOf(console, 24), std::string(80, ' '));
    // Text written on row 25 stays there: the line end scrolls only the rows above it and then
    // leaves the cursor on the emptied row 24.
    EXPECT_EQ(rowOf(console, 25).substr(0, 8), "Y bottom");
    EXPECT_EQ(console.row, 24);
    EXPECT_EQ(console.column, 1);
}

TEST(Writing, FitRule) {
    struct Case {
        int column;
        int length;
        int firstRow, firstColumn;  // where the text begins
        int endRow, endColumn;      // cursor afterwards
        bool pastEnd;
    };
    // Text that does not fit in the rest of the row moves as a whole to the next row. From column
    // 75 there are six cells, so length 6 stays and length 7 moves. At column 1 moving would gain
    // nothing, so 85 characters fill row 5 and put five on row 6, leaving the cursor at column 6.
    const Case cases[] = {
        {75, 10, 6, 1, 6, 11, false},  // does not fit: starts the next row
        {75, 6, 5, 75, 5, 80, true},   // fills the row exactly
        {75, 7, 6, 1, 6, 8, false},    // one too many
        {1, 85, 5, 1, 6, 6, false},    // from column 1 never moved; continues on the next row
        {1, 80, 5, 1, 5, 80, true},   {80, 1, 5, 80, 5, 80, true}, {80, 2, 6, 1, 6, 3, false},
    };
    for (const Case& c : cases) {
        Console console = normalConsole();
        moveCursor(console, 5, c.column);
        std::string text;
        for (int i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        writeText(console, text);
        SCOPED_TRACE("column " + std::to_string(c.column) + ", length " + std::to_string(c.length));
        EXPECT_EQ(cellAt(console, 1, c.firstRow, c.firstColumn).code, 'a');
        EXPECT_EQ(console.row, c.endRow);
        EXPECT_EQ(console.column, c.endColumn);
        EXPECT_EQ(console.pastEnd, c.pastEnd);
        // Only texts that were moved are checked here; the one of 85 characters also reaches row 6
        // but legitimately fills row 5.
        if (c.firstRow == 6 && c.column != 1) {
            EXPECT_EQ(rowOf(console, 5), std::string(80, ' ')) << "nothing left on the old row";
        }
    }
}

TEST(Writing, ProgressLineEndsWithOkWhereItFits) {
    struct Case {
        int nameLength;
        int okRow, okColumn;
    };
    // "Opening " (8) + name + "..." (3): OK needs two of the cells left.
    const Case cases[] = {{66, 3, 78}, {67, 3, 79}, {68, 4, 1}, {69, 4, 1}};
    for (const Case& c : cases) {
        Console console = normalConsole();
        moveCursor(console, 3, 1);
        writeText(console, "Opening ");
        writeText(console, std::string(c.nameLength, 'N') + "...");
        writeLine(console, "OK");
        SCOPED_TRACE("name of " + std::to_string(c.nameLength));
        EXPECT_EQ(rowText(console, 1, c.okRow, c.okColumn, c.okColumn + 1), "OK");
        EXPECT_EQ(console.row, c.okRow + 1);
        EXPECT_EQ(console.column, 1);
    }
}

TEST(Writing, EmptyLineAfterAFullRowGivesOneNewLine) {
    Console console = normalConsole();
    moveCursor(console, 5, 1);
    writeText(console, std::string(80, '='));
    writeLine(console);
    // The full row leaves the cursor pending on row 5, and the empty line turns that into one step
    // to row 6. Wrapping first and then ending the line would give row 7.
    EXPECT_EQ(console.row, 6);
    EXPECT_EQ(console.column, 1);
    writeLine(console, "");
    EXPECT_EQ(console.row, 7);
}

TEST(Writing, CharactersTakeTheCurrentColours) {
    Console console = normalConsole();
    setColours(console, 15, 4);
    moveCursor(console, 2, 2);
    writeText(console, "T");
    setForeground(console, 14);
    writeText(console, "U");
    setBackground(console, 3);
    writeText(console, "V");
    EXPECT_EQ(cellAt(console, 1, 2, 2), (Cell{'T', 15, 4}));
    EXPECT_EQ(cellAt(console, 1, 2, 3), (Cell{'U', 14, 4}));
    EXPECT_EQ(cellAt(console, 1, 2, 4), (Cell{'V', 14, 3}));
    // The cell next to the text keeps the colours it was cleared with, so changing the current
    // colours does not touch cells already on the page.
    EXPECT_EQ(cellAt(console, 1, 2, 5), (Cell{32, 7, 1}));
}

TEST(Writing, HighCharacterCodesAreKept) {
    Console console = normalConsole();
    writeText(console, std::string{static_cast<char>(218), static_cast<char>(179)});
    // Codes above 127 must come back as unsigned values; read through a signed char, 218 would
    // turn into -38.
    EXPECT_EQ(charAt(console, 1, 1), 218);
    EXPECT_EQ(charAt(console, 1, 2), 179);
}

TEST(ClearScreen, BlanksEveryRowIncludingRow25AndHomesTheCursor) {
    Console console = normalConsole();
    for (int row = 1; row <= 25; ++row) {
        moveCursor(console, row, 1);
        // Filling the last row also leaves pastEnd set, so the check at the end proves that
        // clearing resets it.
        writeText(console, std::string(80, 'x'));
    }
    setColours(console, 7, 0);
    clearScreen(console);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            ASSERT_EQ(cellAt(console, 1, row, column), (Cell{32, 7, 0})) << row << "," << column;
    EXPECT_EQ(console.row, 1);
    EXPECT_EQ(console.column, 1);
    EXPECT_FALSE(console.pastEnd);
}

TEST(Pages, WritingReadingAndClearingUseTheWrittenPageOnly) {
    Console console;
    setTextMode(console, 2, 1);
    setColours(console, 7, 1);
    writeText(console, "hidden");
    EXPECT_EQ(rowText(console, 2, 1, 1, 6), "hidden");
    EXPECT_EQ(rowText(console, 1, 1, 1, 6), std::string(6, ' '));
    // charAt takes no page number and reads the page being written, here page 2, although page 1
    // is the one shown.
    EXPECT_EQ(charAt(console, 1, 1), 'h');
    EXPECT_EQ(console.shownPage, 1);
}

TEST(Pages, CopyPageCopiesCharactersAndColoursAndLeavesTheCursor) {
    Console console;
    setTextMode(console, 2, 1);
    setColours(console, 15, 2);
    clearScreen(console);
    moveCursor(console, 25, 80);
    writeText(console, "z");
    moveCursor(console, 7, 9);
    writeText(console, "pane");
    // The source page comes first and the target second. The cursor stays behind "pane", at column
    // 9 + 4 = 13.
    copyPage(console, 2, 1);
    EXPECT_EQ(console.pages[1], console.pages[2]);
    EXPECT_EQ(cellAt(console, 1, 7, 9), (Cell{'p', 15, 2}));
    EXPECT_EQ(console.row, 7);
    EXPECT_EQ(console.column, 13);
    // Switching the written page must keep the contents of both pages, so the change made to page
    // 1 can be compared with page 2.
    setTextMode(console, 1, 1);
    moveCursor(console, 7, 9);
    writeText(console, "P");
    EXPECT_EQ(cellAt(console, 2, 7, 9).code, 'p') << "the source page stays as it was";
}

TEST(Numbers, NumberTextAndWriteNumber) {
    // A number that is not negative gets a space where the minus sign would stand. Both ends of
    // the int16_t range are included, as negating -32768 does not fit in that type.
    const std::pair<int16_t, std::string> cases[] = {
        {5, " 5"}, {0, " 0"}, {-12, "-12"}, {30, " 30"}, {32767, " 32767"}, {-32768, "-32768"}};
    for (const auto& [number, text] : cases) {
        EXPECT_EQ(numberText(number), text);
        Console console = normalConsole();
        moveCursor(console, 4, 10);
        writeNumber(console, number);
        // One cell more than the text is read, because writeNumber adds a space after the number.
        EXPECT_EQ(rowText(console, 1, 4, 10, 10 + static_cast<int>(text.size())), text + " ");
        EXPECT_EQ(console.column, 10 + static_cast<int>(text.size()) + 1);
    }
}

TEST(Numbers, WriteNumberFollowsTheFitRuleAsOneText) {
    Console console = normalConsole();
    moveCursor(console, 4, 78);
    writeNumber(console, 7);  // " 7 " needs three cells; only three are left
    EXPECT_EQ(rowText(console, 1, 4, 78, 80), " 7 ");
    moveCursor(console, 5, 79);
    // From column 79 only two cells are left, so the leading space, the digit and the trailing
    // space move to row 6 together.
    writeNumber(console, 7);
    EXPECT_EQ(rowText(console, 1, 6, 1, 3), " 7 ");
}

TEST(Centring, CentreColumn) {
    // The column is half of 80 minus the length: 22 characters give 58 / 2 = 29. For lengths 21
    // and 29 the halves 29.5 and 25.5 become 30 and 26.
    EXPECT_EQ(centreColumn(std::string(22, 'x')), 29);
    EXPECT_EQ(centreColumn(std::string(21, 'x')), 30);
    EXPECT_EQ(centreColumn(std::string(29, 'x')), 26);
    EXPECT_EQ(centreColumn(""), 40);
}

}  // namespace
