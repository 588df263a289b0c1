#include "extract/extract.h"

#include <array>
#include <deque>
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

// A slot's conversion, left running while the next slots are staged and converted: on a
// machine of several processors the conversions of a pass run side by side.
struct Conversion {
    RunningCommand command;
    std::string staging;
    int temporaryId = -1;
};
using Conversions = std::deque<Conversion>;  // oldest first

// Before a report ends the program, every running converter has ended: one cut short would
// leave half a WAV file. Their staging files go with the cleanup.
void waitForAll(ProgramState& state, Conversions& running) {
    for (Conversion& conversion : running)
        finishCommand(state.console, *state.terminal, conversion.command);
    running.clear();
}

// Waits for the oldest conversion, shows its messages, then deletes its staging file.
void finishOldest(ProgramState& state, Conversions& running) {
    Conversion ended = std::move(running.front());
    running.pop_front();
    finishCommand(state.console, *state.terminal, ended.command);
    int code = deleteFile(state.dos, ended.staging);
    if (code != dosOk) {
        waitForAll(state, running);
        failFile(*state.terminal, "Cannot delete", ended.staging, code);
    }
    if (ended.temporaryId >= 0) unregisterCleanup(ended.temporaryId);
}

void finishAll(ProgramState& state, Conversions& running) {
    while (!running.empty()) finishOldest(state, running);
}

// Makes the slot's staging file with its samples. Returns the failure to report, or "".
std::string stageSamples(ProgramState& state, DosFile& bank, const SoundSlot& slot,
                         Conversion& next) {
    next.staging = stagingName(slot);
    DosFile staging;
    int code = createFile(state.dos, next.staging, staging);
    if (code != dosOk) return "Cannot create " + next.staging + ": " + dosErrorText(code);
    next.temporaryId = registerTemporaryFile(state.dos, next.staging);
    std::string problem;
    copySamples(state, bank, slot.entryOffset, slot.entryLength, staging, next.staging, problem);
    if (!problem.empty()) return problem;
    code = closeFile(staging);
    return code == dosOk ? "" : "Cannot write " + next.staging + ": " + dosErrorText(code);
}

// The slot is staged while earlier conversions run; the oldest is waited for only when as
// many run as are worth it. Messages of the converters come in the order of the slots.
void extractSlot(ProgramState& state, DosFile& bank, const SoundSlot& slot, Conversions& running,
                 size_t atOnce) {
    Conversion next;
    const std::string problem = stageSamples(state, bank, slot, next);
    if (!problem.empty())
        finishAll(state, running);
    else if (running.size() >= atOnce)
        finishOldest(state, running);
    writeStatus(state, 5, "", "Extracting " + slot.soundName + "..." + std::string(30, ' '));
    if (!problem.empty()) failProgram(*state.terminal, problem);
    writeStatus(state, 6, "", "Converting " + slot.soundName + " to WAV...         ");
    startCommand(state.shell, state.dos, *state.terminal,
                 "sox.exe -r 22050 -s -b " + slot.soundName + ".RAW -u " + slot.soundName + ".WAV",
                 next.command);
    running.push_back(std::move(next));
}

}  // namespace

int32_t copySamples(ProgramState& state, DosFile& bank, int32_t offset, int32_t length,
                    DosFile& staging, const std::string& stagingName, std::string& problem) {
    const CopyResult result = copyBytes(bank, offset, length, staging);
    problem.clear();
    if (result.readCode != dosOk)
        problem = "Cannot read " + state.chosenPath + ": " + result.readText;
    else if (result.writeCode != dosOk)
        problem = "Cannot write " + stagingName + ": " + dosErrorText(result.writeCode);
    return result.copied;
}

void extractPass(ProgramState& state) {
    Console& console = state.console;
    const std::string& path = state.chosenPath;

    clearScreen(console);
    EntryReading reading = extractReading(state.dos, *state.terminal, path);
    writeLine(console, "Extracting audio from " + path);
    writeLine(console);

    writeText(console, "Opening " + path + "...");
    DosFile bank;
    int code = openFile(state.dos, path, OpenMode::Read, bank);
    if (code != dosOk) failFile(*state.terminal, "Cannot open", path, openErrorText(bank, code));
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
            failProgram(*state.terminal, problem);

    const size_t atOnce = static_cast<size_t>(commandsAtOnce(state.shell));
    Conversions running;
    for (int16_t i = 1; i <= slotCount; ++i) {
        if (!inPass(state.soundSelection, i)) continue;
        const SoundSlot& slot = state.slots[i];

        if (isDisabledSlot(slot, reading)) {
            finishAll(state, running);
            writeStatus(state, 5, slot.soundName,
                        " sound is disabled in this SND." + std::string(10, ' '));
            continue;
        }

        if (!overwriteAll && probeFile(state.dos, slot.soundName + ".WAV") != Absent) {
            finishAll(state, running);
            writeStatus(state, 5, slot.soundName,
                        ".WAV already exists. Overwrite (Y/N/A)?" + std::string(10, ' '));
            char answer = waitLetterAnswer(*state.terminal, "YNA");
            if (answer == 'N') continue;
            if (answer == 'A') overwriteAll = true;
        }

        extractSlot(state, bank, slot, running, atOnce);
    }
    finishAll(state, running);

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
