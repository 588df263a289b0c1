/*
 * Runs the built quaverly program as a child process and checks what its top-level options, its
 * help and its refusals print. The first test walks a table of argument lists, each run with its
 * own choice of standard input and output, and compares the exit status, the stream that speaks
 * and its opening lines. The second reads the --help text as a whole, for the words it must
 * mention and for its size on a terminal.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "packaging/run.h"
#include "support/bank_fixture.h"

namespace packaging {
namespace {

// Second line of the refusals that end with status 2; the terminal refusal, status 1, goes without
// it.
const std::string tryHelp = "Try 'quaverly --help'.";
const std::string needsTerminal =
    "quaverly: needs a terminal (standard input and output must be one)";

struct CommandCase {
    const char* title;
    // Without the program's own path, which the loop puts in front.
    std::vector<std::string> arguments;
    Stream input, output;
    int status;
    bool toStandardOutput;  // else standard error
    // firstLine must match exactly; an empty secondLine means that the second line is not checked.
    std::string firstLine, secondLine;
};

// ProgramRun in a game directory with a valid bank: a program that failed to refuse would go on
// and take the screen, which the empty other stream and the pseudo-terminal's bytes show.
TEST(CommandLine, StatusStreamAndFirstLines) {
    TempDir game;
    writeHostFile(game / "GRIVO.SND", makeOriginalBank(7));
    const std::string usage = "Usage: quaverly [-h | --help | -V | --version]";
    // Among several options the first one answers, yet what follows is still checked: "--version
    // --help" prints the version with status 0, while "--version now" is refused with status 2.
    const std::vector<CommandCase> cases = {
        {"no argument, output to a file",
         {},
         Stream::Terminal,
         Stream::File,
         1,
         false,
         needsTerminal,
         ""},
        {"no argument, input from a file",
         {},
         Stream::File,
         Stream::Terminal,
         1,
         false,
         needsTerminal,
         ""},
        {"--help", {"--help"}, Stream::File, Stream::File, 0, true, usage, ""},
        {"-h", {"-h"}, Stream::File, Stream::File, 0, true, usage, ""},
        {"--version", {"--version"}, Stream::File, Stream::File, 0, true, "Quaverly 1.3", ""},
        {"an unknown option",
         {"--play"},
         Stream::File,
         Stream::File,
         2,
         false,
         "quaverly: unknown option '--play'",
         tryHelp},
        {"a stray argument",
         {"GRIVO.SND"},
         Stream::File,
         Stream::File,
         2,
         false,
         "quaverly: unexpected argument 'GRIVO.SND'",
         tryHelp},
        {"-V", {"-V"}, Stream::File, Stream::File, 0, true, "Quaverly 1.3", ""},
        {"--version --help: the first answers",
         {"--version", "--help"},
         Stream::File,
         Stream::File,
         0,
         true,
         "Quaverly 1.3",
         ""},
        {"-h -V", {"-h", "-V"}, Stream::File, Stream::File, 0, true, usage, ""},
        {"help", {"help"}, Stream::File, Stream::File, 0, true, usage, ""},
        {"help COMMAND",
         {"help", "extract"},
         Stream::File,
         Stream::File,
         0,
         true,
         "Usage: quaverly extract BANK [SLOT...] [OPTION...]",
         ""},
        {"help of no command",
         {"help", "play"},
         Stream::File,
         Stream::File,
         2,
         false,
         "quaverly: help: unknown command 'play'",
         tryHelp},
        {"an argument after an option",
         {"--version", "now"},
         Stream::File,
         Stream::File,
         2,
         false,
         "quaverly: unexpected argument 'now'",
         tryHelp},
    };
    for (const CommandCase& c : cases) {
        // Every case fails at the same source lines, so the title is what tells them apart in a
        // report.
        SCOPED_TRACE(c.title);
        std::vector<std::string> argv = {QUAVERLY_BINARY};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ProgramRun run = runProgram(argv, c.input, c.output, game.path);
        EXPECT_EQ(run.status, c.status);
        const std::string& spoken = c.toStandardOutput ? run.out : run.err;
        EXPECT_EQ(firstLine(spoken), c.firstLine);
        // back() on an empty string is undefined; an empty answer has already failed the firstLine
        // comparison above.
        if (!spoken.empty()) {
            EXPECT_EQ(spoken.back(), '\n');
        }
        if (!c.secondLine.empty()) {
            // Cuts the text just after its first new line, so that firstLine yields the second
            // line.
            EXPECT_EQ(firstLine(spoken.substr(spoken.find('\n') + 1)), c.secondLine);
        }
        EXPECT_EQ(c.toStandardOutput ? run.err : run.out, "");
    }
    // Refusing must not have started the program's start-up either.
    EXPECT_FALSE(hostExists(game / "ORIGINAL.SND"));
}

TEST(CommandLine, UsageNamesTheKeysTheVariablesAndTheManual) {
    ProgramRun run = runProgram({QUAVERLY_BINARY, "--help"});
    for (const char* needed : {"game's directory", "F10", "Ctrl+X", "Ctrl+Z", "Ctrl+C",
                               "QUAVERLY_DRIVES", "ESCDELAY", "LANG", "man quaverly"})
        EXPECT_NE(run.out.find(needed), std::string::npos) << needed;
    // It fits a 25-row terminal with the prompt below it; the details are in each command's
    // --help and the manual.
    EXPECT_LE(std::count(run.out.begin(), run.out.end(), '\n'), 24) << run.out;
    // A plain substring search: the order and layout of the commands are left free.
    for (const char* command : {"list", "extract", "build", "activate", "restore", "help COMMAND"})
        EXPECT_NE(run.out.find(command), std::string::npos) << command;
    // Walks the text line by line, the new line itself not counted: with start 0, a new line at 79
    // passes and one at 80 fails.
    size_t start = 0;
    while (start < run.out.size()) {
        size_t end = run.out.find('\n', start);
        EXPECT_LT(end - start, 80u) << run.out.substr(start, end - start);
        start = end + 1;
    }
}

}  // namespace
}  // namespace packaging
