#pragma once
// Whether a converter's output is whole before it takes its real name: the output pipe copied
// into the temporary, and the WAV read back.

#include <string>
#include <vector>

#include "children/shell.h"

// Names the temporary the converter writes target under, and the output pipe.
void nameTemporaryOutput(std::string& target, RunningCommand& running);
// Makes the temporary known to the cleanup before it is made, with the output pipe beside it.
void registerTemporaryOutput(RunningCommand& running);
// Makes the output pipe and the temporary it is copied into; the converter's argument for the
// output becomes the pipe.
int makeOutputPipe(RunningCommand& running, std::vector<std::string>& arguments);
// Copies what the pipe holds; false at its end.
bool copyFromPipe(OutputCheck& check);
// Copies what the pipe still holds once the converter has ended.
void copyRestOfPipe(OutputCheck& check);
void closeOutputPipe(RunningCommand& running);
// Deletes the temporary (and closes the pipe).
void dropTemporaryOutput(RunningCommand& running);
// Gives a whole output its real name; returns dosOk or why it is not whole.
int commitTemporaryOutput(RunningCommand& running);
