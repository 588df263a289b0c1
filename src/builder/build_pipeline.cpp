#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>

#include "bank/bank.h"
#include "builder/builder.h"
#include "children/shell.h"
#include "console/keys.h"
#include "dos/dos_cleanup.h"
#include "util/helpers.h"
#include "util/set_aside.h"
#include "util/staging_pass.h"

namespace {

// A slot of pass 2 whose work is done or under way before its turn on the screen has come:
// the slots before it still convert. Its row, and its converter's messages, are shown only
// when those have ended, so the screen reads as if the slots ran one at a time.
struct Turn {
    int16_t slot = 0;
    bool converting = false;
    RunningCommand command;
};

// The bank as far as its sounds are final, written while later slots still convert: a staging
// file is appended as soon as it and every one before it are final, so that the assembly has
// only the rest to do once the last conversion ends. The staging files stay until their
// deletion as ever. Whatever goes wrong here (a file that cannot be read or written, a sound
// that would not fit) is left to the assembly, which then does that work itself and tells.
struct WrittenAhead {
    // Written ahead only on a disk with room to spare (roomToSpare): the bank must never take
    // the room that a later staging file needs, or a full disk would stop the build at another
    // step than the one-at-a-time order.
    static constexpr int32_t flushStep = 256 * 1024;
    int16_t slots = 0;  // slots 1 to this are in the output
    int32_t runningOffset = bankHeaderSize;
    int32_t flushedTo = 0;  // the bank's bytes set on their way to the disk
    std::array<int32_t, slotCount + 1> size{};
    std::array<bool, slotCount + 1> final{};
    bool stopped = false;
};

// What a failed or refused build has to undo.
struct BuildRun {
    BuildRequest request;
    std::string failure;     // why the build stopped, when it did
    std::deque<Turn> turns;  // oldest first; when any, the first converts and its row is shown
    DosFile opened;
    DosFile* source = &opened;  // the caller's, when it holds the source bank open
    DosFile output;
    DosFile staging;
    bool outputCommitted = false;
    std::array<bool, slotCount + 1> staged{};
    std::array<int, slotCount + 1> temporaryIds{};
    SetAsideFiles setAside;
    DirectoryLock directory;  // held from the staging on
    WrittenAhead ahead;
    // The bank is made elsewhere than the pass, whose journal would not know it: written ahead
    // without a name until its commit, so that a kill in the middle leaves nothing there.
    bool unnamedAhead = false;
    struct {
        std::string name;
        int code = dosOk;
    } undeleted;  // the first staging file that could not be deleted
};

void closeIfOpen(DosFile& file) {
    if (file.isOpen()) closeFile(file);
}

[[noreturn]] void failBuild(ProgramState& state, BuildRun& run, const std::string& action,
                            const std::string& name, int code);

// Deletes every staging file; the first that could not be deleted is kept in the run.
void deleteStagingFiles(ProgramState& state, BuildRun& run) {
    std::array<int, slotCount + 1> codes{};
    std::array<int, slotCount> ids{}, idCodes{};
    std::array<int16_t, slotCount> idSlots{};
    int registered = 0;
    for (int16_t k = 1; k <= slotCount; ++k) {
        if (!run.staged[k]) continue;
        run.staged[k] = false;
        if (run.temporaryIds[k] < 0) {
            codes[k] = deleteFile(state.dos, stagingName(state.slots[k]));
            continue;
        }
        idSlots[registered] = k;
        ids[registered++] = run.temporaryIds[k];
    }
    // The files made here are deleted by the names they were made under, in one go.
    deleteTemporaryFiles(ids.data(), registered, idCodes.data());
    for (int i = 0; i < registered; ++i) {
        codes[idSlots[i]] = idCodes[i];
        run.temporaryIds[idSlots[i]] = -1;
    }
    for (int16_t k = 1; k <= slotCount && run.undeleted.code == dosOk; ++k)
        if (codes[k] != dosOk && codes[k] != dosFileNotFound)
            run.undeleted = {stagingName(state.slots[k]), codes[k]};
}

// Leaves the directory as it was before the build; the earlier bank is untouched because
// the new one was never committed.
void undoBuild(ProgramState& state, BuildRun& run) {
    for (Turn& turn : run.turns) abandonCommand(*state.terminal, turn.command);
    run.turns.clear();
    closeIfOpen(run.opened);
    closeIfOpen(run.staging);
    if (run.output.isOpen() && !run.outputCommitted) discardReplacement(run.output);
    deleteStagingFiles(state, run);
    putBack(state.dos, run.setAside);
    endStagingPass(run.directory);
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
    run.failure = reason;
    writeLine(state.console, reason);
    writeLine(state.console, run.request.outputName + ".SND was not written.");
    endWithKey(state);
}

// Registers the staging file of a slot before anything makes it, so that no staging file
// outlives an error or a signal.
void registerStaging(ProgramState& state, BuildRun& run, int16_t slot) {
    if (run.staged[slot]) return;
    run.staged[slot] = true;
    run.temporaryIds[slot] = registerTemporaryFile(state.dos, stagingName(state.slots[slot]));
}

// A failure of a slot's file work, kept until the conversions before the slot have ended:
// theirs, if any, is the one the user would have seen first.
struct SlotFailure {
    std::string action, name, cause;  // action empty: none
};

SlotFailure slotFailure(const std::string& action, const std::string& name, int code) {
    return {action, name, dosErrorText(code)};
}

// Creates (or empties) the staging file of a slot.
SlotFailure createStaging(ProgramState& state, BuildRun& run, int16_t slot) {
    const std::string name = stagingName(state.slots[slot]);
    // The registration and the creation share the one lookup of the name.
    int code = dosOk;
    if (run.staged[slot]) {
        code = createFile(state.dos, name, run.staging);
    } else {
        run.staged[slot] = true;
        code = createTemporaryFile(state.dos, name, run.staging, run.temporaryIds[slot]);
    }
    if (code != dosOk) return slotFailure("Cannot create", name, code);
    return {};
}

// The converter makes the staging file of an imported sound afresh: any file of its name was
// set aside before pass 2. One that came in between is emptied, so that a failed conversion
// imports nothing stale. (Emptying it always would make the file system write the converter's
// output to disk at once, for a file deleted moments later.)
SlotFailure prepareImport(ProgramState& state, BuildRun& run, int16_t slot) {
    registerStaging(state, run, slot);
    DosFile existing;
    if (openFile(state.dos, stagingName(state.slots[slot]), OpenMode::Read, existing) != dosOk)
        return {};
    closeFile(existing);
    SlotFailure failure = createStaging(state, run, slot);
    if (failure.action.empty()) closeFile(run.staging);
    return failure;
}

void printProgress(ProgramState& state, int row, const std::string& text, int16_t slot) {
    moveCursor(state.console, row, 1);
    writeText(state.console, text);
    writeNumber(state.console, slot);
    writeLine(state.console, "of 30");
    state.terminal->presentProgress();
}

SlotFailure copyOriginalSound(ProgramState& state, BuildRun& run, int16_t slot) {
    const SoundSlot& s = state.slots[slot];
    SlotFailure failure = createStaging(state, run, slot);
    if (!failure.action.empty()) return failure;
    const CopyResult copy = copyBytes(*run.source, s.entryOffset, s.entryLength, run.staging);
    if (copy.readCode != dosOk) {
        closeFile(run.staging);
        return {"Cannot read", run.request.sourceBankPath, copy.readText};
    }
    if (copy.writeCode != dosOk) {
        closeFile(run.staging);
        return slotFailure("Cannot write", stagingName(s), copy.writeCode);
    }
    // The last bytes may only reach the file now.
    const int code = closeFile(run.staging);
    if (code != dosOk) return slotFailure("Cannot write", stagingName(s), code);
    return {};
}

// Appends a slot's staging file to the output; returns its size, or -1 when the bank
// could not hold it.
int32_t appendStaging(ProgramState& state, BuildRun& run, int16_t slot, int32_t runningOffset) {
    const std::string name = stagingName(state.slots[slot]);
    int code = openFile(state.dos, name, OpenMode::Read, run.staging);
    if (code == dosFileNotFound) {
        const SlotFailure failure = createStaging(state, run, slot);
        if (!failure.action.empty())
            failBuild(state, run, failure.action, failure.name, failure.cause);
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
        failBuild(state, run, "Cannot write", run.request.outputName + ".SND", copy.writeCode);
    closeFile(run.staging);
    return copy.copied;
}

// Sources are final by now: a source never shares another's sound.
void composeHeader(const SlotTable& slots, uint8_t (&header)[bankHeaderSize]) {
    NewEntries entries;
    for (int k = 1; k <= slotCount; ++k) {
        entries[k].soundName = slots[k].soundName;
        entries[k].ownSound = storesOwnSound(slots[k]);
        entries[k].length = slots[k].entryLength;
        if (slots[k].choice == UseSoundNumber) entries[k].sharedSlot = slots[k].sourceSlot;
    }
    composeBankHeader(entries, header);
}

// Pass 1: the source bank's entries.
void readSourceEntries(ProgramState& state, BuildRun& run) {
    writeLine(state.console, "Starting SND Building process:");
    writeLine(state.console);
    writeText(state.console, "Reading header from " + run.request.sourceBankName + "...");
    state.terminal->present();
    if (run.request.openSource) run.source = run.request.openSource;
    int code = run.request.openSource
                   ? dosOk
                   : openFile(state.dos, run.request.sourceBankPath, OpenMode::Read, run.opened);
    if (code != dosOk)
        failBuild(state, run, "Cannot open", run.request.sourceBankPath,
                  openErrorText(run.opened, code));
    bool original = false;
    if (run.request.readingByTest && (code = testOpenOriginalBank(*run.source, original)) == dosOk)
        run.request.sourceReading = original ? EntryReading::OriginalBank : EntryReading::Plain;
    EntryTable entries;
    if (code == dosOk) code = readEntryTable(*run.source, run.request.sourceReading, entries);
    if (code != dosOk)
        failBuild(state, run, "Cannot read", run.request.sourceBankPath,
                  openErrorText(*run.source, code));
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
            run.failure = problem;  // the screen's sentence; a report has no full stop
            return false;
        }
    }
    return true;
}

