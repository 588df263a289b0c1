/*
 * Turns the words of a command line into one finished command and its exit status, driven by two
 * tables, one of options and one of commands. Parsing, the help texts, the command summaries and
 * the completion table all read these rows, so a new row reaches them without further code.
 * runScriptCommand parses into a Request, answers --help, then makes the host drives and a
 * CommandRun before it calls the row's function. Parsing comes before the program state is set up,
 * so a wrong command line or a plea for help never gets that far.
 */
#include "app/commands.h"

#include <cstdio>

#include "app/command_work.h"
#include "dos/host_arguments.h"
#include "editor/sound_chooser.h"
#include "terminal/script_terminal.h"
#include "util/helpers.h"

namespace {

// A row fills one of text and flag and leaves the other null: text when value is set, flag when it
// is nullptr. parseRequest chooses between them by value alone, so a row that breaks this pairing
// would be written through a null member pointer.
struct OptionRow {
    const char* shortName;  // or nullptr
    const char* longName;
    const char* value;  // what it takes, or nullptr for a flag
    std::string Request::*text;
    bool Request::*flag;
    const char* meaning;
};

// Help and completion print the options in this order.
const OptionRow optionRows[] = {
    {"-g", "--game", "DIR", &Request::game, nullptr,
     "the game's directory, with GRIVO.SND (default: .)"},
    {"-o", "--output", "DIR", &Request::outDirectory, nullptr,
     "where the WAVs go (default: .); made when missing"},
    {nullptr, "--from", "BANK", &Request::from, nullptr,
     "modify BANK: the slots not named keep its sounds"},
    {nullptr, "--dir", "DIR", &Request::wavDirectory, nullptr,
     "a slot takes DIR/NAME.WAV, where there is one"},
    {"-f", "--force", nullptr, nullptr, &Request::force, "replace existing files"},
    {nullptr, "--json", nullptr, nullptr, &Request::json,
     "print one JSON document (see the manual)"},
    {"-h", "--help", nullptr, nullptr, &Request::help, "show this text"},
};

struct CommandRow {
    const char* name;
    int (*run)(CommandRun&, const Request&);
    const char* options;  // long names it takes besides --help, blank-separated
    // Read as a C string with no null check, so a command without operands has "" here, as restore
    // does.
    const char* operands;
    const char* summary;  // its line in quaverly --help
    const char* details;  // the body of its --help
};

// The option names must be spelt as in optionRows, because takes compares the text; a misspelt one
// would be refused as unknown and missing from the help.
const CommandRow commandRows[] = {
    // list and extract read only the bank named (relative to the current directory, as
    // every operand): they need no game, and so take no --game.
    {"list", runList, "--json", "BANK", "the 30 slots of a bank",
     "Lists the 30 slots of the bank: number, name, stored offset and length,\n"
     "seconds at 22,050 Hz, and \"shared with N\" or \"disabled\"; the reading used\n"
     "(original bank or built bank) on the first line. The manual gives the JSON.\n"
     "BANK is any bank, relative to the current directory; no game is needed.\n"},
    {"extract", runExtract, "--output --force", "BANK [SLOT...]", "a bank's sounds as WAV files",
     "Writes the WAVs that Sound Extractor writes, NAME.WAV (SHOTGUN.WAV ...): all\n"
     "slots, or the named ones (number or name). An existing WAV is kept and\n"
     "reported, and the status is 1, unless --force. No game is needed.\n"},
    {"build", runBuild, "--from --dir --force --game", "OUT.SND [SLOT=SOURCE...]",
     "a new bank, as the editing screen builds it",
     "Builds a bank as the editing screen does. SLOT is a number or a name; SOURCE\n"
     "is a WAV file, original (the source bank's sound), off, or another slot. Slots\n"
     "not named keep the sound of the source bank: the game's ORIGINAL.SND (as Build\n"
     "new), or BANK with --from (as Modify). With --dir, a slot takes DIR/NAME.WAV\n"
     "where there is one (as extract names it); SLOT=SOURCE words still win. OUT.SND\n"
     "is never the game's GRIVO.SND or ORIGINAL.SND.\n"},
    {"activate", runActivate, "--game", "BANK", "makes a bank the game's GRIVO.SND",
     "Copies the bank over the game's GRIVO.SND (atomically).\n"},
    {"restore", runRestore, "--game", "", "puts the game's own sounds back",
     "Puts the game's own sounds back: activates ORIGINAL.SND.\n"},
};

// The match is exact, case included: "list" finds its row, "List" gives nullptr.
const CommandRow* rowOf(const std::string& command) {
    for (const CommandRow& row : commandRows)
        if (command == row.name) return &row;
    return nullptr;
}

bool takes(const CommandRow& command, const OptionRow& option) {
    if (option.flag == &Request::help) return true;
    // Blanks at both ends let the search match whole words, also the first and the last: "--game"
    // becomes " --game ". Without them an option whose name begins another's would be found by
    // mistake.
    const std::string text = std::string(" ") + command.options + " ";
    return text.find(std::string(" ") + option.longName + " ") != std::string::npos;
}

// The option a word names for the command ("-o", "--output"), or nullptr.
const OptionRow* optionOf(const CommandRow& command, const std::string& word) {
    // Options the command does not take are passed over, so "list --game" ends in nullptr just as
    // a misspelt option does.
    for (const OptionRow& option : optionRows)
        if (takes(command, option) &&
            (word == option.longName || (option.shortName && word == option.shortName)))
            return &option;
    return nullptr;
}

std::string optionWords(const OptionRow& option) {
    // Four blanks take the place of "-o, ", which keeps the long names in one column.
    std::string words = option.shortName ? std::string(option.shortName) + ", " : "    ";
    words += option.longName;
    if (option.value) words += std::string(" ") + option.value;
    return words;
}

std::string helpText(const CommandRow& command) {
    std::string text = std::string("Usage: quaverly ") + command.name;
    if (*command.operands) text += std::string(" ") + command.operands;
    text += " [OPTION...]\n\n" + std::string(command.details) + "\nOptions:\n";
    for (const OptionRow& option : optionRows) {
        if (!takes(command, option)) continue;
        std::string line = "  " + optionWords(option);
        // Pads to column 22, or by two blanks when the words are longer: "  -o, --output DIR" has
        // 18 characters and gets four blanks.
        line.resize(std::max<size_t>(line.size() + 2, 22), ' ');
        text += line + option.meaning + "\n";
    }
    return text;
}

// The options anywhere after the command ("--name=value" too); "--" ends them. Returns false
// with the complaint.
bool parseRequest(const CommandRow& command, const std::vector<std::string>& words,
                  Request& request, std::string& complaint) {
    request.command = command.name;
    bool optionsEnded = false;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string word = words[i], value;
        // A lone "-" is an operand, and so is everything after "--", even "-f".
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            request.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const size_t equals = word.find('=');
        // The value may be joined to long names only: "--output=wavs" splits into "--output" and
        // "wavs", while "-o=wavs" is looked up whole and not found. The first "=" splits, so
        // "--dir=a=b" gives "a=b".
        const bool joined = word.rfind("--", 0) == 0 && equals != std::string::npos;
        if (joined) {
            value = word.substr(equals + 1);
            word.resize(equals);
        }
        const OptionRow* option = optionOf(command, word);
        // A flag with a joined value, such as "--json=1", is refused as unknown too.
        if (!option || (joined && !option->value)) {
            // Quotes words[i], since word may have lost its "=value" by now.
            complaint = "unknown option '" + words[i] + "'";
            return false;
        }
        if (!option->value) {
            request.*(option->flag) = true;
            continue;
        }
        if (!joined && i + 1 >= words.size()) {
            complaint = "option '" + word + "' needs a value";
            return false;
        }
        // The following word is taken unexamined, even one with a leading dash: "--output --force"
        // names a directory "--force". The increment keeps the loop from reading it again. A
        // repeated option overwrites the earlier value.
        request.*(option->text) = joined ? value : words[++i];
    }
    return true;
}

