#pragma once
#include "app/program.h"

void extractBank(ProgramState& state);