void showProcessing(ProgramState& state, int16_t slot) {
    printProgress(state, 5, "Processing sounds...", slot);
}

// Makes the output with its zeroed header; the action that failed, or nullptr.
const char* beginOutput(ProgramState& state, BuildRun& run, const std::string& outputFile,
                        int& code, bool unnamed = false) {
    code = unnamed ? createUnnamedReplacement(state.dos, outputFile, run.output)
                   : createReplacement(state.dos, outputFile, run.output);
    if (code != dosOk) return "Cannot create";
    const uint8_t blankHeader[bankHeaderSize] = {};
    code = append(run.output, blankHeader, bankHeaderSize);
    return code != dosOk ? "Cannot write" : nullptr;
}

// The bank written ahead goes: the assembly starts it afresh.
void stopWritingAhead(BuildRun& run) {
    run.ahead.stopped = true;
    if (run.output.isOpen()) discardReplacement(run.output);
    run.ahead.slots = 0;
    run.ahead.runningOffset = bankHeaderSize;
    run.ahead.flushedTo = 0;
}

// Appends one final staging file to the output written ahead; false when the assembly is to
// take it, and those after it, in hand.
bool appendAhead(ProgramState& state, BuildRun& run, int16_t slot) {
    WrittenAhead& ahead = run.ahead;
    DosFile file;
    if (openFile(state.dos, stagingName(state.slots[slot]), OpenMode::Read, file) != dosOk)
        return false;
    const int64_t size = fileSize(file);
    bool appended = size >= 0 && size <= maxBankValue &&
                    !(storesOwnSound(state.slots[slot]) && ahead.runningOffset > maxBankValue) &&
                    freeBytes(run.output) - size >= roomToSpare;
    if (appended) {
        const CopyResult copy = copyBytes(file, 0, static_cast<int32_t>(size), run.output);
        appended = copy.readCode == dosOk && copy.writeCode == dosOk && copy.copied == size;
        // Cut off in the middle, or refused by the disk.
        if (!appended && (copy.copied > 0 || copy.writeCode != dosOk)) stopWritingAhead(run);
    }
    closeFile(file);
    if (!appended) return false;
    ahead.size[slot] = static_cast<int32_t>(size);
    if (storesOwnSound(state.slots[slot])) ahead.runningOffset += static_cast<int32_t>(size);
    ahead.slots = slot;
    return true;
}

