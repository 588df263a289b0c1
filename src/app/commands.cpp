#include "app/commands.h"

#include <cstdio>
#include <set>

#include "activate/activate.h"
#include "app/startup.h"
#include "builder/builder.h"
#include "console/ascii.h"
#include "editor/sound_chooser.h"
#include "extract/extract.h"
#include "platform/host_arguments.h"
#include "platform/script_terminal.h"
#include "util/helpers.h"
#include "util/staging_pass.h"

namespace {

constexpr int exitDone = 0, exitFailure = 1, exitWrongUse = 2;

struct Request {
    std::string command;
    std::vector<std::string> operands;
    bool json = false, force = false, help = false;
    std::string outDirectory = ".", from, game = ".";
};

struct CommandRow {
    const char* name;
    const char* valueOptions;  // options taking a value, blank-separated
    const char* flags;
    const char* usage;
};

constexpr CommandRow commandRows[] = {
    {"list", "--game", "--json",
     "Usage: quaverly list BANK [--json] [--game DIR]\n"
     "\n"
     "Lists the 30 slots of the bank: number, name, stored offset and length, seconds at\n"
     "22,050 Hz, and \"shared with N\" or \"disabled\"; the reading used (original bank or\n"
     "built bank) on the first line. --json prints the same as one JSON document.\n"},
    {"extract", "-o --game", "--force",
     "Usage: quaverly extract BANK [SLOT...] [-o DIR] [--force] [--game DIR]\n"
     "\n"
     "Writes the WAVs that Sound Extractor writes (NAME.WAV) into DIR, the current\n"
     "directory unless -o names another: all slots, or the named ones (number or name).\n"
     "An existing WAV is kept and reported, and the status is 1, unless --force.\n"},
    {"build", "--from --game", "--force",
     "Usage: quaverly build OUT.SND [--from BANK] [--force] [--game DIR] SLOT=SOURCE...\n"
     "\n"
     "Builds a bank as the editing screen does. SLOT is a number or a name; SOURCE is a\n"
     "WAV file, original, off, or another slot. Slots not named keep the sound of the\n"
     "source bank: the game's ORIGINAL.SND (as Build new), or BANK with --from (as\n"
     "Modify). --force replaces an existing OUT.SND.\n"},
    {"activate", "--game", "",
     "Usage: quaverly activate BANK [--game DIR]\n"
     "\n"
     "Copies the bank over the game's GRIVO.SND (atomically).\n"},
    {"restore", "--game", "",
     "Usage: quaverly restore [--game DIR]\n"
     "\n"
     "Puts the game's own sounds back: activates ORIGINAL.SND.\n"},
};

const CommandRow& rowOf(const std::string& command) {
    for (const CommandRow& row : commandRows)
        if (command == row.name) return row;
    return commandRows[0];
}

bool listed(const char* list, const std::string& word) {
    const std::string text = std::string(" ") + list + " ";
    return text.find(" " + word + " ") != std::string::npos;
}

int wrongUse(const std::string& command, const std::string& complaint) {
    std::fprintf(stderr, "quaverly: %s: %s\nTry 'quaverly %s --help'.\n", command.c_str(),
                 complaint.c_str(), command.c_str());
    return exitWrongUse;
}

int failure(const std::string& report) {
    std::fprintf(stderr, "quaverly: %s\n", report.c_str());
    return exitFailure;
}

// The options anywhere after the command; "--" ends them. Returns false with the complaint.
bool parseRequest(const std::vector<std::string>& words, Request& request, std::string& complaint) {
    request.command = words[0];
    const CommandRow& row = rowOf(request.command);
    bool optionsEnded = false;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i];
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            request.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        if (size_t equals = word.find('=');
            word.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = word.substr(equals + 1);
            word = word.substr(0, equals);
            hasValue = true;
        }
        if (word == "--help" || word == "-h") {
            request.help = true;
        } else if (listed(row.flags, word) && !hasValue) {
            (word == "--json" ? request.json : request.force) = true;
        } else if (listed(row.valueOptions, word)) {
            if (!hasValue) {
                if (i + 1 >= words.size()) {
                    complaint = "option '" + word + "' needs a value";
                    return false;
                }
                value = words[++i];
            }
            (word == "-o"       ? request.outDirectory
             : word == "--from" ? request.from
                                : request.game) = value;
        } else {
            complaint = "unknown option '" + words[i] + "'";
            return false;
        }
    }
    return true;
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

