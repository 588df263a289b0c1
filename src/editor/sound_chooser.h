#pragma once
#include <cstdint>
#include <string>

#include "state/program_state.h"

constexpr int16_t answerNone = 31;  // Esc
constexpr int16_t answerAll = 32;   // F10, all sounds

// Returns 1-30 (Enter), answerNone or answerAll.
int16_t chooseSound(ProgramState& state, const std::string& bankPath, int16_t firstHighlight);
