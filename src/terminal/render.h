#pragma once
// A page as a terminal gets it: the cells that changed between two frames, or plain lines
// of text for the normal screen. No terminal needed.

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

struct CellChange {
    int row = 1;     // 1-25
    int column = 1;  // 1-80
    Cell cell;
};
// The cells of next that differ from shown, row by row.
std::vector<CellChange> changedCells(const Page& shown, const Page& next);

// A page as lines of text for the normal screen: each row up to the last one that is not
// blank, and at least rows 1 to leastRows (those the cursor has passed, empty lines
// written on purpose), trailing blanks trimmed, each line ending in a newline. encode
// turns one code into bytes.
std::string pageText(const Page& page, int leastRows, std::string (*encode)(uint8_t code));
