#pragma once
// A pass that stages files in the current directory (a build from its staging on, an
// extraction pass) has the directory to itself, and what a pass that was killed left there is
// put right by the next program that comes.

#include <string>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"
#include "dos/dos.h"
#include "dos/dos_journal.h"

// Takes the current directory for a pass: while another program's pass holds it, says so on
// the progress row and waits; repairs what a killed pass left; starts the journal. A directory
// that cannot be locked, or holds a journal that was left alone, gets the pass without them.
void beginStagingPass(Dos& dos, Console& console, Terminal& terminal, DirectoryLock& lock);
// After everything is put back: the journal goes and the directory is free again. dosOk, or the
// code of a delete of the journal that failed.
int endStagingPass(DirectoryLock& lock);
// At a start in the current directory: what a killed pass left is repaired, unless another
// program's pass is live there. One line for the user per file put back.
std::vector<std::string> repairLeftStaging(Dos& dos);
