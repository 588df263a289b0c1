#include "editor/editing_screen.h"

// Placeholder until the editor lands.
void runEditingScreen(ProgramState&, int16_t) {}
void runSlotChoiceMenu(ProgramState&) {}
