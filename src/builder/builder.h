#pragma once
#include "state/program_state.h"

// From F10 on the editing screen: settles the source bank, asks for the name, builds.
// Returns false when the build stopped without writing the bank.
bool runOutputNamePrompt(ProgramState& state);
// The bank whose sounds "Use original sound" keeps in this edit, and the reading of its
// entries: what the prompt settles on F10.
void sourceBankOf(ProgramState& state, std::string& path, EntryReading& reading);
// Sets the source bank and its reading for the edit's kind, as F10 does.
void settleSourceBank(ProgramState& state);
// The four passes; ends after "Press any key to continue" and a key. Returns false when it
// stopped before the bank was written (a failed conversion, values that do not fit).
bool buildBank(ProgramState& state);
// The name a typed line gives: its first item, upper case, at most 8 characters.
std::string outputNameOf(const std::string& line);
// Makes the bank at path the source of the next build: sourceBankPath, sourceBankName and
// the slots as that bank sets them.
void loadSourceBank(ProgramState& state, const std::string& path);
