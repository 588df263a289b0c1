// The work of each command for scripts, on the flows the screens use.

#include "app/command_work.h"

#include <cstdio>
#include <set>

#include "activate/activate.h"
#include "app/startup.h"
#include "builder/builder.h"
#include "console/ascii.h"
#include "dos/host_arguments.h"
#include "editor/sound_chooser.h"
#include "extract/extract.h"
#include "util/helpers.h"
#include "util/staging_pass.h"

namespace {

// The bank's sample format, which every slot shares.
constexpr int sampleRate = 22050, sampleBits = 8, sampleChannels = 1;

bool refused(const std::string& report) {
    failure(report);
    return false;
}

bool misused(const std::string& complaint) {
    wrongUse("build", complaint);
    return false;
}

// A slot by number (1-30) or name (any case); 0 when it is neither.
int16_t slotOf(const std::string& word) {
    if (!word.empty() && word.size() <= 2 &&
        word.find_first_not_of("0123456789") == std::string::npos) {
        int number = std::stoi(word);
        return number >= 1 && number <= slotCount ? static_cast<int16_t>(number) : 0;
    }
    const std::string name = upperAscii(word);
    for (int16_t k = 1; k <= slotCount; ++k)
        if (name == soundNames[k]) return k;
    return 0;
}

// A report of the flows, its files named as given.
int flowFailure(CommandRun& run, const std::string& report) {
    return failure(run.terminal.asGiven(report));
}

// Maps a host file that can be read (a regular file); false with the report printed.
bool existingFile(CommandRun& run, const std::string& host, std::string& dos) {
    std::string problem = hostFileProblem(host);
    if (problem.empty() && dosPathOfHostFile(run.state.dos, host, dos, problem)) {
        run.terminal.nameAsGiven(dos, host);
        return true;
    }
    failure(host + ": " + problem);
    return false;
}

// The current directory, a directory given on the command line, is written as given: the
// drive that stands for it, and the WAVs and staging files the flows name in it.
void directoryAsGiven(CommandRun& run, const std::string& given) {
    const std::string dos = currentPath(run.state.dos);
    run.terminal.nameAsGiven(dos.back() == '\\' ? dos : dos + "\\", given);
    if (given == ".") return;
    const std::string directory = given.back() == '/' ? given : given + "/";
    for (int16_t k = 1; k <= slotCount; ++k)
        for (const char* extension : {".WAV", ".RAW"})
            run.terminal.nameAsGiven(soundNames[k] + std::string(extension),
                                     directory + soundNames[k] + extension);
}

bool openBank(CommandRun& run, const std::string& host, const std::string& dos, DosFile& bank) {
    const int code = openFile(run.state.dos, dos, OpenMode::Read, bank);
    if (code == dosOk) return true;
    failure(host + ": " + dosErrorText(code));
    return false;
}

// Checks an open bank's shape by the reading; false with the report printed.
bool checkOpenBank(const std::string& host, DosFile& bank, EntryReading reading) {
    const std::string problem = bankShapeProblem(bank, reading);
    if (problem.empty()) return true;
    failure(host + ": " + problem);
    return false;
}

// The bank's entries as stored and by the reading; false with the report printed.
bool readOpenEntries(const std::string& host, DosFile& bank, EntryReading reading,
                     EntryTable& stored, EntryTable& samples) {
    int code = readEntryTable(bank, EntryReading::Plain, stored);
    if (code == dosOk) code = readEntryTable(bank, reading, samples);
    if (code == dosOk) return true;
    failure(host + ": " + openErrorText(bank, code));
    return false;
}

// A bank named on the command line, open for all that is read of it.
struct OpenBank {
    std::string dos;  // its DOS path
    DosFile file;
    EntryReading reading = EntryReading::Plain;
    EntryTable stored, samples;  // its entries as stored and by the reading
};

// The bank opened once for all that is read of it, so that one replaced meanwhile is never
// read as two: its reading taken from what it holds, its shape checked, its entries read;
// false with the report printed (and nothing left open).
bool readBankOnce(CommandRun& run, const std::string& host, OpenBank& bank) {
    if (!existingFile(run, host, bank.dos) || !openBank(run, host, bank.dos, bank.file))
        return false;
    if (const int code = openBankReading(bank.dos, bank.file, bank.reading); code != dosOk) {
        failure(host + ": " + openErrorText(bank.file, code));
    } else if (checkOpenBank(host, bank.file, bank.reading) &&
               readOpenEntries(host, bank.file, bank.reading, bank.stored, bank.samples)) {
        return true;
    }
    closeFile(bank.file);
    return false;
}

// What a killed build or extraction left in the current directory, repaired and told.
void repairDirectory(ProgramState& state) {
    for (const std::string& line : repairLeftStaging(state.dos))
        std::fprintf(stderr, "quaverly: %s\n", line.c_str());
}

// The game's directory made current; false with the report printed.
bool enterGame(CommandRun& run, const Request& request) {
    ProgramState& state = run.state;
    std::string problem;
    if (!enterHostArgument(state.dos, request.game, problem)) {
        failure(request.game + ": " + problem);
        return false;
    }
    if (probeFile(state.dos, "GRIVO.SND") != Exists) {
        failure(request.game + ": no GRIVO.SND: not the game's directory (--game DIR names it)");
        return false;
    }
    state.startDirectory = currentPath(state.dos);
    directoryAsGiven(run, request.game);
    repairDirectory(state);
    return true;
}

// A verified ORIGINAL.SND, made as start-up makes it; otherwise the program ends.
void makeSureOfBackup(ProgramState& state) {
    clearScreen(state.console);
    checkBackup(state);
}

std::string jsonText(const std::string& text) {
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            quoted += escaped;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

// What list says of one slot: its stored entry, the samples the game plays, and its sharing.
struct ListedSlot {
    int16_t slot;
    const SoundSlot& sound;
    BankEntry stored;
    int32_t samples;
};

std::string jsonLine(const ListedSlot& s) {
    char line[320];
    std::snprintf(
        line, sizeof line,
        "    {\"slot\": %d, \"name\": \"%s\", \"offset\": %d, \"length\": %d, "
        "\"samples\": %d, \"rate\": %d, \"bits\": %d, \"channels\": %d, "
        "\"seconds\": %.3f, \"sharedWith\": %s, \"disabled\": %s}%s\n",
        s.slot, s.sound.soundName.c_str(), s.stored.offset, s.stored.length, s.samples, sampleRate,
        sampleBits, sampleChannels, s.samples / double(sampleRate),
        s.sound.choice == UseSoundNumber ? std::to_string(s.sound.sourceSlot).c_str() : "null",
        s.sound.choice == Disabled ? "true" : "false", s.slot < slotCount ? "," : "");
    return line;
}

std::string textLine(const ListedSlot& s) {
    const std::string note = s.sound.choice == UseSoundNumber
                                 ? "  shared with " + std::to_string(s.sound.sourceSlot)
                             : s.sound.choice == Disabled ? "  disabled"
                                                          : "";
    char line[200];
    std::snprintf(line, sizeof line, "%2d %-8s  offset %8d  length %8d  %7.3f s%s\n", s.slot,
                  s.sound.soundName.c_str(), s.stored.offset, s.stored.length,
                  s.samples / double(sampleRate), note.c_str());
    return line;
}

// Extract's operands after the bank: the slots named, in order, once each; all when none.
bool chosenSlots(const Request& request, std::vector<int16_t>& chosen) {
    std::set<int16_t> seen;
    for (size_t i = 1; i < request.operands.size(); ++i) {
        const int16_t slot = slotOf(request.operands[i]);
        if (slot == 0) {
            wrongUse("extract", "unknown slot '" + request.operands[i] + "'");
            return false;
        }
        if (seen.insert(slot).second) chosen.push_back(slot);
    }
    return true;
}

// Looked up, not probed: a probe's file that could not be deleted would pass for a WAV kept.
bool wavThere(Dos& dos, const std::string& name) {
    DosSearch search;
    FoundEntry entry;
    return findFirst(dos, name, 0, search, entry) == dosOk;
}

void reportKept(CommandRun& run, int16_t slot) {
    endProgressLine();
    std::fprintf(stderr, "quaverly: %s: exists, kept (--force replaces it)\n",
                 run.terminal.asGiven(soundNames[slot] + std::string(".WAV")).c_str());
}

// The WAVs that will not be written (a disabled slot, a WAV kept), reported; the slots whose
// WAV is kept go into kept.
void reportSkipped(CommandRun& run, const Request& request, const std::vector<int16_t>& chosen,
                   const EntryTable& stored, std::set<int16_t>& kept) {
    for (int16_t k : chosen) {
        const std::string name = soundNames[k];
        if (stored[k].length == 0) {
            std::fprintf(stderr, "quaverly: %s: %s is disabled in this bank; no %s.WAV\n",
                         request.operands[0].c_str(), name.c_str(), name.c_str());
        } else if (!request.force && wavThere(run.state.dos, name + ".WAV")) {
            reportKept(run, k);
            kept.insert(k);
        }
    }
}

// The output directory, made when missing, made current; false with the report printed.
bool enterOutput(CommandRun& run, const std::string& directory) {
    std::string problem;
    if (!makeHostDirectories(directory, problem) ||
        !enterHostArgument(run.state.dos, directory, problem)) {
        failure(directory + ": " + problem);
        return false;
    }
    run.state.startDirectory = currentPath(run.state.dos);
    directoryAsGiven(run, directory);
    repairDirectory(run.state);
    return true;
}

// One SLOT=SOURCE into the slot table; false with the report printed (status in status).
bool assignSlot(CommandRun& run, const std::string& word, std::set<int16_t>& assigned,
                int& status) {
    status = exitWrongUse;
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
        wrongUse("build", "'" + word + "' is not SLOT=SOURCE");
        return false;
    }
    const std::string slotWord = word.substr(0, equals), source = word.substr(equals + 1);
    const int16_t slot = slotOf(slotWord);
    if (slot == 0) {
        wrongUse("build", "unknown slot '" + slotWord + "'");
        return false;
    }
    if (!assigned.insert(slot).second) {
        wrongUse("build", "slot '" + slotWord + "' is named twice");
        return false;
    }
    if (source.empty()) {
        wrongUse("build", "'" + word + "' names no SOURCE");
        return false;
    }
    SoundSlot& s = run.state.slots[slot];
    const std::string upper = upperAscii(source);
    if (upper == upperAscii(originalSource)) {
        s.choice = UseOriginal;
    } else if (upper == upperAscii(disabledSource)) {
        s.choice = Disabled;
    } else if (int16_t from = slotOf(source); from != 0) {
        s.choice = UseSoundNumber;
        s.sourceSlot = from;
    } else {
        status = exitFailure;
        std::string dos;
        if (!existingFile(run, source, dos)) return false;
        s.choice = ImportWav;
        s.wavPath = dos;
    }
    buildSlotLabel(run.state.slots, slot);
    return true;
}

// --dir: each slot takes the WAV that extract would have written for it in the directory.
bool importDirectory(CommandRun& run, const std::string& directory) {
    if (const std::string problem = hostDirectoryProblem(directory); !problem.empty())
        return refused(directory + ": " + problem);
    for (int16_t k = 1; k <= slotCount; ++k) {
        const std::string wav = directory + "/" + soundNames[k] + ".WAV";
        if (!hostPathExists(wav)) continue;
        std::string dos;
        if (!existingFile(run, wav, dos)) return false;
        run.state.slots[k].choice = ImportWav;
        run.state.slots[k].wavPath = dos;
        buildSlotLabel(run.state.slots, k);
    }
    return true;
}

// The editor's rules for shared sounds: no slot shares itself, a disabled slot or a slot
// that shares another's.
bool checkSharing(const SlotTable& slots) {
    for (int16_t k = 1; k <= slotCount; ++k) {
        if (slots[k].choice != UseSoundNumber) continue;
        const int16_t from = slots[k].sourceSlot;
        std::string why;
        if (from == k)
            why = "a slot cannot share its own sound";
        else if (slots[from].choice == Disabled)
            why = std::string(soundNames[from]) + " is off";
        else if (slots[from].choice == UseSoundNumber)
            why = std::string(soundNames[from]) + " shares another slot's sound itself";
        if (!why.empty()) {
            wrongUse("build",
                     std::string(soundNames[k]) + " cannot share " + soundNames[from] + ": " + why);
            return false;
        }
    }
    return true;
}

// OUT.SND as a name and a place; false with the report printed (status in status).
bool checkOutput(CommandRun& run, const Request& request, std::string& outDos, int& status) {
    status = exitWrongUse;
    if (request.operands.empty()) return misused("missing OUT.SND");
    const std::string& out = request.operands[0];
    if (out.size() < 4 || upperAscii(out.substr(out.size() - 4)) != ".SND")
        return misused("OUT.SND '" + out + "' does not end in .SND");
    status = exitFailure;
    const std::string name = upperAscii(out.substr(out.rfind('/') + 1));
    if (liesInHostDirectory(out, request.game)) {
        if (name == "GRIVO.SND")
            return refused(out +
                           ": is the game's own bank, never built over: build another name, "
                           "then 'quaverly activate' it");
        if (name == "ORIGINAL.SND")
            return refused(out +
                           ": is the backup of the game's own sounds, never built over "
                           "('quaverly restore' activates it)");
    }
    std::string problem;
    if (!dosPathOfHostFile(run.state.dos, out, outDos, problem))
        return refused(out + ": " + problem);
    run.terminal.nameAsGiven(outDos, out);
    if (hostPathExists(out) && !request.force)
        return refused(out + ": exists (--force replaces it)");
    if (hostPathExists(out) && !(problem = hostFileProblem(out)).empty())
        return refused(out + ": " + problem);
    return true;
}

// The slots as the main menu leaves them for the edit (reset, or loaded from --from, which is
// left open in from for the build to read), then as --dir and the SLOT=SOURCE words set them;
// false with the report printed.
bool setSlots(CommandRun& run, const Request& request, OpenBank& from, int& status) {
    ProgramState& state = run.state;
    status = exitFailure;
    if (!request.from.empty() && !readBankOnce(run, request.from, from)) return false;
    resetSlotChoices(state.slots);
    if (!request.from.empty()) loadOpenSourceBank(state, from.dos, from.file);
    if (!request.wavDirectory.empty() && !importDirectory(run, request.wavDirectory)) return false;
    std::set<int16_t> assigned;
    for (size_t i = 1; i < request.operands.size(); ++i)
        if (!assignSlot(run, request.operands[i], assigned, status)) return false;
    status = exitWrongUse;
    return checkSharing(state.slots);
}

// The exit status of an activation that ended with code, its failure reported.
int activationStatus(const std::string& host, int code) {
    return code == dosOk ? exitDone
                         : failure("cannot activate " + host + ": " + dosErrorText(code));
}

int activateDos(CommandRun& run, const std::string& host, const std::string& dos) {
    return activationStatus(host, activateBank(run.state, dos));
}

}  // namespace