// Whether the bank is made in the directory of the pass, whose journal then knows it while it
// is written.
bool madeInPassDirectory(const Dos& dos, const std::string& outputFile) {
    const std::string directory =
        outputFile.substr(0, outputFile.size() - fileNamePart(outputFile).size());
    if (directory.empty()) return true;
    const std::string current = currentPath(dos);
    return directory == (current.back() == '\\' ? current : current + "\\");
}

// Marks a slot's staging file final and writes ahead what may now be written.
void writeAhead(ProgramState& state, BuildRun& run, int16_t slot) {
    WrittenAhead& ahead = run.ahead;
    ahead.final[slot] = true;
    if (ahead.stopped) return;
    int code = dosOk;
    if (!run.output.isOpen() &&
        (beginOutput(state, run, run.request.outputName + ".SND", code, run.unnamedAhead) ||
         freeBytes(run.output) < roomToSpare))
        return stopWritingAhead(run);
    while (ahead.slots < slotCount && ahead.final[ahead.slots + 1])
        if (!appendAhead(state, run, static_cast<int16_t>(ahead.slots + 1))) {
            ahead.stopped = true;
            break;
        }
    // On their way to the disk already, so that the commit's flush has little left to wait
    // for: in large steps, and only while a converter runs, whose time the flush then shares.
    const bool converting = std::any_of(run.turns.begin(), run.turns.end(),
                                        [](const Turn& turn) { return turn.converting; });
    if (run.output.isOpen() && converting &&
        ahead.runningOffset - ahead.flushedTo >= WrittenAhead::flushStep) {
        if (startFlushing(run.output) != dosOk) return stopWritingAhead(run);
        ahead.flushedTo = ahead.runningOffset;
    }
}

