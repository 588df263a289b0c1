#include "builder/builder.h"

// Placeholder until the builder lands.
void runOutputNamePrompt(ProgramState&) {}
void buildBank(ProgramState&) {}