int runList(CommandRun& run, const Request& request) {
    ProgramState& state = run.state;
    if (request.operands.size() != 1)
        return wrongUse("list", request.operands.empty() ? "missing BANK" : "one BANK only");
    const std::string& host = request.operands[0];
    OpenBank bank;
    if (!readBankOnce(run, host, bank)) return exitFailure;
    resetSlotChoices(state.slots);
    loadSlotsFromOpenBank(bank.file, run.terminal, state.slots, bank.dos);
    closeFile(bank.file);

    const bool original = bank.reading == EntryReading::OriginalBank;
    std::string out =
        request.json
            ? "{\"format\": 1, \"bank\": " + jsonText(host) + ", \"reading\": \"" +
                  (original ? "original" : "built") + "\", \"slots\": [\n"
            : std::string("Reading: ") + (original ? "original bank" : "built bank") + "\n";
    for (int16_t k = 1; k <= slotCount; ++k) {
        const ListedSlot slot{k, state.slots[k], bank.stored[k],
                              std::max(bank.samples[k].length, 0)};
        out += request.json ? jsonLine(slot) : textLine(slot);
    }
    if (request.json) out += "]}\n";
    std::string problem;
    if (!writeStandardOutput(out, problem)) return failure("write error: " + problem);
    return exitDone;
}

