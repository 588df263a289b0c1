/*
 * Maps a DOS foreground and background to curses colour numbers and a pair number. colourModeFor
 * picks the richest mode for which both colours and pairs suffice, taking the pairs needed from
 * pairCountFor, and cellLook has to keep its pair numbers below that count.
 */
#include "terminal/terminal_colours.h"

int cursesColourOf(int dosColour) {
    static constexpr int table[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return table[dosColour & 7];
}

ColourMode colourModeFor(bool hasColours, int colours, int colourPairs) {
    if (!hasColours) return ColourMode::None;
    // A terminal with 256 colours but only 64 pairs ends up as Eight.
    if (colours >= 16 && colourPairs >= pairCountFor(ColourMode::Sixteen))
        return ColourMode::Sixteen;
    if (colours >= 8 && colourPairs >= pairCountFor(ColourMode::Eight)) return ColourMode::Eight;
    return ColourMode::None;
}

int pairCountFor(ColourMode mode) {
    switch (mode) {
        case ColourMode::Sixteen:
            return 128;
        case ColourMode::Eight:
            return 64;
        case ColourMode::None:
            break;
    }
    return 1;
}

CellLook cellLook(uint8_t foreground, uint8_t background, ColourMode mode) {
    CellLook look;
    int fg = foreground & 15, bg = background & 7;
    switch (mode) {
        case ColourMode::Sixteen:
            // Foreground 12 becomes 1 + 8 = 9.
            look.foreground = cursesColourOf(fg) + (fg & 8);
            break;
        case ColourMode::Eight:
            look.foreground = cursesColourOf(fg);
            look.bold = fg >= 8;
            // Bold carries the brightness now; left in, 15 on black would give pair 64, one past
            // the last.
            fg &= 7;
            break;
        case ColourMode::None:
            // Blue and black are the screens' plain backgrounds; every other one marks a bar.
            look.foreground = 7;
            look.background = 0;
            look.bold = fg >= 8;
            look.reverse = bg >= 2;
            return look;
    }
    look.background = cursesColourOf(bg);
    // The XOR makes light grey on black pair 0, the terminal's own default pair.
    look.pair = (fg * 8 + bg) ^ 56;
    return look;
}