// Waits for the oldest conversion and shows its messages, then the rows of the slots after it
// up to the next conversion. A failed conversion stops the build: the later ones are abandoned
// and leave nothing, as if they had never started.
bool finishOldest(ProgramState& state, BuildRun& run) {
    Turn ended = std::move(run.turns.front());
    run.turns.pop_front();
    const int code = finishCommand(state.console, *state.terminal, ended.command);
    if (code != dosOk) {
        stopBuild(state, run,
                  "Cannot convert " + state.slots[ended.slot].wavPath + ": " +
                      commandFailure(ended.command, code));
        return false;
    }
    writeAhead(state, run, ended.slot);
    while (!run.turns.empty()) {
        showProcessing(state, run.turns.front().slot);
        if (run.turns.front().converting) break;
        run.turns.pop_front();
    }
    return true;
}

bool finishAll(ProgramState& state, BuildRun& run) {
    while (!run.turns.empty())
        if (!finishOldest(state, run)) return false;
    return true;
}

int convertingCount(const BuildRun& run) {
    int count = 0;
    for (const Turn& turn : run.turns) count += turn.converting;
    return count;
}

// A slot's file work, done when the slot comes, whatever still converts before it.
SlotFailure stageSlot(ProgramState& state, BuildRun& run, int16_t slot, Turn& turn) {
    const SoundSlot& s = state.slots[slot];
    switch (s.choice) {
        case UseOriginal:
            return copyOriginalSound(state, run, slot);
        case ImportWav: {
            SlotFailure failure = prepareImport(state, run, slot);
            if (!failure.action.empty()) return failure;
            startCommand(state.shell, state.dos, *state.terminal,
                         importCommandLine(s.wavPath, s.soundName + ".raw"), turn.command);
            turn.converting = true;
            return {};
        }
        default: {
            SlotFailure failure = createStaging(state, run, slot);
            if (failure.action.empty()) closeFile(run.staging);
            return failure;
        }
    }
}

