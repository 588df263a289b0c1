#include "editor/editing_screen.h"

#include "builder/builder.h"
#include "console/frames.h"
#include "console/keys.h"
#include "editor/slot_columns.h"
#include "editor/slot_sounds.h"
#include "util/hearing.h"

namespace {

const char* const buildHint = "Hit F10 to build Grivo SND";

void printLabel(ProgramState& state, int16_t slot, int foreground, int background) {
    moveToSlotPlace(state.console, slot, 3);
    writeInColours(state.console, state.slots[slot].label, foreground, background);
}

void drawEditingScreen(ProgramState& state) {
    Console& console = state.console;
    setColours(console, 7, 1);
    drawFrame(console, 1, 1, 80, 25);
    drawFrame(console, 2, 5, 79, 21);
    drawColumnDivider(console);
    setColours(console, 15, 4);
    writeCentred(console, 1, state.editorTitle);
    setColours(console, 7, 1);
    writeCentred(console, 3, buildHint);
    for (int16_t slot = 1; slot <= slotCount; ++slot) printLabel(state, slot, 7, 1);
}

// Space plays the highlighted slot's sound and is taken here.
KeyPair waitSlotKey(ProgramState& state) {
    for (;;) {
        const KeyPair key = waitKeyHearing(*state.terminal);
        if (!isSpaceKey(key)) return key;
        hearSound(*state.terminal, {state.dos, state.shell, state.playing},
                  slotSound(state, state.currentSlot));
    }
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
        for (;;) {
            KeyPair key = waitSlotKey(state);
            const int16_t step = slotStep(key, state.currentSlot);
            if (step != 0) {
                printLabel(state, state.currentSlot, 7, 1);
                state.currentSlot = static_cast<int16_t>(state.currentSlot + step);
                break;
            }
            if (key.first == keyEsc) return;
            if (key.first == keyEnter) {
                runSlotChoiceMenu(state);
                // The menu saved nothing of the screen: draw it all again.
                drawEditingScreen(state);
                break;
            }
            if (isExtended(key, scanF10)) {
                if (runOutputNamePrompt(state)) return;
                // Not built: the choices stand, so the wrong slot can be mended.
                setColours(state.console, 7, 1);
                clearScreen(state.console);
                drawEditingScreen(state);
                break;
            }
        }
    }
}
