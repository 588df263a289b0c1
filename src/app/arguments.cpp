/*
 * Turns argv into an Arguments value, then answers those that need no further work. parseArguments
 * only decides: it prints nothing and leaves an action with either a complaint or the command's
 * words. answerArguments does the printing and gives the exit status. One table of option words
 * serves both the parsing and the completion text, so a row added there reaches both.
 */
#include "app/arguments.h"

#include <cstdio>

#include "app/commands.h"
#include "terminal/script_terminal.h"

namespace {

struct OptionRow {
    const char* word;
    StartAction action;
};

constexpr OptionRow options[] = {
    {"--help", StartAction::ShowHelp},
    {"-h", StartAction::ShowHelp},
    {"--version", StartAction::ShowVersion},
    {"-V", StartAction::ShowVersion},
    // Not in --help: what the shell's completion asks the program (completion/quaverly).
    {"--completion-table", StartAction::ShowCompletion},
};

// The words after the program alone, then the commands' table.
std::string completionText() {
    // Gives "program", a tab, then "help --help -h --version -V" on one line. The row for the
    // completion request itself is skipped, so it is accepted but not offered.
    std::string text = "program\thelp";
    for (const OptionRow& row : options)
        if (row.action != StartAction::ShowCompletion) text += std::string(" ") + row.word;
    return text + "\n" + completionTable();
}

// The match is exact, case included. The pointer leads into the constant table, so it stays valid;
// null means an unknown word.
const OptionRow* optionOf(const std::string& word) {
    for (const OptionRow& row : options)
        if (word == row.word) return &row;
    return nullptr;
}

Arguments refusal(const std::string& offending) {
    // The size test comes first, so an empty word is never indexed, and a lone "-" is called an
    // argument, not an option.
    const bool option = offending.size() > 1 && offending[0] == '-';
    Arguments arguments;
    arguments.action = StartAction::Refuse;
    arguments.complaint =
        std::string(option ? "quaverly: unknown option '" : "quaverly: unexpected argument '") +
        offending + "'";
    return arguments;
}

// "help" alone is --help; "help COMMAND" is "COMMAND --help".
Arguments helpFor(int argc, const char* const* argv) {
    Arguments arguments;
    if (argc == 2) {
        arguments.action = StartAction::ShowHelp;
    } else if (argc == 3 && isCommandWord(argv[2])) {
        arguments.action = StartAction::RunCommand;
        arguments.words = {argv[2], "--help"};
    } else {
        arguments.action = StartAction::Refuse;
        // argv[2] exists here, since argc is at least 3. "help list x" names x, and so does "help
        // x list".
        arguments.complaint = std::string("quaverly: help: unknown command '") +
                              (argc > 3 && isCommandWord(argv[2]) ? argv[3] : argv[2]) + "'";
    }
    return arguments;
}

// 0, or 1 with the report when the answer was lost (a full disk, a closed output).
int answerOnOutput(const std::string& text) {
    holdStandardStreams();
    std::string problem;
    if (writeStandardOutput(text, problem)) return 0;
    std::fprintf(stderr, "quaverly: write error: %s\n", problem.c_str());
    return 1;
}

}  // namespace

Arguments parseArguments(int argc, const char* const* argv) {
    Arguments arguments;
    if (argc < 2) return arguments;
    // Tested before the options, so in "list --help" the --help goes to the command unexamined.
    if (isCommandWord(argv[1])) {
        arguments.action = StartAction::RunCommand;
        arguments.words.assign(argv + 1, argv + argc);
        return arguments;
    }
    if (std::string(argv[1]) == "help") return helpFor(argc, argv);
    // Options alone, the first of them answered (as --version --help is); any other word is
    // refused rather than ignored.
    for (int i = 1; i < argc; ++i)
        if (!optionOf(argv[i])) return refusal(argv[i]);
    // Not null: the loop above has found every word in the table. "--version x" was already
    // refused, naming x.
    arguments.action = optionOf(argv[1])->action;
    return arguments;
}

std::string versionText() {
    return std::string("Quaverly ") + QUAVERLY_VERSION;
}

std::string usageText() {
    // The text after commandSummaries() starts directly with "They", so the summaries have to end
    // with a new line of their own.
    return "Usage: quaverly [-h | --help | -V | --version]\n"
           "       quaverly COMMAND ARGUMENT... [OPTION...]\n"
           "\n"
           "Quaverly edits GRIVO.SND, the sound bank of the game Grivo 1.33: it builds\n"
           "banks of the game's sounds, WAV files and silence, makes one the game's own,\n"
           "and writes a bank's sounds out as WAV files. Run it in the game's directory,\n"
           "the one that holds GRIVO.SND; it needs a terminal of 80x25 or more, and sox.\n"
           "\n"
           "Keys: arrows, Enter, Esc; F10 (or Ctrl+X) builds, or extracts all; Space plays\n"
           "the sound under the highlight; Ctrl+Z suspends; Ctrl+C ends at once.\n"
           "Environment: QUAVERLY_DRIVES (more drives), ESCDELAY, LANG, AUDIODRIVER and\n"
           "AUDIODEV (for play).\n"
           "\n"
           "Commands, for scripts (quaverly help COMMAND shows one's options):\n" +
           commandSummaries() +
           "They exit 0 on success, 1 on a failure, 2 on a wrong command line.\n"
           "\n"
           "The manual: man quaverly\n";
}

int answerArguments(const Arguments& arguments) {
    switch (arguments.action) {
        case StartAction::ShowHelp:
            return answerOnOutput(usageText());
        case StartAction::ShowVersion:
            return answerOnOutput(versionText() + "\n");
        case StartAction::ShowCompletion:
            return answerOnOutput(completionText());
        case StartAction::Refuse:
            std::fprintf(stderr, "%s\nTry 'quaverly --help'.\n", arguments.complaint.c_str());
            return 2;
        case StartAction::RunProgram:
        // Nothing is printed for these two, and their 0 looks the same as a successful answer, so
        // a caller has to tell them apart by the action.
        case StartAction::RunCommand:
            break;
    }
    return 0;
}
