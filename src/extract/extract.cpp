#include "extract/extract.h"

#include <array>
#include <deque>
#include <vector>

#include "bank/bank.h"
#include "children/shell.h"
#include "chooser/chooser.h"
#include "console/keys.h"
#include "dos/dos_cleanup.h"
#include "editor/sound_chooser.h"
#include "util/helpers.h"
#include "util/set_aside.h"
#include "util/staging_pass.h"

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
// machine of several processors the conversions of a pass run side by side. The screen still
// tells them one after the other: a slot's rows are written, and its converter's messages
// shown, only when the slot before it has ended, so it reads as if they ran one at a time.
struct Conversion {
    RunningCommand command;
    int16_t slot = 0;
    std::string soundName;
    std::string staging;
    int temporaryId = -1;
};
// Oldest first; its rows are on the screen. A failed conversion leaves its slot here.
struct Conversions : std::deque<Conversion> {
    int16_t failedSlot = 0;
};

void showExtracting(ProgramState& state, const std::string& soundName) {
    writeStatus(state, 5, "", "Extracting " + soundName + "..." + std::string(30, ' '));
}

void showConversion(ProgramState& state, const std::string& soundName) {
    showExtracting(state, soundName);
    writeStatus(state, 6, "", "Converting " + soundName + " to WAV...         ");
}

void dropStaging(ProgramState& state, Conversion& conversion) {
    if (deleteFile(state.dos, conversion.staging) == dosOk && conversion.temporaryId >= 0)
        unregisterTemporaryFile(conversion.temporaryId);
}

// The staging file of a conversion that ended well, deleted by the name it was made under.
int deleteStaging(ProgramState& state, Conversion& conversion) {
    if (conversion.temporaryId < 0) return deleteFile(state.dos, conversion.staging);
    int code = dosOk;
    deleteTemporaryFiles(&conversion.temporaryId, 1, &code);
    return code;
}

// Conversions of later slots, after an earlier one failed: they are stopped and leave
// nothing, as if they had never started.
void abandonAll(ProgramState& state, Conversions& running) {
    for (Conversion& conversion : running) {
        abandonCommand(*state.terminal, conversion.command);
        dropStaging(state, conversion);
    }
    running.clear();
}

// Waits for the oldest conversion, shows its messages, then deletes its staging file and
// shows the next slot's rows. Returns the failure that ends the pass, or "".
std::string finishOldest(ProgramState& state, Conversions& running) {
    Conversion ended = std::move(running.front());
    running.pop_front();
    const int code = finishCommand(state.console, *state.terminal, ended.command);
    if (code != dosOk) {
        dropStaging(state, ended);
        abandonAll(state, running);
        running.failedSlot = ended.slot;
        return "Cannot convert " + ended.staging + " to " + ended.soundName +
               ".WAV: " + commandFailure(ended.command, code);
    }
    const int deleted = deleteStaging(state, ended);
    if (deleted != dosOk) {
        abandonAll(state, running);
        failFile(*state.terminal, "Cannot delete", ended.staging, deleted);
    }
    if (!running.empty()) showConversion(state, running.front().soundName);
    return "";
}

std::string finishAll(ProgramState& state, Conversions& running) {
    while (!running.empty()) {
        std::string failure = finishOldest(state, running);
        if (!failure.empty()) return failure;
    }
    return "";
}

// Makes the slot's staging file with its samples. Returns the failure to report, or "".
std::string stageSamples(ProgramState& state, DosFile& bank, const std::string& bankPath,
                         const SoundSlot& slot, Conversion& next) {
    next.soundName = slot.soundName;
    next.staging = stagingName(slot);
    DosFile staging;
    int code = createTemporaryFile(state.dos, next.staging, staging, next.temporaryId);
    if (code != dosOk) return "Cannot create " + next.staging + ": " + dosErrorText(code);
    std::string problem;
    copySamples(bank, bankPath, slot.entryOffset, slot.entryLength, staging, next.staging, problem);
    if (!problem.empty()) return problem;
    code = closeFile(staging);
    return code == dosOk ? "" : "Cannot write " + next.staging + ": " + dosErrorText(code);
}

