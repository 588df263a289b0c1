#pragma once
// Looks into the terminfo database without starting ncurses' screen handling.

#include <string>

// Whether the database has an entry for the terminal type. A newterm that fails leaks
// inside ncurses; this look-up leaves nothing behind.
bool terminfoHasEntry(const std::string& name);
// Whether the entry's file is where the usual database keeps it: a look, not a read, so
// that a found type is read once, by newterm. False says only "look the long way".
bool terminfoFileFound(const std::string& name);
// Whether the terminal set up by ncurses takes the ECMA-48 forms the ANSI update writes:
// CUP and CUF, SGR for bold, reverse and the colours (bright ones with sixteen), and a
// last column that does not scroll when it is written.
bool ansiLikeTerminal(bool colours, bool sixteen);
// A terminfo string without its padding marks ("$<50>"), for writing it out directly.
std::string withoutPadding(const std::string& capability);
