#pragma once
// The full-screen file chooser.

#include <string>

#include "panes/chooser_values.h"

struct ProgramState;

// Reads chooserMode, chooserExtension (and currentSlot's soundName for WavForSlot), opens on
// the current drive and directory; sets chooserStatus and chosenPath.
void chooseFile(ProgramState& state);

// The call every bank-picking flow makes: mode and extension set, the dialog opened in
// startDirectory, startDirectory current again afterwards. Returns true when a file was chosen.
bool chooseFileFromStart(ProgramState& state, ChooserMode mode, const std::string& extension);
