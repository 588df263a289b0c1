/*
 * Records the bank's path and file name, then loads its slots.
 */
#include "builder/builder.h"
#include "util/helpers.h"

void loadSourceBank(ProgramState& state, const std::string& path) {
    state.sourceBankPath = path;
    state.sourceBankName = fileNamePart(path);
    loadSlotsFromBank(state.dos, *state.terminal, state.slots, path);
}
