#pragma once
#include <cstdint>
#include <string>

#include "state/program_state.h"

void extractBank(ProgramState& state);

// One pass over the slots of state.chosenPath for state.soundSelection (1-30, or 32 for all),
// from the cleared screen to "Press any key to continue"; waits for no key at its end.
// Returns false when a conversion failed: the pass ended at that slot, whose number is then
// in state.chooserStartSlot.
bool extractPass(ProgramState& state);
// Appends the samples at offset to the staging file through one 1,024-byte buffer: length
// bytes, or fewer when the bank ends first; none for a length of 0 or less. Returns the
// number copied. A read or write failure is described in problem ("" when none), for the
// report that ends the program.
int32_t copySamples(ProgramState& state, DosFile& bank, int32_t offset, int32_t length,
                    DosFile& staging, const std::string& stagingName, std::string& problem);
