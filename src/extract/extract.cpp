#include "extract/extract.h"

#include <array>
#include <vector>

#include "bank/bank.h"
#include "chooser/chooser.h"
#include "console/keys.h"
#include "editor/sound_chooser.h"
#include "platform/cleanup.h"
#include "platform/shell.h"
#include "util/helpers.h"
#include "util/set_aside.h"

namespace {

bool isDisabledSlot(const SoundSlot& slot, EntryReading reading) {
    int32_t stored = slot.entryLength + (reading == EntryReading::OriginalBank ? 3 : 0);
    return stored == 0;
}

bool inPass(int16_t selection, int16_t slot) {
    return selection == answerAll || selection == slot;
}

// Not shown at once: the screen is shown when the converter starts or a key is awaited,
// which is always the next thing a slot does after its status lines.
void writeStatus(ProgramState& state, int row, const std::string& name, const std::string& text) {
    moveCursor(state.console, row, 1);
    writeText(state.console, name);
    writeLine(state.console, text);
}

void extractSlot(ProgramState& state, DosFile& bank, const SoundSlot& slot) {
    const std::string name = stagingName(slot);
    DosFile staging;
    int code = createFile(state.dos, name, staging);
    if (code != dosOk) failFile(state, "Cannot create", name, code);
    std::string host;
    int temporaryId = hostPath(state.dos, name, host) ? registerTemporary(host) : -1;

    copySamples(state, bank, slot.entryOffset, slot.entryLength, staging, name);
    code = closeFile(staging);
    if (code != dosOk) failFile(state, "Cannot write", name, code);

    writeStatus(state, 6, "", "Converting " + slot.soundName + " to WAV...         ");
    runCommand(state.shell, state.dos, state.console, *state.terminal,
               "sox.exe -r 22050 -s -b " + slot.soundName + ".RAW -u " + slot.soundName + ".WAV");

    code = deleteFile(state.dos, name);
    if (code != dosOk) failFile(state, "Cannot delete", name, code);
    if (temporaryId >= 0) unregisterCleanup(temporaryId);
}

}  // namespace

EntryReading extractReading(ProgramState& state, const std::string& path) {
    EntryReading reading = EntryReading::Plain;
    if (endsWith(path, "GRIVO.SND") && isOriginalBank(state, path) == 1)
        reading = EntryReading::OriginalBank;
    if (endsWith(path, "ORIGINAL.SND")) reading = EntryReading::OriginalBank;
    return reading;
}

int32_t copySamples(ProgramState& state, DosFile& bank, int32_t offset, int32_t length,
                    DosFile& staging, const std::string& stagingName) {
    const CopyResult result = copyBytes(bank, offset, length, staging);
    if (result.readFailed) failProgram(state, "Cannot read " + state.chosenPath);
    if (result.writeCode != dosOk) failFile(state, "Cannot write", stagingName, result.writeCode);
    return result.copied;
}

void extractPass(ProgramState& state) {
    Console& console = state.console;
    const std::string& path = state.chosenPath;

    clearScreen(console);
    EntryReading reading = extractReading(state, path);
    writeLine(console, "Extracting audio from " + path);
    writeLine(console);

    writeText(console, "Opening " + path + "...");
    DosFile bank;
    int code = openFile(state.dos, path, OpenMode::Read, bank);
    if (code != dosOk) failFile(state, "Cannot open", path, code);
    writeLine(console, "OK");

    writeText(console, "Reading header info...");
    EntryTable entries = readEntryTable(bank, reading);
    for (int16_t i = 1; i <= slotCount; ++i) {
        state.slots[i].entryOffset = entries[i].offset;
        state.slots[i].entryLength = entries[i].length;
    }
    writeLine(console, "OK");
    state.terminal->present();

    bool overwriteAll = false;

    SetAsideFiles aside;
    std::string problem;
    for (int16_t i = 1; i <= slotCount; ++i)
        if (inPass(state.soundSelection, i) && !isDisabledSlot(state.slots[i], reading) &&
            !setAside(state.dos, stagingName(state.slots[i]), aside, problem))
            failProgram(state, problem);

    for (int16_t i = 1; i <= slotCount; ++i) {
        if (!inPass(state.soundSelection, i)) continue;
        const SoundSlot& slot = state.slots[i];

        if (isDisabledSlot(slot, reading)) {
            writeStatus(state, 5, slot.soundName,
                        " sound is disabled in this SND." + std::string(10, ' '));
            continue;
        }

        if (!overwriteAll && probeFile(state.dos, slot.soundName + ".WAV") != Absent) {
            writeStatus(state, 5, slot.soundName,
                        ".WAV already exists. Overwrite (Y/N/A)?" + std::string(10, ' '));
            char answer = waitLetterAnswer(*state.terminal, "YNA");
            if (answer == 'N') continue;
            if (answer == 'A') overwriteAll = true;
        }

        writeStatus(state, 5, "", "Extracting " + slot.soundName + "..." + std::string(30, ' '));
        extractSlot(state, bank, slot);
    }

    moveCursor(console, 7, 1);
    writeText(console, "Closing GRIVO.SND...");
    closeFile(bank);
    putBack(state.dos, aside);
    writeLine(console, "OK");
    writeLine(console, "All done!");
    writeLine(console);
    writeLine(console, "Press any key to continue");
}

void extractBank(ProgramState& state) {
    state.chooserStartSlot = 1;
    if (!chooseFileFromStart(state, BankToExtract, "SND")) return;

    for (;;) {
        if (state.soundSelection == answerAll) {
            state.soundSelection = 1;
            return;
        }
        state.soundSelection = chooseSound(state, state.chosenPath, state.chooserStartSlot);
        state.chooserStartSlot = state.soundSelection;
        if (state.soundSelection == answerNone) return;
        extractPass(state);
        waitAnyKey(*state.terminal);
    }
}
