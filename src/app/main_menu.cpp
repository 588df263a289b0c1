/*
 * Shows the main menu and sends the choice to the screen that does the work, again and again until
 * Esc. mainMenu leaves its result in state.menuSelection, which runMainLoop reads and which also
 * places the highlight when the menu comes back. Building and modifying share the editing screen,
 * but modifying first needs a bank chosen and loaded. Leaving the loop goes through
 * saveSettingsAndExit, which writes the WAV directory to QUAVERLY.DAT.
 */
#include "app/main_menu.h"

#include <array>

#include "activate/activate.h"
#include "builder/builder.h"
#include "chooser/chooser.h"
#include "console/frames.h"
#include "console/keys.h"
#include "editor/editing_screen.h"
#include "extract/extract.h"
#include "util/helpers.h"

namespace {

// Index 0 is a filler so that items count from 1. The other texts are 22 characters wide, which
// fills the frame's inside, columns 29 to 50, with the highlight.
const std::array<const char*, 5> menuItems = {"", "    Build new SND     ",
                                              "  Modify existing SND ", "   Activate SND Mod   ",
                                              "   Sound Extractor    "};
const std::string menuTitle = " Grivo Quaverly v1.3 ";

void writeItem(Console& console, int16_t item, Colours colours) {
    // Item 1 lands on row 12 and item 4 on row 15, inside the frame from row 11 to 16.
    moveCursor(console, 11 + item, 29);
    writeInColours(console, menuItems[item], colours);
}

}  // namespace

void mainMenu(ProgramState& state, int16_t& selection) {
    Console& console = state.console;
    // A selection outside the four items, whatever was left there, starts at the first.
    if (selection < 1 || selection > 4) selection = 1;
    drawFrame(console, 1, 1, 80, 25);
    setColours(console, titleColours);
    moveCursor(console, 10, centreColumn(menuTitle));
    writeLine(console, menuTitle);
    setColours(console, screenColours);
    drawFrame(console, 28, 11, 51, 16);
    for (int16_t item = 1; item <= 4; ++item) writeItem(console, item, screenColours);
    writeItem(console, selection, highlightColours);

    for (;;) {
        KeyPair key = waitKeyPair(*state.terminal);
        int16_t next = selection;
        if (isExtended(key, scanUp) && selection > 1)
            next = static_cast<int16_t>(selection - 1);
        else if (isExtended(key, scanDown) && selection < 4)
            next = static_cast<int16_t>(selection + 1);
        else if (key.first == keyEnter)
            return;
        else if (key.first == keyEsc) {
            selection = MenuExit;
            return;
        }
        // Up on item 1 and Down on item 4 change nothing, as the menu does not wrap, and other
        // keys end here too.
        if (next == selection) continue;
        writeItem(console, selection, screenColours);
        selection = next;
        writeItem(console, selection, highlightColours);
    }
}

void runMainLoop(ProgramState& state) {
    for (;;) {
        clearScreen(state.console);
        mainMenu(state, state.menuSelection);
        switch (state.menuSelection) {
            case MenuExit:
                saveSettingsAndExit(state);
                return;
            case MenuExtract:
                extractBank(state);
                continue;
            case MenuActivate:
                activateMod(state);
                continue;
            default:
                break;
        }
        // Choices from an earlier edit are cleared before either way into the editing screen.
        resetSlotChoices(state.slots);
        if (state.menuSelection == MenuBuildNew) {
            runEditingScreen(state, MenuBuildNew);
            continue;
        }
        const std::optional<std::string> chosen = chooseFileFromStart(state, BankToModify);
        // Without a chosen file the menu simply comes back.
        if (!chosen) continue;
        loadSourceBank(state, *chosen);
        runEditingScreen(state, MenuModify);
    }
}

// On success this returns, and the caller then ends the program.
void saveSettingsAndExit(ProgramState& state) {
    if (!state.settingsUnreadCause.empty())
        failFile(*state.terminal, "Cannot read", "QUAVERLY.DAT", state.settingsUnreadCause);
    DosFile file;
    // Written aside and renamed over, so a failure never leaves a half-written setting.
    int code = createReplacement(state.dos, "QUAVERLY.DAT", file);
    if (code != dosOk) failFile(*state.terminal, "Cannot create", "QUAVERLY.DAT", code);
    // An empty directory still writes the line end, two bytes.
    const std::string line = state.wavDirectory + "\r\n";
    code = writeAt(file, 0, line.data(), static_cast<int32_t>(line.size()));
    if (code != dosOk) {
        // The replacement is dropped before the report, and QUAVERLY.DAT has not been renamed over
        // at this point.
        discardReplacement(file);
        failFile(*state.terminal, "Cannot write", "QUAVERLY.DAT", code);
    }
    code = commitReplacement(file);
    if (code != dosOk) failFile(*state.terminal, "Cannot create", "QUAVERLY.DAT", code);
}
