#include "app/program.h"

void failProgram(ProgramState& state, const std::string& report) {
    state.terminal->endProgram(report, 1);
}

void failFile(ProgramState& state, const std::string& action, const std::string& name, int code) {
    failProgram(state, action + " " + name + ": " + dosErrorText(code));
}
