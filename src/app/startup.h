#pragma once
#include "state/program_state.h"

// Runs the start-up sequence; returns normally only when the main menu is to be shown
// (page 1 written and shown, background blue). Otherwise ends the program.
void startUp(ProgramState& state);
// Makes sure ORIGINAL.SND in the current directory exists and is the original bank, copying
// it from GRIVO.SND; otherwise ends the program with the reason.
void checkBackup(ProgramState& state);
