#include <chrono>
#include <cstdio>

#include "app/arguments.h"
#include "app/commands.h"
#include "app/main_menu.h"
#include "app/startup.h"
#include "terminal/host_terminal.h"
#include "terminal/standard_streams.h"

int main(int argc, char** argv) {
    Arguments arguments = parseArguments(argc, argv);
    if (arguments.action == StartAction::RunCommand) return runScriptCommand(arguments.words);
    if (arguments.action != StartAction::RunProgram) return answerArguments(arguments);
    // Checked before anything is drawn: run unseen, the program would still act on keys.
    if (!standardStreamsAreTerminals()) {
        std::fputs("quaverly: needs a terminal (standard input and output must be one)\n", stderr);
        return 1;
    }
    // Large (three screen pages); kept out of the stack.
    static ProgramState state;
    // Before the screen is taken, so the report stays readable.
    if (std::string problem; !makeHostDos(state.dos, problem)) {
        std::fprintf(stderr, "quaverly: %s\n", problem.c_str());
        return 1;
    }
    state.random.seed(static_cast<std::mt19937::result_type>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    auto terminal = openHostTerminal(state.console);
    state.terminal = terminal.get();
    startUp(state);
    runMainLoop(state);
    terminal->endProgram("", 0);
}
