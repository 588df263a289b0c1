/*
 * Both failFile forms end in failProgram, which hands the terminal a report reading "action name:
 * cause"; the form taking a DOS code turns it into text first.
 */
#include "app/program.h"

#include <cstdlib>

void failProgram(ProgramState& state, const std::string& report) {
    state.terminal->endProgram(report, 1);
    std::abort();  // endProgram never returns; this tells the compiler so
}

void failFile(ProgramState& state, const std::string& action, const std::string& name, int code) {
    failFile(state, action, name, dosErrorText(code));
}

void failFile(ProgramState& state, const std::string& action, const std::string& name,
              const std::string& cause) {
    failProgram(state, action + " " + name + ": " + cause);
}