// The extractor's own passes over the open bank: its question about an existing WAV gets N,
// or A with --force. A WAV that came after the report (another program's, made meanwhile) is
// kept by the pass, and reported then.
int extractPasses(CommandRun& run, bool force, const std::string& dos, DosFile& bank,
                  const std::vector<int16_t>& selections, std::set<int16_t>& kept) {
    run.terminal.answer = force ? 'A' : 'N';
    for (int16_t selection : selections) {
        ExtractRequest request{dos, selection, &bank};
        request.lastWork = true;
        const ExtractResult pass = extractPass(run.state, request);
        for (int16_t slot : pass.kept)
            if (kept.insert(slot).second) reportKept(run, slot);
        if (!pass.finished) return flowFailure(run, pass.failure);
    }
    return exitDone;
}

int runExtract(CommandRun& run, const Request& request) {
    if (request.operands.empty()) return wrongUse("extract", "missing BANK");
    const std::string& host = request.operands[0];
    std::vector<int16_t> chosen;
    if (!chosenSlots(request, chosen)) return exitWrongUse;
    const bool all = chosen.empty() || chosen.size() == slotCount;
    if (chosen.empty())
        for (int16_t k = 1; k <= slotCount; ++k) chosen.push_back(k);

    // One open for the report and every pass: WAVs of one bank, whatever takes its name.
    OpenBank bank;
    if (!readBankOnce(run, host, bank)) return exitFailure;
    int status = exitFailure;
    if (enterOutput(run, request.outDirectory)) {
        std::set<int16_t> kept;
        reportSkipped(run, request, chosen, bank.stored, kept);
        status = extractPasses(run, request.force, bank.dos, bank.file,
                               all ? std::vector<int16_t>{answerAll} : chosen, kept);
        if (!kept.empty() && status == exitDone) status = exitFailure;
    }
    closeFile(bank.file);
    return status;
}

