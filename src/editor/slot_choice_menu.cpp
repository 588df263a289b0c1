/*
 * Shows the four choices for one slot and stores the one taken with Enter. runSlotChoiceMenu keeps
 * the highlighted item and the offered source slot in local variables, so Esc leaves the slot as
 * it was. applyChoice then writes to the slot table and rebuilds the label of each slot it
 * changes. The helpers keep one rule between them: a sharing slot points straight at a slot with a
 * sound of its own, never at another sharer.
 */
#include <string>

#include "chooser/chooser.h"
#include "console/frames.h"
#include "console/keys.h"
#include "editor/editing_screen.h"
#include "editor/slot_sounds.h"
#include "util/hearing.h"
#include "util/helpers.h"

namespace {

void buildSourceCaption(ProgramState& state, int16_t pendingSource) {
    std::string caption = " Use sound number" + numberText(pendingSource);
    // The fixed width wipes out the rest of a longer caption. From column 29 it fills up to column
    // 49, just inside the frame's edge at 50.
    caption.resize(21, ' ');
    state.choiceCaptions[3] = caption;
}

void printCaption(ProgramState& state, int16_t item, Colours colours) {
    // Items 1 to 4 fall on rows 11 to 14, between the frame's edges at 10 and 15.
    moveCursor(state.console, 10 + item, 29);
    writeInColours(state.console, state.choiceCaptions[item], colours);
}

// Sharers of the slot follow it, so no slot ever shares a disabled or sharing slot.
void disableSlot(SlotTable& slots, int16_t slot) {
    // If slots 5 and 9 share slot 2, disabling 2 disables both of them as well.
    for (int16_t k = 1; k <= slotCount; ++k) {
        if (slots[k].choice == UseSoundNumber && slots[k].sourceSlot == slot) {
            slots[k].choice = Disabled;
            buildSlotLabel(slots, k);
        }
    }
    slots[slot].choice = Disabled;
    buildSlotLabel(slots, slot);
}

// Sharers of the slot move on to its new source. If 5 shares 2 and 2 now takes 7, then 5 is
// pointed at 7, which avoids the chain 5 to 2 to 7. The source must have a sound of its own.
void shareSlot(SlotTable& slots, int16_t slot, int16_t source) {
    for (int16_t k = 1; k <= slotCount; ++k) {
        if (slots[k].choice == UseSoundNumber && slots[k].sourceSlot == slot) {
            slots[k].sourceSlot = source;
            buildSlotLabel(slots, k);
        }
    }
    slots[slot].choice = UseSoundNumber;
    slots[slot].sourceSlot = source;
    buildSlotLabel(slots, slot);
}

void importWav(ProgramState& state, int16_t slot) {
    changeDirectory(state.dos, *state.terminal, state.wavDirectory);
    const std::optional<std::string> chosen =
        chooseFile(chooserContextOf(state), {WavForSlot, "WAV", state.slots[slot].soundName});
    // The next WAV choice starts where this one was left, chosen or not.
    state.wavDirectory = currentPath(state.dos);
    // Goes back whether or not a file was chosen.
    changeDirectory(state.dos, *state.terminal, state.startDirectory);
    // Without a chosen file the slot keeps its former choice. Slots that share this one keep
    // pointing at it, and so get the WAV too.
    if (chosen) {
        state.slots[slot].choice = ImportWav;
        state.slots[slot].wavPath = *chosen;
        buildSlotLabel(state.slots, slot);
    }
    // The chooser has used the screen; the editing screen is drawn anew by the caller.
    setColours(state.console, screenColours);
    clearScreen(state.console);
}

// Space plays what the highlighted caption would give; "Import WAV file" has nothing yet.
KeyPair waitCaptionKey(ProgramState& state, int16_t kind, int16_t slot, int16_t item,
                       int16_t pendingSource) {
    for (;;) {
        const KeyPair key = waitKeyHearing(*state.terminal);
        if (!isSpaceKey(key)) return key;
        if (item != ImportWav)
            hearSound(*state.terminal, {state.dos, state.shell, state.playing},
                      captionSound(state, kind, slot, item, pendingSource));
    }
}

void drawMenuFrame(Console& console, const std::string& soundName) {
    setColours(console, screenColours);
    for (int row = 10; row <= 15; ++row) writeTextAt(console, row, 28, std::string(22, ' '));
    drawFrame(console, 28, 10, 50, 15);
    setColours(console, menuTitleColours);
    // Centred on column 39, the middle of the frame from 28 to 50. A name of eight letters with
    // its two blanks takes columns 35 to 44.
    writeTextAt(console, 10, 39 - static_cast<int>(soundName.size()) / 2, " " + soundName + " ");
    setColours(console, screenColours);
}

// How many other slots the slot could share, and the lowest of them.
int16_t countSources(const SlotTable& slots, int16_t slot, int16_t& lowestSource) {
    int16_t count = 0;
    lowestSource = 0;
    // Counting down makes the last match the lowest slot; with no match lowestSource stays 0.
    for (int16_t k = slotCount; k >= 1; --k) {
        if (k != slot && storesOwnSound(slots[k])) {
            ++count;
            lowestSource = k;
        }
    }
    return count;
}

// The next slot that could be shared, one way round the 30 (at least one exists).
int16_t stepSource(const SlotTable& slots, int16_t slot, int16_t source, int16_t step) {
    // If only slots 2 and 30 have sounds of their own, a step right from 30 reaches 31, wraps to
    // 1, passes over it and stops at 2. With a single source the search comes back to it. With
    // none it would not end, so the menu keeps item 3 out of reach then.
    do {
        source = static_cast<int16_t>(source + step);
        if (source == 31) source = 1;
        if (source == 0) source = 30;
    } while (source == slot || !storesOwnSound(slots[source]));
    return source;
}

// Enter on a caption: the slot takes that choice.
void applyChoice(ProgramState& state, int16_t slot, int16_t menuItem, int16_t pendingSource) {
    SlotTable& slots = state.slots;
    switch (menuItem) {
        case UseOriginal:
            // Sharers are left alone: they now get this slot's original sound.
            slots[slot].choice = UseOriginal;
            buildSlotLabel(slots, slot);
            break;
        case Disabled:
            disableSlot(slots, slot);
            break;
        case UseSoundNumber:
            shareSlot(slots, slot, pendingSource);
            break;
        default:
            importWav(state, slot);
            break;
    }
}

}  // namespace

