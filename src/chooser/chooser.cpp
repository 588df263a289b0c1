#include "chooser/chooser.h"

#include "app/program.h"

// Placeholder until the chooser lands.
void chooseFile(ProgramState& state) { state.chooserStatus = ChooserCancelled; }