int runBuild(CommandRun& run, const Request& request) {
    ProgramState& state = run.state;
    std::string outDos;
    int status = exitDone;
    // Its slots and its sounds from one open: a bank of another layout put under its name
    // meanwhile would give a bank of neither.
    OpenBank from;
    if (!checkOutput(run, request, outDos, status) || !setSlots(run, request, from, status))
        return status;
    if (!enterGame(run, request)) return exitFailure;
    makeSureOfBackup(state);

    BuildRequest build = buildRequestOf(state, request.from.empty() ? MenuBuildNew : MenuModify);
    build.outputName = outDos.substr(0, outDos.size() - 4);
    if (from.file.isOpen()) build.openSource = &from.file;
    clearScreen(state.console);
    moveCursor(state.console, 2, 1);
    const std::string& out = request.operands[0];
    const bool isNew = !hostPathExists(out);
    build.replacesFile = request.force;
    build.lastWork = true;
    const BuildResult built = buildBank(state, build);
    if (from.file.isOpen()) closeFile(from.file);
    if (!built.written) {
        flowFailure(run, built.failure);
        return failure(out + " was not written");
    }
    if (!isNew) return exitDone;
    if (const int code = spellAsGiven(state.dos, outDos, out); code != dosOk)
        return failure("cannot name the bank " + out + ": " + dosErrorText(code));
    return exitDone;
}

