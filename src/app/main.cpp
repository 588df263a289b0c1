#include <chrono>
#include <cstdio>

#include "app/main_menu.h"
#include "app/startup.h"
#include "platform/host_terminal.h"

int main() {
    // Large (three screen pages); kept out of the stack.
    static ProgramState state;
    if (!makeHostDos(state.dos)) {
        std::fputs("Quaverly: the current directory cannot be reached as a DOS drive\n", stderr);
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
