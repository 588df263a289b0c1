#pragma once
// The two columns of 15 slots that the editing screen and the sound chooser share: slot s
// and slot s + 15 on one row, a divider in column 40 between them.

#include <cstdint>

#include "console/console.h"
#include "console/keys.h"

// Cursor to a slot's place: rows 6 to 20, the left column at leftColumn, the right one at 41.
void moveToSlotPlace(Console& console, int16_t slot, int leftColumn);
// Column 40 from the inner frame's top edge (row 5) to its bottom edge (row 21).
void drawColumnDivider(Console& console);
// The move an arrow key makes from slot: 15 across the columns, 1 along the list 1 to 30.
// 0 for other keys and at the edges, since nothing wraps.
int16_t slotStep(const KeyPair& key, int16_t slot);
