#pragma once
// Inside the commands for scripts: a parsed command line and the work of each command.

#include <string>
#include <vector>

#include "state/program_state.h"
#include "terminal/script_terminal.h"

constexpr int exitDone = 0, exitFailure = 1, exitWrongUse = 2;
// The SOURCE words of build's SLOT=SOURCE that name no file (any case).
constexpr const char *originalSource = "original", *disabledSource = "off";

struct Request {
    std::string command;
    std::vector<std::string> operands;
    bool json = false, force = false, help = false;
    std::string outDirectory = ".", from, game = ".", wavDirectory;
};

// The one record the commands take: the program's state around a terminal that never draws.
struct CommandRun {
    ProgramState& state;
    ScriptTerminal terminal;
    explicit CommandRun(ProgramState& s);
};

// Each prints its reports and returns the exit status.
int runList(CommandRun& run, const Request& request);
int runExtract(CommandRun& run, const Request& request);
int runBuild(CommandRun& run, const Request& request);
int runActivate(CommandRun& run, const Request& request);
int runRestore(CommandRun& run, const Request& request);

// "quaverly: COMMAND: COMPLAINT" and the hint to its --help; returns 2.
int wrongUse(const std::string& command, const std::string& complaint);
// "quaverly: REPORT"; returns 1.
int failure(const std::string& report);
