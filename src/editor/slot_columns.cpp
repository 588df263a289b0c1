/*
 * Places the 30 slots in two columns and works out arrow key moves between them.
 */
#include "editor/slot_columns.h"

#include "console/frames.h"

void moveToSlotPlace(Console& console, int16_t slot, int leftColumn) {
    // Slots 3 and 18 both land on row 8: 3 + 5 and 18 - 10.
    if (slot <= 15)
        moveCursor(console, slot + 5, leftColumn);
    else
        moveCursor(console, slot - 10, 41);
}

void drawColumnDivider(Console& console) {
    putCode(console, 5, 40, boxTeeDown);
    for (int row = 6; row <= 20; ++row) putCode(console, row, 40, boxVertical);
    putCode(console, 21, 40, boxTeeUp);
}

int16_t slotStep(const KeyPair& key, int16_t slot) {
    if (isExtended(key, scanLeft) && slot >= 16) return -15;
    if (isExtended(key, scanRight) && slot <= 15) return 15;
    // Up and Down follow the numbers, so Up from 16, at the top right, goes to 15, at the bottom
    // left.
    if (isExtended(key, scanUp) && slot >= 2) return -1;
    if (isExtended(key, scanDown) && slot <= 29) return 1;
    return 0;
}
