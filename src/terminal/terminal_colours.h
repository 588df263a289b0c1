#pragma once
// DOS colours as the terminal's: the colour mode a terminal allows and the look of a cell.

#include <cstdint>

// DOS colour order (black, blue, green, cyan, red, ...) to curses/ANSI order (black, red,
// green, yellow, blue, ...), for 0-7. The swap is its own inverse.
int cursesColourOf(int dosColour);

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
