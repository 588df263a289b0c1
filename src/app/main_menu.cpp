#include "app/main_menu.h"

// Placeholder until the menu lands.
void mainMenu(ProgramState&, int16_t& selection) { selection = 5; }
void runMainLoop(ProgramState&) {}
void saveSettingsAndExit(ProgramState&) {}
