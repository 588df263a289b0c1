#include "editor/editing_screen.h"

#include "builder/builder.h"
#include "console/frames.h"
#include "console/keys.h"

namespace {

const char* const buildHint = "Hit F10 to build Grivo SND";

void placeSlotCursor(Console& console, int16_t slot) {
    if (slot <= 15)
        moveCursor(console, slot + 5, 3);
    else
        moveCursor(console, slot - 10, 41);
}

void printLabel(ProgramState& state, int16_t slot, int foreground, int background) {
    setColours(state.console, foreground, background);
    placeSlotCursor(state.console, slot);
    writeText(state.console, state.slots[slot].label);
}

void drawEditingScreen(ProgramState& state) {
    Console& console = state.console;
    setColours(console, 7, 1);
    drawFrame(console, 1, 1, 80, 25);
    drawFrame(console, 2, 5, 79, 21);
    putCode(console, 5, 40, boxTeeDown);
    for (int row = 6; row <= 20; ++row) putCode(console, row, 40, boxVertical);
    putCode(console, 21, 40, boxTeeUp);
    setColours(console, 15, 4);
    moveCursor(console, 1, centreColumn(state.editorTitle));
    writeText(console, state.editorTitle);
    setColours(console, 7, 1);
    moveCursor(console, 3, centreColumn(buildHint));
    writeText(console, buildHint);
    for (int16_t slot = 1; slot <= slotCount; ++slot) printLabel(state, slot, 7, 1);
}

}  // namespace

void runEditingScreen(ProgramState& state, int16_t kind) {
    state.editKind = kind;
    state.editorTitle =
        kind == MenuModify ? " Editing " + state.sourceBankName + " " : " Building a new SND file ";
    state.currentSlot = 1;
    setColours(state.console, 7, 1);
    clearScreen(state.console);
    drawEditingScreen(state);
    for (;;) {
        printLabel(state, state.currentSlot, 15, 2);
        setColours(state.console, 7, 1);
        int16_t step = 0;
        while (step == 0) {
            KeyPair key = waitKeyPair(*state.terminal);
            const int16_t slot = state.currentSlot;
            if (isExtended(key, scanLeft) && slot >= 16) {
                step = -15;
            } else if (isExtended(key, scanRight) && slot <= 15) {
                step = 15;
            } else if (isExtended(key, scanUp) && slot >= 2) {
                step = -1;
            } else if (isExtended(key, scanDown) && slot <= 29) {
                step = 1;
            } else if (key.first == keyEsc) {
                return;
            } else if (key.first == keyEnter) {
                runSlotChoiceMenu(state);
                // The menu saved nothing of the screen: draw it all again.
                drawEditingScreen(state);
                break;
            } else if (isExtended(key, scanF10)) {
                runOutputNamePrompt(state);
                return;
            }
        }
        if (step != 0) {
            printLabel(state, state.currentSlot, 7, 1);
            state.currentSlot = static_cast<int16_t>(state.currentSlot + step);
        }
    }
}
