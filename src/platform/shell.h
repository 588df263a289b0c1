#pragma once
// The command shell: our own interpreter for the few command lines the program runs.
// COPY copies in-process (atomically); "sox.exe ..." runs the host's sox as an argument
// vector. Nothing ever goes to a host shell, so no name needs quoting against one; double
// quotes still keep a word with blanks together. Lines have no length limit.

#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "platform/dos.h"

struct Shell {
    std::string converter = "sox";  // host program found on PATH
    // Where the converter was found, so PATH is not searched again on every run; looked up
    // again when PATH or the converter changes or the file is gone.
    std::string converterPath, converterPathFor;
    int atOnce = 0;  // converters run together; 0: one per processor (commandsAtOnce)
};

// Runs one command line and waits for it. The converter's messages go into the console at
// the cursor. Returns 0 when the command ran (its own outcome is not examined by callers),
// or a DOS error code when it could not (a failed COPY).
int runCommand(Shell& shell, Dos& dos, Console& console, Terminal& terminal,
               const std::string& line);

// A command line started and not yet waited for. Only the converter is left running; COPY
// and the refusals are done when they start, their messages kept for the finish.
struct RunningCommand {
    int child = 0;  // the converter, 0 when none runs
    int output = -1, writeEnd = -1;
    std::string text;  // messages for the console
    int code = 0;
    bool print = false;
};
// Starts one command line, so that other work (and other converters) can run meanwhile,
// and shows the screen once the converter has started. Up to maxChildPrograms converters
// may run together; each is finished by finishCommand.
void startCommand(Shell& shell, Dos& dos, Terminal& terminal, const std::string& line,
                  RunningCommand& running);
// Waits for a started command and puts its messages into the console at the cursor.
// Returns what runCommand returns.
int finishCommand(Console& console, Terminal& terminal, RunningCommand& running);
// How many converters to run together: the shell's atOnce (at most maxChildPrograms), else
// one per processor the program may use, at most 4.
int commandsAtOnce(const Shell& shell);

// The words of a command line, for the tests and the fuzzer; nothing is run.
struct CommandLine {
    std::vector<std::string> words;
    std::string redirection;  // target of ">" or ">>", empty when none
    bool redirected = false;
};
// Words separated by blanks; double quotes keep a word with blanks together.
CommandLine parseCommandLine(const std::string& line);
// The argument vector for the host's converter from the words of a "sox.exe ..." line (the
// first word is the verb): DOS file names become host paths. Returns a DOS error code, with
// the message for the console in output.
int converterArguments(const Shell& shell, const Dos& dos, const std::vector<std::string>& words,
                       std::vector<std::string>& arguments, std::string& output);
