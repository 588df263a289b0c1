#pragma once
#include "app/program.h"

void activateMod(ProgramState& state);
