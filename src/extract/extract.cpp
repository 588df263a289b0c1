#include "extract/extract.h"

// Placeholder until the extractor lands.
void extractBank(ProgramState&) {}
