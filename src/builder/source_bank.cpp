/*
 * Puts a bank's path, its file name and its slots into the program state, from which
 * buildRequestOf takes the source of a Modify.
 */
#include "builder/builder.h"
#include "util/helpers.h"

void loadSourceBank(ProgramState& state, const std::string& path) {
    state.sourceBankPath = path;
    state.sourceBankName = fileNamePart(path);
    loadSlotsFromBank(state.dos, *state.terminal, state.slots, path);
}

void loadOpenSourceBank(ProgramState& state, const std::string& path, DosFile& bank) {
    state.sourceBankPath = path;
    state.sourceBankName = fileNamePart(path);
    loadSlotsFromOpenBank(bank, *state.terminal, state.slots, path);
}