void runSlotChoiceMenu(ProgramState& state, int16_t kind, int16_t slot) {
    SlotTable& slots = state.slots;

    drawMenuFrame(state.console, slots[slot].soundName);
    int16_t pendingSource = 0;
    const int16_t eligibleSourceCount = countSources(slots, slot, pendingSource);
    // A slot that already shares opens on its present source instead of the lowest one, so Enter
    // at once changes nothing.
    if (slots[slot].choice == UseSoundNumber) pendingSource = slots[slot].sourceSlot;
    buildSourceCaption(state, pendingSource);
    for (int16_t item = 1; item <= 4; ++item)
        if (item != 3 || eligibleSourceCount != 0) printCaption(state, item, screenColours);
    // The values of choice serve as item numbers too, so the menu opens on the slot's present
    // choice.
    int16_t menuItem = slots[slot].choice;

    for (;;) {
        printCaption(state, menuItem, highlightColours);
        for (bool acted = false; !acted;) {
            KeyPair key = waitCaptionKey(state, kind, slot, menuItem, pendingSource);
            int16_t sourceStep = 0;
            int16_t itemStep = 0;
            if (isExtended(key, scanLeft) && menuItem == 3) {
                sourceStep = -1;
            } else if (isExtended(key, scanRight) && menuItem == 3) {
                // The conditions on menuItem keep it from 1 to 4: Up works from 2 on, Down as far
                // as 3, and nothing wraps.
                sourceStep = 1;
            } else if (isExtended(key, scanUp) && menuItem >= 2) {
                itemStep = -1;
            } else if (isExtended(key, scanDown) && menuItem <= 3) {
                itemStep = 1;
            } else if (key.first == keyEsc) {
                return;
            } else if (key.first == keyEnter) {
                applyChoice(state, slot, menuItem, pendingSource);
                return;
            } else {
                // Other keys wait again without a repaint.
                continue;
            }
            acted = true;
            if (sourceStep != 0) {
                pendingSource = stepSource(slots, slot, pendingSource, sourceStep);
                // Only the text changes here; the outer loop prints it highlighted.
                buildSourceCaption(state, pendingSource);
            } else {
                printCaption(state, menuItem, screenColours);
                menuItem = static_cast<int16_t>(menuItem + itemStep);
                // Without a source, item 3 is not shown and is stepped over: Down from 2 gives 4,
                // Up from 4 gives 2. The second step stays in range because 3 is not at an end.
                if (menuItem == 3 && eligibleSourceCount == 0)
                    menuItem = static_cast<int16_t>(menuItem + itemStep);
            }
        }
    }
}
