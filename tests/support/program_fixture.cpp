/*
 * Sets up a program state on a temporary drive and reads results back from whichever page is
 * shown.
 */
#include "support/program_fixture.h"

ProgramFixture::ProgramFixture() {
    state.terminal = &terminal;
    mapDrive(state.dos, 'C', root.path);
    selectDrive(state.dos, 'C');
    // Read only after the drive is mapped and selected, since the path depends on both.
    state.startDirectory = currentPath(state.dos);
    state.wavDirectory = state.startDirectory;
    fillSoundNames(state.slots);
    fillChoiceCaptions(state.choiceCaptions);
    resetSlotChoices(state.slots);
    setTextMode(state.console, 1, 1);
    setColours(state.console, 7, 1);
}

std::string ProgramFixture::row(int r, int first, int last) const {
    return rowText(state.console, state.console.shownPage, r, first, last);
}

const Cell& ProgramFixture::cell(int r, int column) const {
    return cellAt(state.console, state.console.shownPage, r, column);
}