int runActivate(CommandRun& run, const Request& request) {
    if (request.operands.size() != 1)
        return wrongUse("activate", request.operands.empty() ? "missing BANK" : "one BANK only");
    const std::string& host = request.operands[0];
    // Copied from the open that was checked: a file put under the name since is not a bank
    // that was checked.
    OpenBank bank;
    if (!readBankOnce(run, host, bank)) return exitFailure;
    int status = exitDone;
    // As on the screens: a GRIVO.SND is never copied over the game's bank.
    if (endsWith(bank.dos, "GRIVO.SND")) {
        status = failure(host +
                         ": a GRIVO.SND is never activated (activate ORIGINAL.SND "
                         "or a bank of another name)");
    } else if (!enterGame(run, request)) {
        status = exitFailure;
    } else {
        makeSureOfBackup(run.state);
        status = activationStatus(host, copyOpenFile(bank.file, run.state.dos, "GRIVO.SND"));
    }
    closeFile(bank.file);
    return status;
}

int runRestore(CommandRun& run, const Request& request) {
    if (!request.operands.empty())
        return wrongUse("restore", "unexpected argument '" + request.operands[0] + "'");
    if (!enterGame(run, request)) return exitFailure;
    makeSureOfBackup(run.state);
    const std::string& game = run.state.startDirectory;
    return activateDos(run, "ORIGINAL.SND",
                       game + (game.back() == '\\' ? "" : "\\") + "ORIGINAL.SND");
}
