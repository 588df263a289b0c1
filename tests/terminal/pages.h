#pragma once
// Pages for the tests of what reaches the terminal.

#include <cstdint>

#include "console/console.h"

// A page of blanks in one pair of colours.
inline Page pageOf(uint8_t fg, uint8_t bg) {
    Page page;
    for (auto& row : page)
        for (auto& cell : row) cell = Cell{32, fg, bg};
    return page;
}
