#pragma once
// Turning console cells into what a terminal shows: code page 437 glyphs, DOS colours as
// terminal colours, and the cells that changed between two frames. No terminal needed.

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

// The Unicode character of a code page 437 code; code 0 is shown as a blank.
char32_t cp437Glyph(uint8_t code);
// The code whose glyph a typed character is; false when code page 437 has none.
bool cp437CodeOf(char32_t glyph, uint8_t& code);
std::string utf8Of(char32_t glyph);

// Stand-ins where the locale cannot encode a glyph: the line-drawing letter of the
// terminal's alternate character set (0 when none fits), and a plain ASCII character.
char acsLetterOf(uint8_t code);
char asciiFallbackOf(uint8_t code);

// Whether a locale name (LANG, LC_ALL, LC_CTYPE) asks for UTF-8 ("en_US.UTF-8", "C.utf8").
bool localeNameIsUtf8(const std::string& name);

// The letters a terminal's line-drawing set has, from its acsc and smacs strings. None
// without smacs: the set's characters would go out as they are, often above 127.
std::string lineDrawingLetters(const std::string& acsc, const std::string& smacs);

// How a code goes out where the locale is not UTF-8: a letter of the line-drawing set, or
// (letter 0) one ASCII character. Never a byte above 127 outside line-drawing mode.
struct NarrowGlyph {
    char letter = 0;
    char ascii = ' ';
    bool operator==(const NarrowGlyph&) const = default;
};
NarrowGlyph narrowGlyphOf(uint8_t code, const std::string& letters);

// DOS colour order (black, blue, green, cyan, red, ...) to curses/ANSI order (black, red,
// green, yellow, blue, ...), for 0-7. The swap is its own inverse.
int cursesColourOf(int dosColour);
int dosColourOf(int cursesColour);

enum class ColourMode { None, Eight, Sixteen };

// Picks the mode from what the terminal reports.
ColourMode colourModeFor(bool hasColours, int colours, int colourPairs);
// Colour pairs the mode needs (pair 0 included).
int pairCountFor(ColourMode mode);

struct CellLook {
    int pair = 0;        // 0 is light grey on black, the start-up colours
    int foreground = 7;  // curses colour numbers
    int background = 0;
    bool bold = false;
    bool reverse = false;  // without colours, stands in for a coloured bar
};
CellLook cellLook(uint8_t foreground, uint8_t background, ColourMode mode);

struct CellChange {
    int row = 1;     // 1-25
    int column = 1;  // 1-80
    Cell cell;
};
// The cells of next that differ from shown, row by row.
std::vector<CellChange> changedCells(const Page& shown, const Page& next);

// What an ANSI terminal (ECMA-48 cursor moves and SGR colours) is taken to show: its
// colours and attributes, and where its cursor is (row 0: not known).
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

// The notice for a terminal too small for the screen, broken into lines that fit the width.
std::vector<std::string> sizeNotice(int columns, int rows);

// A terminfo string without its padding marks ("$<50>"), for writing it out directly.
std::string withoutPadding(const std::string& capability);

// A page as lines of text for the normal screen: each row up to the last one that is not
// blank, and at least rows 1 to leastRows (those the cursor has passed, empty lines
// written on purpose), trailing blanks trimmed, each line ending in a newline. encode
// turns one code into bytes.
std::string pageText(const Page& page, int leastRows, std::string (*encode)(uint8_t code));
