#pragma once
// One typed line, echoed at the cursor.

#include <string>

#include "console/console.h"
#include "console/terminal.h"

// Reads keys until Enter and returns the typed text. Characters are echoed at the cursor in
// the current colours and Backspace takes the last one back; the text stops short of the
// row's end, so it never wraps. The cursor is shown at the insertion point while the line is
// typed. Enter moves the cursor to column 1 of the next row.
std::string readLine(Console& console, Terminal& terminal);
