#include "activate/activate.h"

#include "chooser/chooser.h"
#include "console/ascii.h"
#include "console/keys.h"
#include "util/helpers.h"

namespace {

// "permission denied" -> " Permission denied ", kept inside the outer frame.
std::string reasonText(int code) {
    std::string reason = dosErrorText(code);
    if (!reason.empty()) reason[0] = upperAscii(reason[0]);
    if (reason.size() > 74) reason.resize(74);
    return " " + reason + " ";
}

}  // namespace

int activateBank(ProgramState& state, const std::string& path) {
    return runCommand(state.shell, state.dos, state.console, *state.terminal,
                      "copy " + path + " GRIVO.SND /Y > NUL");
}

void activateMod(ProgramState& state) {
    const std::optional<std::string> chosen = chooseFileFromStart(state, BankToActivate);
    if (!chosen) return;
    // Copying a GRIVO.SND from anywhere would be the game's bank onto itself, or a stray one.
    if (endsWith(*chosen, "GRIVO.SND")) return;

    Console& console = state.console;
    setColours(console, screenColours);
    const int code = activateBank(state, *chosen);
    // A failed copy leaves GRIVO.SND as it was, so saying it was activated would be a lie.
    if (code == dosOk) {
        writeCentred(console, 23, " SND Mod has been activated! ");
    } else {
        writeCentred(console, 22, reasonText(code));
        writeCentred(console, 23, " SND Mod could not be activated! ");
    }
    writeCentred(console, 24, " Press any key to continue ");
    waitAnyKey(*state.terminal);
}