// Pass 2: one staging file per slot. Conversions run side by side, up to the shell's number;
// what the user sees and every file are those of the slots run one at a time. A failed
// conversion stops the build, so that no bank is written with a sound missing.
bool stageSounds(ProgramState& state, BuildRun& run) {
    const int atOnce = commandsAtOnce(state.shell);
    for (int16_t k = 1; k <= slotCount; ++k) {
        // The next converter starts as soon as the oldest has ended, before the oldest's file
        // work, so that no converter waits for the program.
        bool full = state.slots[k].choice == ImportWav && convertingCount(run) >= atOnce;
        if (full && !awaitCommandExit(*state.terminal, run.turns.front().command)) {
            if (!finishOldest(state, run)) return false;
            full = false;
        }
        const bool shown = run.turns.empty();
        if (shown) showProcessing(state, k);
        Turn turn;
        turn.slot = k;
        const SlotFailure failure = stageSlot(state, run, k, turn);
        if (!failure.action.empty()) {
            if (!finishAll(state, run)) return false;
            if (!shown) showProcessing(state, k);
            failBuild(state, run, failure.action, failure.name, failure.cause);
        }
        if (!turn.converting) writeAhead(state, run, k);
        if (turn.converting || !run.turns.empty()) run.turns.push_back(std::move(turn));
        if (full && !finishOldest(state, run)) return false;
    }
    if (!finishAll(state, run)) return false;
    closeIfOpen(run.opened);
    return true;
}

// Pass 3: assembly, under a temporary name until the bank is complete.
bool assembleOutput(ProgramState& state, BuildRun& run, const std::string& outputFile) {
    const WrittenAhead& ahead = run.ahead;
    int32_t runningOffset = ahead.runningOffset;
    int code = dosOk;
    if (!run.output.isOpen())
        if (const char* failed = beginOutput(state, run, outputFile, code))
            failBuild(state, run, failed, outputFile, code);
    for (int16_t k = 1; k <= slotCount; ++k) {
        SoundSlot& slot = state.slots[k];
        printProgress(state, 6, "Importing all sounds in " + outputFile + "...", k);
        if (k <= ahead.slots) {
            slot.entryLength = ahead.size[k];
            continue;
        }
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

// The bank takes its name.
int commitOutput(BuildRun& run) {
    if (!run.request.replacesFile) return commitAsNewFile(run.output);
    return run.request.lastWork ? commitReplacementAtEnd(run.output)
                                : commitReplacement(run.output);
}

// Pass 4: the header, then the bank replaces any earlier one of its name.
void writeHeaderAndCommit(ProgramState& state, BuildRun& run, const std::string& outputFile) {
    writeText(state.console, "Writing new header...");
    state.terminal->present();
    uint8_t header[bankHeaderSize];
    composeHeader(state.slots, header);
    int code = writeAt(run.output, 0, header, bankHeaderSize);
    if (code == dosOk) code = startFlushing(run.output);
    if (code != dosOk) failBuild(state, run, "Cannot write", outputFile, code);
    // The staging files go while the bank reaches the disk. Whether the commit fails or not,
    // they would be deleted next; a file that stays is told once the bank is written.
    deleteStagingFiles(state, run);
    code = commitOutput(run);
    if (code != dosOk) failBuild(state, run, "Cannot write", outputFile, code);
    run.outputCommitted = true;
    writeLine(state.console, "OK");
}

void removeStagingFiles(ProgramState& state, BuildRun& run) {
    writeText(state.console, "Removing temporary files...");
    if (run.undeleted.code != dosOk)
        failBuild(state, run, "Cannot delete", run.undeleted.name, run.undeleted.code);
    putBack(state.dos, run.setAside);
    if (const int code = endStagingPass(run.directory); code != dosOk)
        failBuild(state, run, "Cannot delete", journalName, code);
    writeLine(state.console, "OK");
    writeText(state.console, "Closing all files...");
    writeLine(state.console, "OK");
}

}  // namespace

BuildResult buildBank(ProgramState& state, const BuildRequest& request) {
    BuildRun run;
    run.request = request;
    run.temporaryIds.fill(-1);
    const std::string outputFile = request.outputName + ".SND";
    run.unnamedAhead = !madeInPassDirectory(state.dos, outputFile);
    readSourceEntries(state, run);
    beginStagingPass(state.dos, state.console, *state.terminal, run.directory);
    if (!setAsideStagingNames(state, run)) return {false, run.failure};
    if (!stageSounds(state, run)) return {false, run.failure};
    if (!assembleOutput(state, run, outputFile)) return {false, run.failure};
    writeHeaderAndCommit(state, run, outputFile);
    removeStagingFiles(state, run);
    endWithKey(state);
    return {true, ""};
}
