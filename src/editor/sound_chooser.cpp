#include "editor/sound_chooser.h"

#include <array>

#include "console/frames.h"
#include "console/keys.h"
#include "util/helpers.h"

namespace {

constexpr int16_t answerNone = 31;
constexpr int16_t answerAll = 32;

void moveToEntry(Console& console, int16_t entry) {
    if (entry <= 15)
        moveCursor(console, entry + 5, 25);
    else
        moveCursor(console, entry - 10, 41);
}

void printEntry(Console& console, const std::array<std::string, slotCount + 1>& entries,
                int16_t entry) {
    moveToEntry(console, entry);
    writeText(console, entries[entry]);
}

}  // namespace

int16_t chooseSound(ProgramState& state, const std::string& bankPath, int16_t firstHighlight) {
    Console& console = state.console;

    std::array<std::string, slotCount + 1> entries;
    for (int16_t i = 1; i <= slotCount; ++i) {
        std::string entry = std::to_string(i) + " " + state.slots[i].soundName;
        entry.resize(15, ' ');
        entries[i] = entry;
    }

    setColours(console, 7, 1);
    clearScreen(console);
    drawFrame(console, 1, 1, 80, 25);
    drawFrame(console, 24, 5, 56, 21);
    for (int16_t i = 1; i <= slotCount; ++i) printEntry(console, entries, i);
    putCode(console, 5, 40, boxTeeDown);
    for (int row = 6; row <= 20; ++row) putCode(console, row, 40, boxVertical);
    putCode(console, 21, 40, boxTeeUp);

    const std::string title = " Choose sound to extract from " + fileNamePart(bankPath) + " ";
    setColours(console, 15, 4);
    moveCursor(console, 1, centreColumn(title));
    writeText(console, title);
    setColours(console, 7, 1);
    const std::string hint = "Hit F10 to extract all sounds";
    moveCursor(console, 3, centreColumn(hint));
    writeText(console, hint);

    // Out-of-range highlights would index past the list.
    int16_t selection = firstHighlight < 1           ? 1
                        : firstHighlight > slotCount ? slotCount
                                                     : firstHighlight;
    for (;;) {
        setColours(console, 15, 2);
        printEntry(console, entries, selection);
        setColours(console, 7, 1);

        int16_t step = 0;
        while (step == 0) {
            KeyPair key = waitKeyPair(*state.terminal);
            if (isExtended(key, scanLeft) && selection >= 16)
                step = -15;
            else if (isExtended(key, scanRight) && selection <= 15)
                step = 15;
            else if (isExtended(key, scanUp) && selection >= 2)
                step = -1;
            else if (isExtended(key, scanDown) && selection <= 29)
                step = 1;
            else if (key.first == keyEsc)
                return answerNone;
            else if (key.first == keyEnter)
                return selection;
            else if (isExtended(key, scanF10))
                return answerAll;
        }

        printEntry(console, entries, selection);
        selection = static_cast<int16_t>(selection + step);
    }
}
