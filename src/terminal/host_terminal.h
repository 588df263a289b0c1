#pragma once
// The real terminal: ncurses presenter, our key decoder, signals. Only the entry point uses it.

#include <memory>

#include "console/console.h"
#include "console/terminal.h"

// Sets up signal handling and the keyboard; the full-screen display starts when the console
// first shows a page other than 0. Page 0 text (start-up messages) goes to the normal screen.
std::unique_ptr<Terminal> openHostTerminal(Console& console);
