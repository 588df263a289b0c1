/*
 * Runs the screen on which the sound of each slot is chosen before a bank is built. The outer loop
 * of runEditingScreen paints the highlight, and the inner one waits until a key changes the slot
 * or the screen. Enter hands over to the slot's menu and F10 to the output prompt. The choices
 * live in state.slots, so drawing the labels again is enough to show what the menu changed.
 */
#include "editor/editing_screen.h"

#include "builder/builder.h"
#include "console/frames.h"
#include "console/keys.h"
#include "editor/slot_columns.h"
#include "editor/slot_sounds.h"
#include "util/hearing.h"

namespace {

const char* const buildHint = "Hit F10 to build Grivo SND";

// Slots 1 and 16 stand on the same row, at columns 3 and 41.
void printLabel(ProgramState& state, int16_t slot, Colours colours) {
    moveToSlotPlace(state.console, slot, 3);
    writeInColours(state.console, state.slots[slot].label, colours);
}

void drawEditingScreen(ProgramState& state, const std::string& title) {
    Console& console = state.console;
    setColours(console, screenColours);
    drawFrame(console, 1, 1, 80, 25);
    drawFrame(console, 2, 5, 79, 21);
    drawColumnDivider(console);
    setColours(console, titleColours);
    writeCentred(console, 1, title);
    setColours(console, screenColours);
    writeCentred(console, 3, buildHint);
    for (int16_t slot = 1; slot <= slotCount; ++slot) printLabel(state, slot, screenColours);
}

// Space plays the highlighted slot's sound and is taken here.
KeyPair waitSlotKey(ProgramState& state, int16_t kind, int16_t slot) {
    for (;;) {
        const KeyPair key = waitKeyHearing(*state.terminal);
        if (!isSpaceKey(key)) return key;
        // The sound is worked out at each press, so it follows the slot's present choice.
        hearSound(*state.terminal, {state.dos, state.shell, state.playing},
                  slotSound(state, kind, slot));
    }
}

}  // namespace

void runEditingScreen(ProgramState& state, int16_t kind) {
    const std::string title =
        kind == MenuModify ? " Editing " + state.sourceBankName + " " : " Building a new SND file ";
    int16_t currentSlot = 1;
    setColours(state.console, screenColours);
    clearScreen(state.console);
    drawEditingScreen(state, title);
    for (;;) {
        // Needed on each round, since a move or a redraw leaves the current slot in plain colours.
        printLabel(state, currentSlot, listHighlightColours);
        for (;;) {
            KeyPair key = waitSlotKey(state, kind, currentSlot);
            const int16_t step = slotStep(key, currentSlot);
            if (step != 0) {
                // The old label goes plain before currentSlot changes. Right from slot 3 is a step
                // of 15 and leads to 18.
                printLabel(state, currentSlot, screenColours);
                currentSlot = static_cast<int16_t>(currentSlot + step);
                break;
            }
            // The choices made so far stay in state.slots.
            if (key.first == keyEsc) return;
            if (key.first == keyEnter) {
                runSlotChoiceMenu(state, kind, currentSlot);
                // The menu saved nothing of the screen: draw it all again.
                drawEditingScreen(state, title);
                break;
            }
            if (isExtended(key, scanF10)) {
                if (runOutputNamePrompt(state, kind)) return;
                // Not built: the choices stand, so the wrong slot can be mended.
                setColours(state.console, screenColours);
                clearScreen(state.console);
                drawEditingScreen(state, title);
                break;
            }
        }
    }
}
