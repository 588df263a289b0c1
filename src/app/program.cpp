#include "app/program.h"

#include <cstdlib>

void failProgram(ProgramState& state, const std::string& report) {
    state.terminal->endProgram(report, 1);
    std::abort();  // endProgram never returns; this tells the compiler so
}

void failFile(ProgramState& state, const std::string& action, const std::string& name, int code) {
    failProgram(state, action + " " + name + ": " + dosErrorText(code));
}
