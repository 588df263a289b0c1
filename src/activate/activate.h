#pragma once
#include "state/program_state.h"

void activateMod(ProgramState& state);
