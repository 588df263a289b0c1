/*
 * Draws box frames and recolours cells with the console's own write functions, so everything lands
 * on the written page in the current colours and leaves the cursor moved.
 */
#include "console/frames.h"

#include <string>

void putCode(Console& console, int row, int column, uint8_t code) {
    writeTextAt(console, row, column, std::string(1, static_cast<char>(code)));
}

void drawFrame(Console& console, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    // A frame from column 1 to 80 has 78 inner cells; a frame too narrow for any gets 0, since a
    // negative length can't size the string.
    const int inner = right - left - 1 > 0 ? right - left - 1 : 0;
    const std::string edge(inner, static_cast<char>(boxHorizontal));
    moveCursor(console, top, left);
    writeText(console, std::string(1, static_cast<char>(boxTopLeft)) + edge +
                           static_cast<char>(boxTopRight));
    moveCursor(console, bottom, left);
    writeText(console, std::string(1, static_cast<char>(boxBottomLeft)) + edge +
                           static_cast<char>(boxBottomRight));
    for (int row = top + 1; row <= bottom - 1; ++row) {
        putCode(console, row, left, boxVertical);
        putCode(console, row, right, boxVertical);
    }
}

// Writing each cell's own character back gives it the current colours, so these must be set before
// the call.
void recolourCells(Console& console, int16_t startColumn, int16_t row, int16_t count) {
    for (int column = startColumn; column < startColumn + count; ++column)
        putCode(console, row, column, charAt(console, row, column));
}
