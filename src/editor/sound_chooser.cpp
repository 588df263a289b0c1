/*
 * Lists a bank's 30 sounds in two columns and returns the user's pick, leaving the extraction
 * itself to the caller. Names come from state.slots, while Space reads the samples from the bank
 * at bankPath. The outer loop paints the highlight and the inner one waits for a key that moves it
 * or ends the choice.
 */
#include "editor/sound_chooser.h"

#include <array>

#include "console/frames.h"
#include "console/keys.h"
#include "editor/slot_columns.h"
#include "editor/slot_sounds.h"
#include "util/hearing.h"
#include "util/helpers.h"

namespace {

void printEntry(Console& console, const std::array<std::string, slotCount + 1>& entries,
                int16_t entry, Colours colours) {
    moveToSlotPlace(console, entry, 25);
    writeInColours(console, entries[entry], colours);
}

// Space plays the highlighted sound of the bank, as the extraction would read it.
KeyPair waitEntryKey(ProgramState& state, const std::string& bankPath, int16_t selection) {
    for (;;) {
        const KeyPair key = waitKeyHearing(*state.terminal);
        if (!isSpaceKey(key)) return key;
        hearSound(*state.terminal, {state.dos, state.shell, state.playing},
                  extractedSound(state, bankPath, selection));
    }
}

}  // namespace

// firstHighlight may lie outside the list: extractBank passes 0 after a pass that failed with no
// slot to blame, and the list then opens on 1.
int16_t chooseSound(ProgramState& state, const std::string& bankPath, int16_t firstHighlight) {
    Console& console = state.console;

    // One element more than there are slots, so the index is the slot number and element 0 stays
    // unused.
    std::array<std::string, slotCount + 1> entries;
    for (int16_t i = 1; i <= slotCount; ++i) {
        std::string entry = std::to_string(i) + " " + state.slots[i].soundName;
        // Equal widths give an even highlight and fit the frame: columns 25 to 39 on the left, the
        // divider at 40, then 41 to 55 before the edge at 56.
        entry.resize(15, ' ');
        entries[i] = entry;
    }

    setColours(console, screenColours);
    clearScreen(console);
    drawFrame(console, 1, 1, 80, 25);
    drawFrame(console, 24, 5, 56, 21);
    for (int16_t i = 1; i <= slotCount; ++i) printEntry(console, entries, i, screenColours);
    drawColumnDivider(console);

    setColours(console, titleColours);
    writeCentred(console, 1, " Choose sound to extract from " + fileNamePart(bankPath) + " ");
    setColours(console, screenColours);
    writeCentred(console, 3, "Hit F10 to extract all sounds");

    // Out-of-range highlights would index past the list.
    int16_t selection = firstHighlight < 1           ? 1
                        : firstHighlight > slotCount ? slotCount
                                                     : firstHighlight;
    for (;;) {
        printEntry(console, entries, selection, listHighlightColours);

        for (;;) {
            KeyPair key = waitEntryKey(state, bankPath, selection);
            const int16_t step = slotStep(key, selection);
            if (step != 0) {
                // Must come before selection changes, or the old entry would stay highlighted.
                printEntry(console, entries, selection, screenColours);
                selection = static_cast<int16_t>(selection + step);
                break;
            }
            // Both special answers, 31 and 32, lie above the last slot, so they cannot be taken
            // for a pick.
            if (key.first == keyEsc) return answerNone;
            if (key.first == keyEnter) return selection;
            if (isExtended(key, scanF10)) return answerAll;
        }
    }
}