// The one record the flows take, around a terminal that never draws.
struct CommandRun {
    ProgramState& state;
    ScriptTerminal terminal;
    explicit CommandRun(ProgramState& s) : state(s), terminal(s.console) {
        state.terminal = &terminal;
        terminal.progress = standardErrorIsTerminal();
        fillSoundNames(state.slots);
        fillChoiceCaptions(state.choiceCaptions);
        setColours(state.console, 7, 1);
    }
};

// Maps an existing host file; false with the report printed.
bool existingFile(ProgramState& state, const std::string& host, std::string& dos) {
    std::string problem;
    if (!hostPathExists(host)) problem = "no such file";
    if (problem.empty() && dosPathOfHostFile(state.dos, host, dos, problem)) return true;
    failure(host + ": " + problem);
    return false;
}

// Opens a bank and checks its shape by the reading; false with the report printed.
bool checkBank(ProgramState& state, const std::string& host, const std::string& dos,
               EntryReading reading) {
    DosFile bank;
    if (isDirectoryPath(state.dos, dos)) {
        failure(host + ": is a directory");
        return false;
    }
    int code = openFile(state.dos, dos, OpenMode::Read, bank);
    if (code != dosOk) {
        failure(host + ": " + dosErrorText(code));
        return false;
    }
    const std::string problem = bankShapeProblem(bank, reading);
    closeFile(bank);
    if (problem.empty()) return true;
    failure(host + ": " + problem);
    return false;
}

// What a killed build or extraction left in the current directory, repaired and told.
void repairDirectory(ProgramState& state) {
    for (const std::string& line : repairLeftStaging(state.dos))
        std::fprintf(stderr, "quaverly: %s\n", line.c_str());
}

