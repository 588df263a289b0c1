/*
 * Checks the comparison of two pages, which lists the cells that differ, and the conversion of a
 * page to plain text. Changes come in reading order and count rows and columns from 1, while pages
 * are indexed from 0. The text conversion takes the encoder of a single code as an argument, here
 * the glyph table followed by UTF-8.
 */
#include "terminal/render.h"

#include <gtest/gtest.h>

#include "terminal/code_page.h"
#include "terminal/pages.h"

namespace {

TEST(Diff, SamePageHasNoChanges) {
    Page page = pageOf(7, 1);
    page[0][0].code = 218;
    EXPECT_TRUE(changedCells(page, page).empty());
}

TEST(Diff, HighlightMoveFindsExactlyTheRecolouredCells) {
    Page before = pageOf(7, 1);
    for (int column = 29; column <= 50; ++column) {
        before[11][column - 1] = Cell{'A', 15, 3};  // row 12 highlighted
        before[12][column - 1] = Cell{'B', 7, 1};
    }
    Page after = before;
    for (int column = 29; column <= 50; ++column) {
        after[11][column - 1] = Cell{'A', 7, 1};
        after[12][column - 1] = Cell{'B', 15, 3};
    }
    std::vector<CellChange> changes = changedCells(before, after);
    // Columns 29 to 50 are 22 cells, and two rows of them change.
    ASSERT_EQ(changes.size(), 44u);
    for (size_t i = 0; i < changes.size(); ++i) {
        // The order is row by row: change 23 is the second of the lower row, so row 13, column 30.
        int row = i < 22 ? 12 : 13;
        int column = 29 + static_cast<int>(i % 22);
        EXPECT_EQ(changes[i].row, row);
        EXPECT_EQ(changes[i].column, column);
        // A change carries the new cell, not the old one.
        EXPECT_EQ(changes[i].cell, after[row - 1][column - 1]);
    }
}

TEST(Diff, CharacterColourAndCornerChangesEachCount) {
    Page before = pageOf(7, 1);
    Page after = before;
    after[0][0].code = 'X';         // character only
    after[24][79].foreground = 15;  // colour only, bottom-right cell
    after[10][40].background = 2;
    std::vector<CellChange> changes = changedCells(before, after);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].row, 1);
    EXPECT_EQ(changes[0].column, 1);
    EXPECT_EQ(changes[1].row, 11);
    EXPECT_EQ(changes[1].column, 41);
    EXPECT_EQ(changes[2].row, 25);
    EXPECT_EQ(changes[2].column, 80);
}

std::string asUtf8(uint8_t code) {
    return utf8Of(cp437Glyph(code));
}

TEST(PageText, WrittenRowsTrimmedAndBlankTailDropped) {
    Page page = pageOf(7, 0);
    const std::string first = "GRIVO.SND not found!";
    for (size_t i = 0; i < first.size(); ++i) page[0][i].code = static_cast<uint8_t>(first[i]);
    page[2][0].code = 218;
    page[2][1].code = 196;
    page[2][5].code = 0;  // NUL counts as blank
    const std::string written = first + "\n\n\xE2\x94\x8C\xE2\x94\x80\n";
    EXPECT_EQ(pageText(page, 0, asUtf8), written);
    EXPECT_EQ(pageText(page, 2, asUtf8), written);
    // Empty lines the cursor has passed count as written.
    EXPECT_EQ(pageText(page, 5, asUtf8), written + "\n\n");
    // A cursor row beyond the page counts as its last: three written lines and 22 empty ones make
    // 25.
    EXPECT_EQ(pageText(page, 99, asUtf8), written + std::string(22, '\n'));
    EXPECT_EQ(pageText(pageOf(7, 0), 0, asUtf8), "");
    // The cursor's row alone makes a blank line count; with 0 a blank page gives no text.
    EXPECT_EQ(pageText(pageOf(7, 0), 1, asUtf8), "\n");
}

}  // namespace
