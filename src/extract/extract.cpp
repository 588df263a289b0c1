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

namespace {

constexpr int16_t answerNone = 31;
constexpr int16_t answerAll = 32;
constexpr int32_t blockSize = 1024;

// A file of the user's that bears a staging name, kept under another name during a pass.
struct SetAside {
    std::string name;       // the staging name, e.g. SHOTGUN.RAW
    std::string asideName;  // where it waits, e.g. SHOTGUN.000
    std::string hostName;   // its own spelling on the host, to put it back exactly so
    int restoreId = -1;
};

std::string stagingName(const SoundSlot& slot) {
    return slot.soundName + ".RAW";
}

bool isDisabledSlot(const SoundSlot& slot, EntryReading reading) {
    int32_t stored = slot.entryLength + (reading == EntryReading::OriginalBank ? 3 : 0);
    return stored == 0;
}

bool inPass(int16_t selection, int16_t slot) {
    return selection == answerAll || selection == slot;
}

std::string hostBaseName(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

void setAside(ProgramState& state, const std::string& name, std::vector<SetAside>& aside) {
    // Opening, not probing: a probe creates and deletes a file, which costs more than the
    // check is worth on every pass.
    DosFile existing;
    int found = openFile(state.dos, name, OpenMode::Read, existing);
    if (found == dosOk) closeFile(existing);
    if (found == dosFileNotFound || found == dosPathNotFound) return;
    SetAside held;
    held.name = name;
    std::string base = name.substr(0, name.rfind('.'));
    for (int n = 0; n <= 999 && held.asideName.empty(); ++n) {
        std::string digits = std::to_string(n);
        std::string candidate = base + "." + std::string(3 - digits.size(), '0') + digits;
        DosFile probe;
        int code = createNew(state.dos, candidate, probe);
        if (code == dosFileExists) continue;
        if (code != dosOk) failFile(state, "Cannot set aside", name, code);
        closeFile(probe);
        code = deleteFile(state.dos, candidate);
        if (code != dosOk) failFile(state, "Cannot set aside", name, code);
        held.asideName = candidate;
    }
    if (held.asideName.empty()) failProgram(state, "Cannot set aside " + name + ": no free name");

    std::string fromHost, toHost;
    held.hostName = hostPath(state.dos, name, fromHost) ? hostBaseName(fromHost) : name;
    int code = renameFile(state.dos, name, held.asideName);
    if (code != dosOk) failFile(state, "Cannot set aside", name, code);
    if (!fromHost.empty() && hostPath(state.dos, held.asideName, toHost))
        held.restoreId = registerRestore(toHost, fromHost);
    aside.push_back(held);
}

void putBack(ProgramState& state, std::vector<SetAside>& aside) {
    for (SetAside& held : aside) {
        int code = renameFile(state.dos, held.asideName, held.hostName);
        if (code != dosOk) failFile(state, "Cannot put back", held.name, code);
        if (held.restoreId >= 0) unregisterCleanup(held.restoreId);
    }
    aside.clear();
}

void writeStatus(ProgramState& state, int row, const std::string& name, const std::string& text) {
    moveCursor(state.console, row, 1);
    writeText(state.console, name);
    writeLine(state.console, text);
    state.terminal->present();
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
    int32_t size = fileSize(bank);
    if (size < 0) failProgram(state, "Cannot read " + state.chosenPath);
    // Entries may point past the end of a damaged bank: take only the bytes there are.
    int32_t left = 0;
    if (offset >= 0 && offset < size && length > 0)
        left = length < size - offset ? length : size - offset;

    std::array<uint8_t, blockSize> buffer;
    int32_t position = offset;
    int32_t copied = 0;
    while (left > 0) {
        int32_t wanted = left < blockSize ? left : blockSize;
        int32_t got = readAt(bank, position, buffer.data(), wanted);
        if (got < 0) failProgram(state, "Cannot read " + state.chosenPath);
        if (got == 0) break;
        int code = append(staging, buffer.data(), got);
        if (code != dosOk) failFile(state, "Cannot write", stagingName, code);
        position += got;
        copied += got;
        left -= got;
    }
    return copied;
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

    std::vector<SetAside> aside;
    for (int16_t i = 1; i <= slotCount; ++i)
        if (inPass(state.soundSelection, i) && !isDisabledSlot(state.slots[i], reading))
            setAside(state, stagingName(state.slots[i]), aside);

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
    putBack(state, aside);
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
