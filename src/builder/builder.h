#pragma once
#include "app/program.h"

// From F10 on the editing screen: settles the source bank, asks for the name, builds.
// Returns false when the build stopped without writing the bank.
bool runOutputNamePrompt(ProgramState& state);
// The four passes; ends after "Press any key to continue" and a key. Returns false when it
// stopped before the bank was written (a failed conversion, values that do not fit).
bool buildBank(ProgramState& state);
// The name a typed line gives: its first item, upper case, at most 8 characters.
std::string outputNameOf(const std::string& line);