// The slot is staged while earlier conversions run; the oldest is waited for only when as
// many run as are worth it. Returns the failure of an earlier conversion that ends the pass.
std::string extractSlot(ProgramState& state, DosFile& bank, const std::string& bankPath,
                        int16_t slotNumber, Conversions& running, size_t atOnce, bool lastWork) {
    const SoundSlot& slot = state.slots[slotNumber];
    Conversion next;
    next.slot = slotNumber;
    const std::string problem = stageSamples(state, bank, bankPath, slot, next);
    std::string failure;
    if (!problem.empty()) {
        failure = finishAll(state, running);
        if (!failure.empty()) {
            dropStaging(state, next);
            return failure;
        }
        showExtracting(state, slot.soundName);
        failProgram(*state.terminal, problem);
    }
    // The converter's files are made while the others run, and it starts the moment the
    // oldest has ended, before the oldest's own file work: no converter waits for the program.
    prepareCommand(
        state.shell, state.dos,
        "sox.exe -r 22050 -s -b " + slot.soundName + ".RAW -u " + slot.soundName + ".WAV",
        next.command);
    next.command.lastWork = lastWork;
    bool full = running.size() >= atOnce;
    if (full && !awaitCommandExit(*state.terminal, running.front().command)) {
        const std::string failure = finishOldest(state, running);
        if (!failure.empty()) {
            abandonCommand(*state.terminal, next.command);
            dropStaging(state, next);
            return failure;
        }
        full = false;
    }
    if (running.empty()) showConversion(state, slot.soundName);
    launchCommand(state.shell, *state.terminal, next.command);
    running.push_back(std::move(next));
    return full ? finishOldest(state, running) : "";
}

// The probe of the WAV's name, with the DOS code that tells why it cannot be made. The probe
// is known to the cleanup while it exists, so that a signal cannot leave an empty WAV.
int probeWav(Dos& dos, const std::string& name) {
    DosFile file;
    int cleanupId = -1;
    int code = createNewTemporary(dos, name, file, cleanupId);
    if (code != dosOk) return code;
    closeFile(file);
    // By name: the pass holds the directory against other passes, and taking the name aside
    // to make sure of the file would cost every slot a rename before its conversion.
    code = deleteFile(dos, name);
    unregisterTemporaryFile(cleanupId);
    return code;
}

// Opens the bank (unless the caller has) and reads its entries into the slots; a failure to
// open ends the program. The reading is settled again on the open bank, whose sounds are the
// ones extracted.
void openBank(ProgramState& state, const std::string& path, EntryReading& reading, DosFile& bank,
              bool opened) {
    writeText(state.console, "Opening " + path + "...");
    const int code = opened ? dosOk : openFile(state.dos, path, OpenMode::Read, bank);
    if (code != dosOk) failFile(*state.terminal, "Cannot open", path, openErrorText(bank, code));
    if (const int read = openBankReading(path, bank, reading); read != dosOk)
        failFile(*state.terminal, "Cannot read", path, openErrorText(bank, read));
    writeLine(state.console, "OK");

    writeText(state.console, "Reading header info...");
    EntryTable entries;
    if (const int read = readEntryTable(bank, reading, entries); read != dosOk)
        failFile(*state.terminal, "Cannot read", path, openErrorText(bank, read));
    for (int16_t i = 1; i <= slotCount; ++i) {
        state.slots[i].entryOffset = entries[i].offset;
        state.slots[i].entryLength = entries[i].length;
    }
    writeLine(state.console, "OK");
    state.terminal->present();
}

// A file of the user's under a staging name of the pass would be overwritten and deleted.
void setAsideStagingNames(ProgramState& state, int16_t selection, EntryReading reading,
                          SetAsideFiles& aside) {
    std::string problem;
    for (int16_t i = 1; i <= slotCount; ++i)
        if (inPass(selection, i) && !isDisabledSlot(state.slots[i], reading) &&
            !setAside(state.dos, stagingName(state.slots[i]), aside, problem))
            failProgram(*state.terminal, problem);
}

// One pass over the bank's slots.
struct ExtractRun {
    std::string bankPath;
    DosFile opened;
    DosFile* bank = &opened;  // the caller's, when it holds the bank open
    EntryReading reading = EntryReading::Plain;
    Conversions running;
    size_t atOnce = 1;
    bool overwriteAll = false;
    bool lastWork = false;
    std::vector<int16_t> kept;
};

// Whether an existing WAV of the slot is to be overwritten; the conversions before it have
// ended by the time the question is asked, and their failure, if any, is in failure.
bool mayOverwrite(ProgramState& state, ExtractRun& run, const SoundSlot& slot,
                  std::string& failure) {
    failure = finishAll(state, run.running);
    if (!failure.empty()) return false;
    writeStatus(state, 5, slot.soundName,
                ".WAV already exists. Overwrite (Y/N/A)?" + std::string(10, ' '));
    const char answer = waitLetterAnswer(*state.terminal, "YNA");
    if (answer == 'A') run.overwriteAll = true;
    return answer != 'N';
}