// The game's directory made current; false with the report printed.
bool enterGame(ProgramState& state, const Request& request) {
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

int listBank(ProgramState& state, const Request& request) {
    if (request.operands.size() != 1)
        return wrongUse("list", request.operands.empty() ? "missing BANK" : "one BANK only");
    const std::string& host = request.operands[0];
    std::string dos;
    if (!existingFile(state, host, dos)) return exitFailure;
    const EntryReading reading = extractReading(state.dos, *state.terminal, dos);
    if (!checkBank(state, host, dos, reading)) return exitFailure;
    DosFile bank;
    openFile(state.dos, dos, OpenMode::Read, bank);
    const EntryTable stored = readEntryTable(bank, EntryReading::Plain);
    const EntryTable samples = readEntryTable(bank, reading);
    closeFile(bank);
    resetSlotChoices(state.slots);
    loadSlotsFromBank(state.dos, *state.terminal, state.slots, dos);

    const char* readingName =
        reading == EntryReading::OriginalBank ? "original bank" : "built bank";
    std::string out = request.json ? "{\"bank\": " + jsonText(host) + ", \"reading\": \"" +
                                         readingName + "\", \"slots\": [\n"
                                   : std::string("Reading: ") + readingName + "\n";
    for (int16_t k = 1; k <= slotCount; ++k) {
        const SoundSlot& slot = state.slots[k];
        const double seconds = samples[k].length > 0 ? samples[k].length / 22050.0 : 0.0;
        char line[200];
        if (request.json) {
            std::snprintf(
                line, sizeof line,
                "  {\"slot\": %d, \"name\": \"%s\", \"offset\": %d, \"length\": %d, "
                "\"seconds\": %.3f, \"sharedWith\": %s, \"disabled\": %s}%s\n",
                k, slot.soundName.c_str(), stored[k].offset, stored[k].length, seconds,
                slot.choice == UseSoundNumber ? std::to_string(slot.sourceSlot).c_str() : "null",
                slot.choice == Disabled ? "true" : "false", k < slotCount ? "," : "");
        } else {
            std::string note = slot.choice == UseSoundNumber
                                   ? "  shared with " + std::to_string(slot.sourceSlot)
                               : slot.choice == Disabled ? "  disabled"
                                                         : "";
            std::snprintf(line, sizeof line, "%2d %-8s  offset %8d  length %8d  %7.3f s%s\n", k,
                          slot.soundName.c_str(), stored[k].offset, stored[k].length, seconds,
                          note.c_str());
        }
        out += line;
    }
    if (request.json) out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return exitDone;
}

int extractWavs(ProgramState& state, const Request& request) {
    if (request.operands.empty()) return wrongUse("extract", "missing BANK");
    const std::string& host = request.operands[0];
    std::vector<int16_t> chosen;
    std::set<int16_t> seen;
    for (size_t i = 1; i < request.operands.size(); ++i) {
        const int16_t slot = slotOf(request.operands[i]);
        if (slot == 0) return wrongUse("extract", "unknown slot '" + request.operands[i] + "'");
        if (seen.insert(slot).second) chosen.push_back(slot);
    }
    const bool all = chosen.empty() || chosen.size() == slotCount;
    if (chosen.empty())
        for (int16_t k = 1; k <= slotCount; ++k) chosen.push_back(k);

    std::string dos, problem;
    if (!existingFile(state, host, dos)) return exitFailure;
    const EntryReading reading = extractReading(state.dos, *state.terminal, dos);
    if (!checkBank(state, host, dos, reading)) return exitFailure;
    if (!enterHostArgument(state.dos, request.outDirectory, problem))
        return failure(request.outDirectory + ": " + problem);
    state.startDirectory = currentPath(state.dos);
    repairDirectory(state);

    DosFile bank;
    openFile(state.dos, dos, OpenMode::Read, bank);
    const EntryTable stored = readEntryTable(bank, EntryReading::Plain);
    closeFile(bank);
    bool kept = false;
    for (int16_t k : chosen) {
        const std::string name = soundNames[k];
        const std::string wav = request.outDirectory + "/" + name + ".WAV";
        if (stored[k].length == 0)
            std::fprintf(stderr, "quaverly: %s: %s is disabled in this bank; no %s.WAV\n",
                         host.c_str(), name.c_str(), name.c_str());
        else if (!request.force && probeFile(state.dos, name + ".WAV") == Exists) {
            std::fprintf(stderr, "quaverly: %s: exists, kept (--force replaces it)\n", wav.c_str());
            kept = true;
        }
    }

    // The extractor's own passes: its question about an existing WAV gets N, or A with --force.
    static_cast<ScriptTerminal*>(state.terminal)->answer = request.force ? 'A' : 'N';
    state.chosenPath = dos;
    std::vector<int16_t> passes = all ? std::vector<int16_t>{answerAll} : chosen;
    for (int16_t selection : passes) {
        state.soundSelection = selection;
        if (!extractPass(state)) return failure(state.failure);
    }
    return kept ? exitFailure : exitDone;
}

// One SLOT=SOURCE into the slot table; false with the report printed (status in status).
bool assignSlot(ProgramState& state, const std::string& word, std::set<int16_t>& assigned,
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
    SoundSlot& s = state.slots[slot];
    const std::string lower = upperAscii(source);
    if (source.empty()) {
        wrongUse("build", "'" + word + "' names no SOURCE");
        return false;
    }
    if (lower == "ORIGINAL") {
        s.choice = UseOriginal;
    } else if (lower == "OFF") {
        s.choice = Disabled;
    } else if (int16_t from = slotOf(source); from != 0) {
        s.choice = UseSoundNumber;
        s.sourceSlot = from;
    } else {
        status = exitFailure;
        std::string dos;
        if (!existingFile(state, source, dos)) return false;
        if (isDirectoryPath(state.dos, dos)) {
            failure(source + ": is a directory");
            return false;
        }
        s.choice = ImportWav;
        s.wavPath = dos;
    }
    buildSlotLabel(state.slots, slot);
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

int buildOutput(ProgramState& state, const Request& request) {
    if (request.operands.empty()) return wrongUse("build", "missing OUT.SND");
    const std::string& out = request.operands[0];
    if (out.size() < 4 || upperAscii(out.substr(out.size() - 4)) != ".SND")
        return wrongUse("build", "OUT.SND '" + out + "' does not end in .SND");
    std::string outDos, problem;
    if (!dosPathOfHostFile(state.dos, out, outDos, problem)) return failure(out + ": " + problem);
    if (hostPathExists(out) && !request.force)
        return failure(out + ": exists (--force replaces it)");
    if (hostPathExists(out) && isDirectoryPath(state.dos, outDos))
        return failure(out + ": is a directory");
    std::string fromDos;
    if (!request.from.empty()) {
        if (!existingFile(state, request.from, fromDos)) return exitFailure;
        const EntryReading reading = isOriginalBank(state.dos, *state.terminal, fromDos) == 1
                                         ? EntryReading::OriginalBank
                                         : EntryReading::Plain;
        if (!checkBank(state, request.from, fromDos, reading)) return exitFailure;
    }

    // The slots as the main menu leaves them for the edit: reset, or loaded from the bank.
    resetSlotChoices(state.slots);
    state.editKind = request.from.empty() ? MenuBuildNew : MenuModify;
    if (!request.from.empty()) loadSourceBank(state, fromDos);
    std::set<int16_t> assigned;
    for (size_t i = 1; i < request.operands.size(); ++i) {
        int status = exitDone;
        if (!assignSlot(state, request.operands[i], assigned, status)) return status;
    }
    if (!checkSharing(state.slots)) return exitWrongUse;

    if (!enterGame(state, request)) return exitFailure;
    const std::string outName = fileNamePart(outDos);
    const std::string outDirectory = outDos.substr(0, outDos.size() - outName.size());
    const bool inGame =
        outDirectory == state.startDirectory || outDirectory == state.startDirectory + "\\";
    if (inGame && (outName == "GRIVO.SND" || outName == "ORIGINAL.SND"))
        return failure(out + ": the game's own bank or its backup is never built over");
    makeSureOfBackup(state);

    settleSourceBank(state);
    state.outputName = outDos.substr(0, outDos.size() - 4);
    clearScreen(state.console);
    moveCursor(state.console, 2, 1);
    const bool isNew = !hostPathExists(out);
    if (!buildBank(state)) {
        failure(state.failure);
        return failure(out + " was not written");
    }
    if (isNew) {
        if (const int code = spellAsGiven(state.dos, outDos, out); code != dosOk)
            return failure("cannot name the bank " + out + ": " + dosErrorText(code));
    }
    return exitDone;
}

int activate(ProgramState& state, const Request& request, bool restore) {
    const char* command = restore ? "restore" : "activate";
    if (restore && !request.operands.empty())
        return wrongUse(command, "unexpected argument '" + request.operands[0] + "'");
    if (!restore && request.operands.size() != 1)
        return wrongUse(command, request.operands.empty() ? "missing BANK" : "one BANK only");
    std::string dos;
    const std::string host = restore ? "ORIGINAL.SND" : request.operands[0];
    if (!restore) {
        if (!existingFile(state, host, dos)) return exitFailure;
        const EntryReading reading = isOriginalBank(state.dos, *state.terminal, dos) == 1
                                         ? EntryReading::OriginalBank
                                         : EntryReading::Plain;
        if (!checkBank(state, host, dos, reading)) return exitFailure;
        // As on the screens: a GRIVO.SND is never copied over the game's bank.
        if (endsWith(dos, "GRIVO.SND"))
            return failure(host +
                           ": a GRIVO.SND is never activated (activate ORIGINAL.SND "
                           "or a bank of another name)");
    }
    if (!enterGame(state, request)) return exitFailure;
    makeSureOfBackup(state);
    if (restore)
        dos = state.startDirectory + (state.startDirectory.back() == '\\' ? "" : "\\") +
              "ORIGINAL.SND";
    const int code = activateBank(state, dos);
    if (code != dosOk) return failure("cannot activate " + host + ": " + dosErrorText(code));
    return exitDone;
}

}  // namespace

int runScriptCommand(const std::vector<std::string>& words) {
    Request request;
    std::string complaint;
    if (!parseRequest(words, request, complaint)) return wrongUse(words[0], complaint);
    if (request.help) {
        std::fputs(rowOf(request.command).usage, stdout);
        return exitDone;
    }
    // Large (three screen pages); kept out of the stack.
    static ProgramState state;
    if (std::string problem; !makeHostDos(state.dos, problem)) return failure(problem);
    CommandRun run(state);
    catchEndingSignals();
    if (request.command == "list") return listBank(state, request);
    if (request.command == "extract") return extractWavs(state, request);
    if (request.command == "build") return buildOutput(state, request);
    return activate(state, request, request.command == "restore");
}
