#include "app/startup.h"

#include "console/ascii.h"
#include "console/keys.h"
#include "util/helpers.h"
#include "util/staging_pass.h"

namespace {

// A saved directory is a short DOS path; anything longer than this is not one of ours.
constexpr int32_t settingsPrefix = 1024;
// Copies of GRIVO.SND tried before start-up gives up on making ORIGINAL.SND.
constexpr int maxBackupCopies = 3;

const char* const putOriginalHint =
    "Please put the original GRIVO.SND in the same directory as QUAVERLY.EXE.";

// The first item of QUAVERLY.DAT, or "" when the file holds nothing usable. A file that is
// there but cannot be read leaves its cause in the state.
std::string readSettingsItem(ProgramState& state) {
    DosFile file;
    int code = openFile(state.dos, "QUAVERLY.DAT", OpenMode::Read, file);
    if (code != dosOk) {
        // Gone since the probe: as absent.
        if (code != dosFileNotFound && code != dosPathNotFound)
            state.settingsUnreadCause = openErrorText(file, code);
        return "";
    }
    char buffer[settingsPrefix];
    int32_t got = readAt(file, 0, buffer, settingsPrefix);
    if (got < 0) state.settingsUnreadCause = readErrorText(file);
    closeFile(file);
    if (got <= 0) return "";
    int32_t at = 0;
    while (at < got && buffer[at] == ' ') ++at;
    std::string item;
    for (; at < got; ++at) {
        char c = buffer[at];
        if (c == ',' || c == '\r' || c == '\n') return item;
        item += c;
    }
    // No end of line within the prefix: a line this long is no directory we wrote.
    return got < settingsPrefix ? item : "";
}

// Only a full path of printable ASCII naming a directory that can be entered can be made
// current later; the drive letter upper case, as selecting the drive needs it.
bool isUsableDirectory(ProgramState& state, const std::string& path) {
    if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
        return false;
    for (char c : path) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u > 126) return false;
    }
    // Tried on a copy: the drive's current directory stays as it is.
    Dos trial = state.dos;
    return setCurrentDirectory(trial, path) == dosOk;
}

std::string settledWavDirectory(ProgramState& state) {
    std::string directory = currentPath(state.dos);
    if (probeFile(state.dos, "QUAVERLY.DAT") != Absent) {
        // DOS takes names in either case and stores them in upper case.
        std::string item = upperAscii(readSettingsItem(state));
        // The current directory is what a failed check falls back to: nothing to try.
        if (item != directory && isUsableDirectory(state, item)) directory = item;
    }
    // A saved root keeps its single separator, so it stays in use.
    std::string separator = directory.back() == '\\' ? "" : "\\";
    if (probeFile(state.dos, directory + separator + "Quaverly.XXX") == PathNotFound)
        directory = currentPath(state.dos);
    return directory;
}

[[noreturn]] void endWithMessages(ProgramState& state, const std::string& first) {
    writeLine(state.console, first);
    writeLine(state.console, putOriginalHint);
    writeLine(state.console);
    // The lines stay on page 0, which the terminal leaves on the normal screen.
    failProgram(*state.terminal, "");
}

// The start-up screen is not shown on the way to the menu; what was repaired is, until a key.
void showRepairs(ProgramState& state, const std::vector<std::string>& repairs) {
    clearScreen(state.console);
    moveCursor(state.console, 2, 1);
    for (const std::string& line : repairs) writeLine(state.console, line.substr(0, 79));
    writeLine(state.console);
    writeLine(state.console, "Press any key to continue");
    waitAnyKey(*state.terminal);
}

}  // namespace

void checkBackup(ProgramState& state) {
    int copies = 0;
    int copyCode = dosOk;
    for (;;) {
        if (probeFile(state.dos, "ORIGINAL.SND") != Exists) {
            if (probeFile(state.dos, "Grivo.snd") != Exists)
                endWithMessages(state, "GRIVO.SND not found!");
            if (isOriginalBank(state.dos, *state.terminal, "Grivo.snd") != 1)
                endWithMessages(state, "GRIVO.SND is not the original Grivo v1.33 sound file.");
            // COPY would put the copy inside it; nothing is written there.
            if (isDirectoryPath(state.dos, "ORIGINAL.SND"))
                failProgram(*state.terminal,
                            "Cannot make ORIGINAL.SND from GRIVO.SND: ORIGINAL.SND is a directory");
            // Never over a backup that another Quaverly made meanwhile: GRIVO.SND may be a mod
            // by now, and the copy of it would take the only original's place. That backup is
            // the one verified.
            copyCode = copyToNewFile(state.dos, "GRIVO.SND", "ORIGINAL.SND");
            if (copyCode == dosFileExists) copyCode = dosOk;
            ++copies;
        }
        DosFile tested;
        if (testOriginalBank(state.dos, *state.terminal, "ORIGINAL.SND", tested) == 1) {
            closeFile(tested);
            return;
        }
        if (copies >= maxBackupCopies) {
            closeFile(tested);
            std::string reason = copyCode != dosOk
                                     ? dosErrorText(copyCode)
                                     : "the copy is not the original Grivo v1.33 sound file";
            failProgram(*state.terminal, "Cannot make ORIGINAL.SND from GRIVO.SND: " + reason);
        }
        writeLine(state.console,
                  "WARNING: The ORIGINAL.SND file is not the original Grivo v1.33 sound file.");
        writeLine(state.console, "Attempting to correct");
        writeLine(state.console);
        // Only the file that failed: another Quaverly may have put its verified backup under
        // the name since, which is verified next. A copy that failed may have left nothing.
        int code = deleteTestedFile(state.dos, "Original.SND", tested);
        closeFile(tested);
        if (code != dosOk && code != dosFileNotFound && code != dosFileExists)
            failFile(*state.terminal, "Cannot delete", "ORIGINAL.SND", code);
    }
}

void startUp(ProgramState& state) {
    state.slots = SlotTable{};
    state.choiceCaptions = ChoiceCaptions{};
    state.startDirectory = currentPath(state.dos);
    state.settingsUnreadCause.clear();
    state.wavDirectory = settledWavDirectory(state);
    fillSoundNames(state.slots);
    fillChoiceCaptions(state.choiceCaptions);

    clearScreen(state.console);
    const std::vector<std::string> repairs = repairLeftStaging(state.dos);
    for (const std::string& line : repairs) writeLine(state.console, line);
    checkBackup(state);

    setTextMode(state.console, 1, 1);
    setBackground(state.console, screenColours.background);
    if (!repairs.empty()) showRepairs(state, repairs);
    state.menuSelection = 1;
}
