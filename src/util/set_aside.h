#pragma once
// Files of the user's that bear a name a flow needs for a while (a staging name): moved to a
// free name first and put back under their own spelling afterwards, also when a signal ends
// the program.

#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_cleanup.h"

using SetAsideFile = AsideFile;
using SetAsideFiles = std::vector<SetAsideFile>;

// Moves every entry that answers to name, a directory too: a host may hold several
// spellings of one DOS name, and moving one can bring the next to it. Returns false, with
// the reason in problem, when one cannot be moved.
bool setAside(Dos& dos, const std::string& name, SetAsideFiles& files, std::string& problem);
// Puts the files back, the last one first. One that cannot be put back now (another spelling
// of its name came back first) stays registered, and the cleanup at the program's end puts
// it back.
void putBack(Dos& dos, SetAsideFiles& files);
