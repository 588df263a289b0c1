#pragma once
#include "state/program_state.h"

void activateMod(ProgramState& state);
// Copies the bank at path over GRIVO.SND of the current directory; returns the DOS code.
int activateBank(ProgramState& state, const std::string& path);
