#pragma once
#include <cstdint>
#include <string>

#include "app/program.h"

// Returns 1-30 (Enter), 31 (Esc) or 32 (F10, all sounds).
int16_t chooseSound(ProgramState& state, const std::string& bankPath, int16_t firstHighlight);
