#pragma once
// COPY, done in-process: the file is copied whole or not at all.

#include <string>
#include <vector>

#include "dos/dos.h"

// Runs the words of a COPY line (the first word is the verb), its messages going into output.
// Returns dosOk or the DOS error code of the failure.
int copyCommand(Dos& dos, const std::vector<std::string>& words, std::string& output);
