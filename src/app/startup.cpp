#include "app/startup.h"

// Placeholder until start-up lands.
void startUp(ProgramState&) {}
