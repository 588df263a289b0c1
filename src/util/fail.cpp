/*
 * Each failFile ends in failProgram, which gives the terminal the joined report and status 1; the
 * overload with a DOS code first turns it into words.
 */
#include "util/fail.h"

#include <cstdlib>

#include "dos/dos.h"

void failProgram(Terminal& terminal, const std::string& report) {
    terminal.endProgram(report, 1);
    std::abort();  // endProgram never returns; this tells the compiler so
}

void failFile(Terminal& terminal, const std::string& action, const std::string& name, int code) {
    failFile(terminal, action, name, dosErrorText(code));
}

void failFile(Terminal& terminal, const std::string& action, const std::string& name,
              const std::string& cause) {
    failProgram(terminal, action + " " + name + ": " + cause);
}
