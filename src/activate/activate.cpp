#include "activate/activate.h"

// Placeholder until activation lands.
void activateMod(ProgramState&) {}