// Returns the failure that ends the pass, or "".
std::string passSlot(ProgramState& state, ExtractRun& run, int16_t slotNumber) {
    const SoundSlot& slot = state.slots[slotNumber];
    std::string failure;
    if (isDisabledSlot(slot, run.reading)) {
        failure = finishAll(state, run.running);
        if (failure.empty())
            writeStatus(state, 5, slot.soundName,
                        " sound is disabled in this SND." + std::string(10, ' '));
        return failure;
    }

    const std::string wavName = slot.soundName + ".WAV";
    const int probe = probeWav(state.dos, wavName);
    if (probe != dosOk && probe != dosFileExists) {
        failure = finishAll(state, run.running);
        if (!failure.empty()) return failure;
        failFile(*state.terminal, "Cannot create", wavName, probe);
    }
    if (!run.overwriteAll && probe == dosFileExists && !mayOverwrite(state, run, slot, failure)) {
        if (failure.empty()) run.kept.push_back(slotNumber);
        return failure;
    }

    return extractSlot(state, *run.bank, run.bankPath, slotNumber, run.running, run.atOnce,
                       run.lastWork);
}

void writeEnd(Console& console, const std::string& text) {
    writeLine(console, text);
    writeLine(console);
    writeLine(console, "Press any key to continue");
}

}  // namespace

int32_t copySamples(DosFile& bank, const std::string& bankPath, int32_t offset, int32_t length,
                    DosFile& staging, const std::string& stagingName, std::string& problem) {
    const CopyResult result = copyBytes(bank, offset, length, staging);
    problem.clear();
    if (result.readCode != dosOk)
        problem = "Cannot read " + bankPath + ": " + result.readText;
    else if (result.writeCode != dosOk)
        problem = "Cannot write " + stagingName + ": " + dosErrorText(result.writeCode);
    return result.copied;
}

ExtractResult extractPass(ProgramState& state, const ExtractRequest& request) {
    Console& console = state.console;
    const std::string& path = request.bankPath;
    ExtractRun run;
    run.bankPath = path;
    if (request.openBank) run.bank = request.openBank;
    run.lastWork = request.lastWork;

    clearScreen(console);
    if (!request.openBank) run.reading = extractReading(state.dos, *state.terminal, path);
    writeLine(console, "Extracting audio from " + path);
    writeLine(console);
    openBank(state, path, run.reading, *run.bank, request.openBank != nullptr);
    DirectoryLock directory;
    beginStagingPass(state.dos, console, *state.terminal, directory);
    SetAsideFiles aside;
    setAsideStagingNames(state, request.selection, run.reading, aside);

    run.atOnce = static_cast<size_t>(commandsAtOnce(state.shell));
    std::string failure;
    for (int16_t i = 1; i <= slotCount && failure.empty(); ++i)
        if (inPass(request.selection, i)) failure = passSlot(state, run, i);
    if (failure.empty()) failure = finishAll(state, run.running);

    if (!failure.empty()) {
        if (!request.openBank) closeFile(run.opened);
        putBack(state.dos, aside);
        endStagingPass(directory);
        writeEnd(console, failure);
        return {false, run.running.failedSlot, failure, run.kept};
    }
    moveCursor(console, 7, 1);
    writeText(console, "Closing GRIVO.SND...");
    if (!request.openBank) closeFile(run.opened);
    putBack(state.dos, aside);
    if (const int code = endStagingPass(directory); code != dosOk) {
        failure = std::string("Cannot delete ") + journalName + ": " + dosErrorText(code);
        writeLine(console);
        writeEnd(console, failure);
        return {false, 0, failure, run.kept};
    }
    writeLine(console, "OK");
    writeEnd(console, "All done!");
    return {true, 0, "", run.kept};
}

void extractBank(ProgramState& state) {
    // Both live for one use of the extractor: each use opens the list on the first sound.
    int16_t chooserStartSlot = 1;
    int16_t soundSelection = 0;
    const std::optional<std::string> chosen = chooseFileFromStart(state, BankToExtract);
    if (!chosen) return;

    for (;;) {
        if (soundSelection == answerAll) return;
        soundSelection = chooseSound(state, *chosen, chooserStartSlot);
        chooserStartSlot = soundSelection;
        if (soundSelection == answerNone) return;
        const ExtractResult pass = extractPass(state, {*chosen, soundSelection});
        // After a failed conversion the list comes back, on the slot that failed.
        if (!pass.finished) soundSelection = chooserStartSlot = pass.failedSlot;
        waitAnyKey(*state.terminal);
    }
}
