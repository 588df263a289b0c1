#pragma once
#include <cstdint>

#include "state/program_state.h"

// kind: MenuBuildNew or MenuModify. Returns to the main loop after Esc or a finished build.
void runEditingScreen(ProgramState& state, int16_t kind);
void runSlotChoiceMenu(ProgramState& state);