// Help that was asked for goes to standard output, and a failed write turns the status into 1.
int printHelp(const CommandRow& command) {
    std::string problem;
    if (!writeStandardOutput(helpText(command), problem)) return failure("write error: " + problem);
    return exitDone;
}

}  // namespace

// The state keeps a pointer to this object's own terminal, so the CommandRun must stay where it
// was made and outlive the command's work; a copy would leave the state pointing at the first one.
CommandRun::CommandRun(ProgramState& s) : state(s), terminal(s.console) {
    state.terminal = &terminal;
    terminal.progress = standardErrorIsTerminal();
    fillSoundNames(state.slots);
    fillChoiceCaptions(state.choiceCaptions);
    setColours(state.console, screenColours);
}

int wrongUse(const std::string& command, const std::string& complaint) {
    endProgressLine();
    std::fprintf(stderr, "quaverly: %s: %s\nTry 'quaverly %s --help'.\n", command.c_str(),
                 complaint.c_str(), command.c_str());
    return exitWrongUse;
}

int failure(const std::string& report) {
    endProgressLine();
    std::fprintf(stderr, "quaverly: %s\n", report.c_str());
    return exitFailure;
}

bool isCommandWord(const std::string& word) {
    return rowOf(word) != nullptr;
}

std::string commandSummaries() {
    std::string text;
    for (const CommandRow& command : commandRows) {
        std::string line = std::string("  ") + command.name + " " + command.operands;
        // Summaries start at column 30 unless the words need more: build's take 32 characters, so
        // its line is padded to 34.
        line.resize(std::max<size_t>(line.size() + 2, 30), ' ');
        text += line + command.summary + "\n";
    }
    return text;
}

