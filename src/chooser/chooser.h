#pragma once
// The full-screen file chooser.

#include <optional>
#include <random>
#include <string>

#include "children/player.h"
#include "console/console.h"
#include "console/terminal.h"
#include "panes/chooser_values.h"

struct ProgramState;

// What the dialog works with, all of it the program's: the screen and keys, the drives it
// lists and changes, the sort pivot's random numbers, and what Space set playing.
struct ChooserContext {
    Console& console;
    Terminal& terminal;
    Dos& dos;
    std::mt19937& random;
    const Shell& shell;  // Space's preview converts as the build does
    SoundToPlay& playing;
};
ChooserContext chooserContextOf(ProgramState& state);

// What a call is for: the mode (title and whether Space plays), the extension listed, and for
// WavForSlot the sound the WAV is chosen for.
struct ChooserRequest {
    ChooserMode mode = BankToModify;
    std::string extension = "SND";
    std::string soundName;
};

// Opens on the current drive and directory and leaves the one last listed current. Returns
// the full DOS path of the file chosen, or nothing on Esc.
std::optional<std::string> chooseFile(ChooserContext context, const ChooserRequest& request);

// The call every bank-picking flow makes: an SND file of the mode chosen in startDirectory,
// startDirectory current again afterwards.
std::optional<std::string> chooseFileFromStart(ProgramState& state, ChooserMode mode);
