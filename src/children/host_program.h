#pragma once
// Starting the converter and waiting for it, its output and messages captured.

#include <string>
#include <vector>

#include "children/shell.h"
#include "console/terminal.h"

// Starts a host program with no input, its output and messages going into a pipe; the start
// goes on beside the program until settleHostProgram.
int startHostProgram(Shell& shell, const std::vector<std::string>& arguments,
                     RunningCommand& running);
// Waits until the start is done. A program that could not start leaves the command failed
// ("Bad command or file name" when it is missing) and its temporary output deleted.
void settleHostProgram(RunningCommand& running);
// Waits until the started program has exited, collecting its output and messages meanwhile;
// it is reaped later, by waitHostProgram.
void awaitHostExit(Terminal& terminal, RunningCommand& running);
// Whether a program that has exited (and is not reaped yet) ended with status 0.
bool exitedWell(int child);
// Waits for the started program's own exit and reaps it.
void waitHostProgram(Terminal& terminal, RunningCommand& running);
