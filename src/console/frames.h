#pragma once
#include <cstdint>

#include "console/console.h"

constexpr uint8_t boxTopLeft = 218, boxTopRight = 191, boxBottomLeft = 192, boxBottomRight = 217;
constexpr uint8_t boxHorizontal = 196, boxVertical = 179;
constexpr uint8_t boxTeeDown = 194, boxTeeUp = 193;
constexpr uint8_t shadeLight = 176, blockFull = 219;

void drawFrame(Console& console, int16_t left, int16_t top, int16_t right, int16_t bottom);
void recolourCells(Console& console, int16_t startColumn, int16_t row, int16_t count);
// Writes one character code at a place without the fit rule (frames, dividers, scroll bars).
void putCode(Console& console, int row, int column, uint8_t code);
