/*
 * Checks frame drawing and recolouring against a page full of dots, where a changed cell stands
 * out by its code or its background. Frames are compared with an independent model of the outline
 * over the whole screen, so stray writes and scrolling are caught as well as missing edges.
 */
#include "console/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Page 1 filled with dots in 7 on 0, so untouched cells are easy to tell.
Console dottedConsole() {
    Console console;
    setTextMode(console, 1, 1);
    setColours(console, 7, 0);
    for (int row = 1; row <= 25; ++row) {
        moveCursor(console, row, 1);
        writeText(console, std::string(80, '.'));
    }
    // The background changes from 0 to 1 after the dots are written, so cells drawn later can be
    // told apart by colour too.
    setColours(console, 7, 1);
    return console;
}

// The code a frame puts in a cell, or '.' for a cell it must not touch.
uint8_t frameCode(int left, int top, int right, int bottom, int row, int column) {
    bool onTop = row == top, onBottom = row == bottom;
    bool onLeft = column == left, onRight = column == right;
    bool inColumns = column >= left && column <= right;
    bool inRows = row >= top && row <= bottom;
    // Corners are decided before edges, because a corner cell also satisfies the conditions for a
    // horizontal and a vertical edge.
    if (onTop && onLeft) return boxTopLeft;
    if (onTop && onRight) return boxTopRight;
    if (onBottom && onLeft) return boxBottomLeft;
    if (onBottom && onRight) return boxBottomRight;
    if ((onTop || onBottom) && inColumns) return boxHorizontal;
    if ((onLeft || onRight) && inRows) return boxVertical;
    return '.';
}

TEST(DrawFrame, DrawsExactlyTheOutline) {
    struct Case {
        int left, top, right, bottom;
    };
    // The coordinates are left, top, right, bottom, all inclusive. With columns 10 and 11 no cell
    // lies between the corners, and with rows 3 and 4 no row does, so the edge loops must cope
    // with having nothing to draw.
    const Case cases[] = {
        {1, 1, 80, 25},                    // the whole screen: row 25, column 80 without scrolling
        {28, 11, 51, 16},                  // main menu box
        {5, 7, 58, 22},   {10, 3, 11, 6},  // corners side by side, no horizontal edge
        {10, 3, 20, 4},                    // no vertical edge
    };
    for (const Case& c : cases) {
        Console console = dottedConsole();
        drawFrame(console, c.left, c.top, c.right, c.bottom);
        SCOPED_TRACE(std::to_string(c.left) + "," + std::to_string(c.top) + "," +
                     std::to_string(c.right) + "," + std::to_string(c.bottom));
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                uint8_t expected = frameCode(c.left, c.top, c.right, c.bottom, row, column);
                const Cell& cell = cellAt(console, 1, row, column);
                ASSERT_EQ(cell.code, expected) << "row " << row << ", column " << column;
                // Cells of the frame must carry the current background 1, and cells outside or
                // inside it must still have 0.
                ASSERT_EQ(cell.background, expected == '.' ? 0 : 1)
                    << "row " << row << ", column " << column;
            }
    }
}

TEST(DrawFrame, CursorEndsAfterTheLastVerticalEdge) {
    Console console = dottedConsole();
    drawFrame(console, 28, 11, 51, 16);
    // The vertical edges come last and stop one row above the bottom corners, at row 15. The
    // cursor then stands just right of column 51.
    EXPECT_EQ(console.row, 15);
    EXPECT_EQ(console.column, 52);
}

TEST(RecolourCells, KeepsCharactersAndRecoloursOnlyTheRun) {
    Console console = dottedConsole();
    moveCursor(console, 8, 10);
    writeText(console, "ABC");
    setColours(console, 15, 2);
    // The arguments are column, row and count, the reverse of moveCursor's row and column; columns
    // 10 to 12 of row 8 change here.
    recolourCells(console, 10, 8, 3);
    EXPECT_EQ(cellAt(console, 1, 8, 10), (Cell{'A', 15, 2}));
    EXPECT_EQ(cellAt(console, 1, 8, 11), (Cell{'B', 15, 2}));
    EXPECT_EQ(cellAt(console, 1, 8, 12), (Cell{'C', 15, 2}));
    EXPECT_EQ(cellAt(console, 1, 8, 9), (Cell{'.', 7, 0}));
    EXPECT_EQ(cellAt(console, 1, 8, 13), (Cell{'.', 7, 0}));
}

TEST(RecolourCells, ReachesColumn80WithoutScrolling) {
    Console console = dottedConsole();
    moveCursor(console, 24, 78);
    writeText(console, "xyz");
    setColours(console, 15, 2);
    recolourCells(console, 78, 24, 3);
    EXPECT_EQ(rowText(console, 1, 24, 78, 80), "xyz");
    EXPECT_EQ(cellAt(console, 1, 24, 80), (Cell{'z', 15, 2}));
    // If reaching column 80 had scrolled the page, "xyz" would now be on row 23 instead of the
    // dots.
    EXPECT_EQ(rowText(console, 1, 23, 78, 80), "...");
}

}  // namespace
