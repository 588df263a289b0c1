#pragma once
// The full-screen file chooser.

#include <cstdint>
#include <string>

enum ChooserMode : int16_t {
    WavForSlot = 1,
    BankToActivate = 2,
    BankToExtract = 3,
    BankToModify = 4
};
enum ChooserStatus : int16_t { FileChosen = 1, ChooserCancelled = 2 };

struct ProgramState;

// Reads chooserMode, chooserExtension (and currentSlot's soundName for WavForSlot), opens on
// the current drive and directory; sets chooserStatus and chosenPath.
void chooseFile(ProgramState& state);

// The call every bank-picking flow makes: mode and extension set, the dialog opened in
// startDirectory, startDirectory current again afterwards. Returns true when a file was chosen.
bool chooseFileFromStart(ProgramState& state, ChooserMode mode, const std::string& extension);