std::string completionTable() {
    std::string text;
    for (const CommandRow& command : commandRows) {
        text += std::string("command\t") + command.name + "\t" + command.operands + "\t";
        for (const OptionRow& option : optionRows) {
            if (!takes(command, option)) continue;
            if (option.shortName) text += std::string(option.shortName) + " ";
            text += std::string(option.longName) + " ";
        }
        // Turns the blank after the last option into the line's end. This relies on at least one
        // option having been added, which --help guarantees because takes accepts it for all
        // commands.
        text.back() = '\n';
    }
    for (const OptionRow& option : optionRows) {
        // Both spellings get a line of their own; a missing short name is skipped.
        for (const char* word : {option.shortName, option.longName})
            if (word)
                text += std::string("option\t") + word + "\t" + (option.value ? option.value : "") +
                        "\n";
    }
    // Slots count from 1, in soundNames as on the command line.
    for (int k = 1; k <= slotCount; ++k)
        text += "slot\t" + std::to_string(k) + "\t" + soundNames[k] + "\n";
    for (const char* word : {originalSource, disabledSource})
        text += std::string("source\t") + word + "\n";
    return text;
}

int runScriptCommand(const std::vector<std::string>& words) {
    holdStandardStreams();
    // The caller must have checked words[0] with isCommandWord or the like: rowOf gives nullptr
    // for other words, and it is dereferenced here.
    const CommandRow& command = *rowOf(words[0]);
    Request request;
    std::string complaint;
    // The whole line is parsed before help is considered, so "list --help --bogus" is a wrong use
    // and returns 2.
    if (!parseRequest(command, words, request, complaint)) return wrongUse(words[0], complaint);
    if (request.help) return printHelp(command);
    // Large (three screen pages); kept out of the stack.
    static ProgramState state;
    // Every command makes the directories it names current, and reads its operands by their
    // host paths.
    if (std::string problem; !makeHostDrives(state.dos, problem)) return failure(problem);
    CommandRun run(state);
    catchEndingSignals();
    catchStopSignals();
    // The status is kept while the last output is presented, and that step does not change it.
    const int status = command.run(run, request);
    run.terminal.present();  // the closing line, which no key wait showed
    endProgressLine();
    return status;
}
