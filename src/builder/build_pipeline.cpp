#include <array>
#include <cstring>
#include <string>

#include "bank/bank.h"
#include "builder/builder.h"
#include "console/keys.h"
#include "platform/cleanup.h"
#include "util/helpers.h"
#include "util/set_aside.h"

namespace {

// What a failed or refused build has to undo.
struct BuildRun {
    DosFile source;
    DosFile output;
    DosFile staging;
    bool outputCommitted = false;
    std::array<bool, slotCount + 1> staged{};
    std::array<int, slotCount + 1> temporaryIds{};
    SetAsideFiles setAside;
};

void closeIfOpen(DosFile& file) {
    if (file.isOpen()) closeFile(file);
}

[[noreturn]] void failBuild(ProgramState& state, BuildRun& run, const std::string& action,
                            const std::string& name, int code);

void deleteStagingFiles(ProgramState& state, BuildRun& run, bool strict) {
    for (int16_t k = 1; k <= slotCount; ++k) {
        if (!run.staged[k]) continue;
        int code = deleteFile(state.dos, stagingName(state.slots[k]));
        if (code != dosOk && code != dosFileNotFound && strict)
            failBuild(state, run, "Cannot delete", stagingName(state.slots[k]), code);
        run.staged[k] = false;
        if (run.temporaryIds[k] >= 0) unregisterCleanup(run.temporaryIds[k]);
        run.temporaryIds[k] = -1;
    }
}

// Leaves the directory as it was before the build; the earlier bank is untouched because
// the new one was never committed.
void undoBuild(ProgramState& state, BuildRun& run) {
    closeIfOpen(run.source);
    closeIfOpen(run.staging);
    if (run.output.isOpen() && !run.outputCommitted) discardReplacement(run.output);
    deleteStagingFiles(state, run, false);
    putBack(state.dos, run.setAside);
}

[[noreturn]] void failBuild(ProgramState& state, BuildRun& run, const std::string& action,
                            const std::string& name, int code) {
    undoBuild(state, run);
    failFile(*state.terminal, action, name, code);
}

[[noreturn]] void failBuild(ProgramState& state, BuildRun& run, const std::string& action,
                            const std::string& name, const std::string& cause) {
    undoBuild(state, run);
    failFile(*state.terminal, action, name, cause);
}

void endWithKey(ProgramState& state) {
    writeLine(state.console);
    writeLine(state.console, "Press any key to continue");
    waitAnyKey(*state.terminal);
}

void stopBuild(ProgramState& state, BuildRun& run, const std::string& reason) {
    undoBuild(state, run);
    state.failure = reason;
    writeLine(state.console, reason);
    writeLine(state.console, state.outputName + ".SND was not written.");
    endWithKey(state);
}

// Registers the staging file of a slot before anything makes it, so that no staging file
// outlives an error or a signal.
void registerStaging(ProgramState& state, BuildRun& run, int16_t slot) {
    if (run.staged[slot]) return;
    run.staged[slot] = true;
    run.temporaryIds[slot] = registerTemporaryFile(state.dos, stagingName(state.slots[slot]));
}

// Creates (or empties) the staging file of a slot.
void createStaging(ProgramState& state, BuildRun& run, int16_t slot) {
    const std::string name = stagingName(state.slots[slot]);
    registerStaging(state, run, slot);
    int code = createFile(state.dos, name, run.staging);
    if (code != dosOk) failBuild(state, run, "Cannot create", name, code);
}

// The converter makes the staging file of an imported sound afresh: any file of its name was
// set aside before pass 2. One that came in between is emptied, so that a failed conversion
// imports nothing stale. (Emptying it always would make the file system write the converter's
// output to disk at once, for a file deleted moments later.)
void prepareImport(ProgramState& state, BuildRun& run, int16_t slot) {
    registerStaging(state, run, slot);
    DosFile existing;
    if (openFile(state.dos, stagingName(state.slots[slot]), OpenMode::Read, existing) != dosOk)
        return;
    closeFile(existing);
    createStaging(state, run, slot);
    closeFile(run.staging);
}

// Converts the slot's WAV into its staging file. A failed conversion stops the build, so that
// no bank is written with a sound missing.
bool importWav(ProgramState& state, BuildRun& run, int16_t slot) {
    const SoundSlot& s = state.slots[slot];
    RunningCommand command;
    startCommand(state.shell, state.dos, *state.terminal,
                 "sox.exe " + s.wavPath + " -r 22050 -s -b -c 1 " + s.soundName + ".raw", command);
    const int code = finishCommand(state.console, *state.terminal, command);
    if (code == dosOk) return true;
    stopBuild(state, run, "Cannot convert " + s.wavPath + ": " + commandFailure(command, code));
    return false;
}

void printProgress(ProgramState& state, int row, const std::string& text, int16_t slot) {
    moveCursor(state.console, row, 1);
    writeText(state.console, text);
    writeNumber(state.console, slot);
    writeLine(state.console, "of 30");
    state.terminal->presentProgress();
}

void copyOriginalSound(ProgramState& state, BuildRun& run, int16_t slot) {
    const SoundSlot& s = state.slots[slot];
    createStaging(state, run, slot);
    const CopyResult copy = copyBytes(run.source, s.entryOffset, s.entryLength, run.staging);
    if (copy.readCode != dosOk)
        failBuild(state, run, "Cannot read", state.sourceBankPath, copy.readText);
    if (copy.writeCode != dosOk)
        failBuild(state, run, "Cannot write", stagingName(state.slots[slot]), copy.writeCode);
    // The last bytes may only reach the file now.
    const int code = closeFile(run.staging);
    if (code != dosOk) failBuild(state, run, "Cannot write", stagingName(state.slots[slot]), code);
}

// Appends a slot's staging file to the output; returns its size, or -1 when the bank
// could not hold it.
int32_t appendStaging(ProgramState& state, BuildRun& run, int16_t slot, int32_t runningOffset) {
    const std::string name = stagingName(state.slots[slot]);
    int code = openFile(state.dos, name, OpenMode::Read, run.staging);
    if (code == dosFileNotFound) {
        createStaging(state, run, slot);
        closeFile(run.staging);
        code = openFile(state.dos, name, OpenMode::Read, run.staging);
    }
    if (code != dosOk) failBuild(state, run, "Cannot open", name, code);
    const int64_t size = fileSize(run.staging);
    if (size < 0) failBuild(state, run, "Cannot read", name, dosAccessDenied);
    if (size > maxBankValue ||
        (storesOwnSound(state.slots[slot]) && runningOffset > maxBankValue)) {
        closeFile(run.staging);
        return -1;
    }
    const CopyResult copy = copyBytes(run.staging, 0, static_cast<int32_t>(size), run.output);
    if (copy.readCode != dosOk) failBuild(state, run, "Cannot read", name, copy.readText);
    if (copy.writeCode != dosOk)
        failBuild(state, run, "Cannot write", state.outputName + ".SND", copy.writeCode);
    closeFile(run.staging);
    return copy.copied;
}

void put24(uint8_t* at, int32_t value) {
    at[0] = static_cast<uint8_t>(value & 0xff);
    at[1] = static_cast<uint8_t>((value >> 8) & 0xff);
    at[2] = static_cast<uint8_t>((value >> 16) & 0xff);
}

void composeHeader(const SlotTable& slots, uint8_t* header) {
    std::memset(header, 0, bankHeaderSize);
    header[0] = slotCount;
    int32_t runningOffset = bankHeaderSize;
    for (int k = 1; k <= slotCount; ++k) {
        uint8_t* entry = header + entryOffsetOf(k);
        std::memcpy(entry, slots[k].soundName.data(), slots[k].soundName.size());
        if (!storesOwnSound(slots[k])) continue;
        put24(entry + 8, runningOffset);
        put24(entry + 12, slots[k].entryLength);
        runningOffset += slots[k].entryLength;
    }
    // Sources are final by now: a source never shares another's sound.
    for (int k = 1; k <= slotCount; ++k) {
        if (slots[k].choice != UseSoundNumber) continue;
        const uint8_t* source = header + entryOffsetOf(slots[k].sourceSlot);
        std::memcpy(header + entryOffsetOf(k) + 8, source + 8, 7);
    }
}

// Pass 1: the source bank's entries.
void readSourceEntries(ProgramState& state, BuildRun& run) {
    writeLine(state.console, "Starting SND Building process:");
    writeLine(state.console);
    writeText(state.console, "Reading header from " + state.sourceBankName + "...");
    state.terminal->present();
    const int code = openFile(state.dos, state.sourceBankPath, OpenMode::Read, run.source);
    if (code != dosOk)
        failBuild(state, run, "Cannot open", state.sourceBankPath, openErrorText(run.source, code));
    const EntryTable entries = readEntryTable(run.source, state.sourceReading);
    for (int k = 1; k <= slotCount; ++k) {
        state.slots[k].entryOffset = entries[k].offset;
        state.slots[k].entryLength = entries[k].length;
    }
    writeLine(state.console, "OK");
}

// A file of the user's under a staging name would be emptied, imported or deleted.
bool setAsideStagingNames(ProgramState& state, BuildRun& run) {
    std::string problem;
    for (int16_t k = 1; k <= slotCount; ++k) {
        if (!setAside(state.dos, stagingName(state.slots[k]), run.setAside, problem)) {
            stopBuild(state, run, problem + ".");
            return false;
        }
    }
    return true;
}

// Pass 2: one staging file per slot.
bool stageSounds(ProgramState& state, BuildRun& run) {
    for (int16_t k = 1; k <= slotCount; ++k) {
        printProgress(state, 5, "Processing sounds...", k);
        switch (state.slots[k].choice) {
            case UseOriginal:
                copyOriginalSound(state, run, k);
                break;
            case ImportWav:
                prepareImport(state, run, k);
                if (!importWav(state, run, k)) return false;
                break;
            default:
                createStaging(state, run, k);
                closeFile(run.staging);
                break;
        }
    }
    closeFile(run.source);
    return true;
}

// Pass 3: assembly, under a temporary name until the bank is complete.
bool assembleOutput(ProgramState& state, BuildRun& run, const std::string& outputFile) {
    int code = createReplacement(state.dos, outputFile, run.output);
    if (code != dosOk) failBuild(state, run, "Cannot create", outputFile, code);
    const uint8_t blankHeader[bankHeaderSize] = {};
    code = append(run.output, blankHeader, bankHeaderSize);
    if (code != dosOk) failBuild(state, run, "Cannot write", outputFile, code);
    int32_t runningOffset = bankHeaderSize;
    for (int16_t k = 1; k <= slotCount; ++k) {
        SoundSlot& slot = state.slots[k];
        printProgress(state, 6, "Importing all sounds in " + outputFile + "...", k);
        int32_t size = appendStaging(state, run, k, runningOffset);
        if (size < 0) {
            stopBuild(state, run,
                      "Sounds from " + slot.soundName +
                          " on do not fit: no offset or length may pass 16,777,215.");
            return false;
        }
        slot.entryLength = size;
        if (storesOwnSound(slot)) runningOffset += size;
    }
    return true;
}

// Pass 4: the header, then the bank replaces any earlier one of its name.
void writeHeaderAndCommit(ProgramState& state, BuildRun& run, const std::string& outputFile) {
    writeText(state.console, "Writing new header...");
    state.terminal->present();
    uint8_t header[bankHeaderSize];
    composeHeader(state.slots, header);
    int code = writeAt(run.output, 0, header, bankHeaderSize);
    if (code != dosOk) failBuild(state, run, "Cannot write", outputFile, code);
    code = commitReplacement(run.output);
    if (code != dosOk) failBuild(state, run, "Cannot write", outputFile, code);
    run.outputCommitted = true;
    writeLine(state.console, "OK");
}

void removeStagingFiles(ProgramState& state, BuildRun& run) {
    writeText(state.console, "Removing temporary files...");
    deleteStagingFiles(state, run, true);
    putBack(state.dos, run.setAside);
    writeLine(state.console, "OK");
    writeText(state.console, "Closing all files...");
    writeLine(state.console, "OK");
}

}  // namespace

bool buildBank(ProgramState& state) {
    BuildRun run;
    run.temporaryIds.fill(-1);
    state.failure.clear();
    const std::string outputFile = state.outputName + ".SND";
    readSourceEntries(state, run);
    if (!setAsideStagingNames(state, run)) return false;
    if (!stageSounds(state, run)) return false;
    if (!assembleOutput(state, run, outputFile)) return false;
    writeHeaderAndCommit(state, run, outputFile);
    removeStagingFiles(state, run);
    endWithKey(state);
    return true;
}
