#pragma once
// What Space plays on the editor's screens: a slot's sound as the bank being built would hold
// it, read from the banks as the build and the extraction read them.

#include <cstdint>
#include <string>

#include "state/program_state.h"

// The slot's sound under its choice in an edit of the kind; Nothing for a disabled slot.
SoundToPlay slotSound(ProgramState& state, int16_t kind, int16_t slot);
// What the slot choice menu's caption would give the slot (the offered slot's sound for
// caption 3); Nothing for "-Disable sound-".
SoundToPlay captionSound(ProgramState& state, int16_t kind, int16_t slot, int16_t item,
                         int16_t pendingSource);
// The slot's sound in a bank, read as the extractor reads it.
SoundToPlay extractedSound(ProgramState& state, const std::string& bankPath, int16_t slot);
