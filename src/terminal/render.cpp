/*
 * Compares two pages cell by cell, or flattens one into text; both walk the rows from the top and
 * keep no state between calls.
 */
#include "terminal/render.h"

std::vector<CellChange> changedCells(const Page& shown, const Page& next) {
    std::vector<CellChange> changes;
    for (int row = 0; row < screenRows; ++row)
        for (int column = 0; column < screenColumns; ++column)
            if (!(shown[row][column] == next[row][column]))
                changes.push_back({row + 1, column + 1, next[row][column]});
    return changes;
}

std::string pageText(const Page& page, int leastRows, std::string (*encode)(uint8_t code)) {
    auto blank = [](const Cell& cell) { return cell.code == 32 || cell.code == 0; };
    // With leastRows 0 this starts at -1, so a blank page gives an empty string.
    int lastRow = (leastRows > screenRows ? screenRows : leastRows) - 1;
    for (int row = 0; row < screenRows; ++row)
        for (const Cell& cell : page[row])
            if (!blank(cell) && row > lastRow) lastRow = row;
    std::string text;
    for (int row = 0; row <= lastRow; ++row) {
        int end = screenColumns;
        while (end > 0 && blank(page[row][end - 1])) --end;
        // A code 0 inside the row still goes to encode; only trailing ones are dropped.
        for (int column = 0; column < end; ++column) text += encode(page[row][column].code);
        text += '\n';
    }
    return text;
}
