#pragma once
// The command shell: our own interpreter for the few command lines the program runs.
// COPY copies in-process (atomically); "sox.exe ..." runs the host's sox as an argument
// vector. Nothing ever goes to a host shell, so no name needs quoting against one; double
// quotes still keep a word with blanks together. Lines have no length limit.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "dos/dos.h"

struct Shell {
    std::string converter = "sox";  // host program found on PATH
    // Where the converter was found, so PATH is not searched again on every run; looked up
    // again when PATH or the converter changes or the file is gone.
    std::string converterPath, converterPathFor;
    int atOnce = 0;  // converters run together; 0: one per processor (commandsAtOnce)
};

// Runs one command line and waits for it. The converter's messages go into the console at
// the cursor. Returns dosOk when the command ran and succeeded; dosFileNotFound when its
// program is missing; dosGeneralFailure when the converter ended with a failure; another DOS
// error code when it could not run (a failed COPY, a path that does not exist).
int runCommand(Shell& shell, Dos& dos, Console& console, Terminal& terminal,
               const std::string& line);

// How a converter's output is known to be whole before it takes its name: its exit status
// says nothing of a full disk.
struct OutputCheck {
    // The converter writes its output into a pipe made at the name it is given, and the
    // program copies the pipe into the temporary, checking every write: a full disk fails
    // the program's own write, never unseen. (A raw output's length is not known beforehand.)
    bool piped = false;
    std::string pipeName;        // last part of the pipe's host path
    std::string pipePath;        // where it was made; empty when none is
    int pipe = -1, pipeId = -1;  // read end, cleanup registration
    size_t argument = 0;         // the output's place in the argument vector
    DosFile copy;                // the temporary, while the copy runs
    bool made = false;           // the converter opened the pipe
    int copyCode = dosOk;        // the first failure of the copy
    // A WAV output is read back as well: its chunk sizes against its size and, when known,
    // against the sample frames of its raw input.
    bool wav = false;
    int64_t wavFrames = -1;
};

// A command line started and not yet waited for. Only the converter is left running; COPY
// and the refusals are done when they start, their messages kept for the finish.
// The converter writes its output file under a temporary name beside it; the file takes its
// real name only when the converter has succeeded and the output is whole, so a failure, a
// full disk or a break leaves no half file.
struct ChildStart;
struct RunningCommand {
    std::vector<std::string> arguments;  // the converter's, until it is launched
    bool launching = false;              // prepared, and to be launched
    std::shared_ptr<ChildStart> start;   // until the converter is known to run
    int child = 0;                       // the converter, 0 when none runs
    bool exited = false;                 // its exit seen, and not yet reaped
    int output = -1, writeEnd = -1;
    std::string text;  // messages for the console
    int code = 0;
    bool print = false;
    int exitStatus = 0;     // the converter's own, when it ran to its end
    std::string firstLine;  // the first line of its messages, DOS paths in it
    // Host paths handed to the converter, each with the DOS name the line gave it, so that
    // its messages name files as the program does.
    std::vector<std::pair<std::string, std::string>> hostNames;
    std::string temporaryOutput, finalOutput;  // host paths; empty when none
    // The program ends after this command (a script's): a file the output goes over gives its
    // space back after that end (letGuardFreeAtTheEnd).
    bool lastWork = false;
    int temporaryId = -1;
    OutputCheck check;
    std::string cause;  // the shell's own reason for a failure ("disk full"); "" when none
};
// Starts one command line, so that other work (and other converters) can run meanwhile,
// and shows the screen once the converter has started. Up to maxChildPrograms converters
// may run together; each is finished by finishCommand.
void startCommand(Shell& shell, Dos& dos, Terminal& terminal, const std::string& line,
                  RunningCommand& running);
// startCommand in two steps, so that a converter's files are made while others still run and
// it starts the moment one ends: everything but the converter's start, then the start.
void prepareCommand(Shell& shell, Dos& dos, const std::string& line, RunningCommand& running);
void launchCommand(Shell& shell, Terminal& terminal, RunningCommand& running);
// Waits until a started command's converter has exited, without reaping it or looking at
// its output. False when the command has failed already.
bool awaitCommandExit(Terminal& terminal, RunningCommand& running);
// Waits until a started command's converter runs (its start goes on beside the program),
// so that running.child is known; one that could not start leaves the command failed.
void settleCommand(RunningCommand& running);
// Waits for a started command and puts its messages into the console at the cursor; the
// converter's output file takes its real name when it succeeded. Returns what runCommand
// returns.
int finishCommand(Console& console, Terminal& terminal, RunningCommand& running);
// Ends a started command without showing anything: a running converter is stopped and its
// output file discarded.
void abandonCommand(Terminal& terminal, RunningCommand& running);
// Why a finished command failed, for a report: the shell's own cause ("disk full", "is not a
// regular file"), else "converter not found", else the first line of its messages, else its
// exit status.
std::string commandFailure(const RunningCommand& running, int code);
// The converter's line that turns a WAV file into the sound a bank holds (22,050 Hz, 8-bit
// signed, mono), as raw samples in rawFile: the build's, and what Space lets the user hear.
std::string importCommandLine(const std::string& wavPath, const std::string& rawFile);
// How many converters to run together: the shell's atOnce (at most maxChildPrograms), else
// one per processor the program may use, at most 4.
int commandsAtOnce(const Shell& shell);
// The processors the program may run on.
int usableProcessors();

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
// the message for the console in output. An input that exists and is not a regular file (a
// pipe, a device, a directory) is refused, so that the converter cannot hang on it. When
// running is given, the last of two or more files (the output) is written under a temporary
// name, and the names and how the output is checked are kept in running.
int converterArguments(const Shell& shell, const Dos& dos, const std::vector<std::string>& words,
                       std::vector<std::string>& arguments, std::string& output,
                       RunningCommand* running = nullptr);
