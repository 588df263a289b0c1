#pragma once
#include <cstdint>

#include "state/program_state.h"

// Draws the menu and returns the choice in selection (1-4 Enter, 5 Esc).
void mainMenu(ProgramState& state, int16_t& selection);
// The dispatch loop; returns when the user leaves (after saveSettingsAndExit has written
// QUAVERLY.DAT). The entry point then ends the program normally.
void runMainLoop(ProgramState& state);
// Writes QUAVERLY.DAT (atomically); a failure ends the program with an error report.
void saveSettingsAndExit(ProgramState& state);
