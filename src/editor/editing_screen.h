#pragma once
#include <cstdint>

#include "state/program_state.h"

// kind: MenuBuildNew or MenuModify. Returns to the main loop after Esc or a finished build.
void runEditingScreen(ProgramState& state, int16_t kind);
// The menu of the slot under the editing screen's highlight, in an edit of the kind.
void runSlotChoiceMenu(ProgramState& state, int16_t kind, int16_t slot);
