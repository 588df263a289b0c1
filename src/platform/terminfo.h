#pragma once
// Looks into the terminfo database without starting ncurses' screen handling.

#include <string>

// Whether the database has an entry for the terminal type. A newterm that fails leaks
// inside ncurses; this look-up leaves nothing behind.
bool terminfoHasEntry(const std::string& name);
