#include "editor/sound_chooser.h"

// Placeholder until the sound chooser lands.
int16_t chooseSound(ProgramState&, const std::string&, int16_t) { return 31; }
