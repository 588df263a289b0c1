#include <chrono>
#include <cstdio>

#include "app/main_menu.h"
#include "app/startup.h"
#include "platform/host_terminal.h"

int main() {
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
