#pragma once
// Page updates written straight to an ANSI-like terminal (ECMA-48 cursor moves and SGR
// colours), as the presenter sends them where curses is not needed for them.

#include <cstdint>
#include <string>

#include "console/console.h"
#include "terminal/terminal_colours.h"

// What the terminal is taken to show: its colours and attributes, and where its cursor is
// (row 0: not known).
struct AnsiPen {
    bool known = false;   // false: nothing is assumed, the first cell sets everything
    int foreground = -1;  // curses colour numbers; -1 the terminal's default
    int background = -1;
    bool bold = false;
    bool reverse = false;
    int row = 0;  // 1-based terminal position, 0 when not known
    int column = 0;
};
// The bytes that turn shown into next on such a terminal, the page placed at top and left
// (0-based). Each change of look is one SGR that sets what differs, both colours at once;
// nothing is reset at the end, so pen carries on into the next update. encode turns one
// code into bytes.
std::string ansiUpdate(const Page& shown, const Page& next, ColourMode mode, int top, int left,
                       std::string (*encode)(uint8_t code), AnsiPen& pen);
