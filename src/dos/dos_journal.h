#pragma once
// One pass that stages files at a time in a directory, and the repair of what a pass that was
// killed left there. A pass holds the directory's lock, which the system lets go of however the
// program ends, and keeps a journal there, QUAVERLY.JNL: while it is open, every file in that
// directory that the cleanup is to delete or put back is written down before it is made or
// moved, and its end when it is done, so that it always says what a kill would leave. The next
// program in the directory that finds a journal whose pass is not live replays it.

#include <string>
#include <vector>

#include "console/terminal.h"
#include "dos/dos.h"

constexpr const char* journalName = "QUAVERLY.JNL";

struct DirectoryLock {
    int handle = -1;
    bool held() const { return handle >= 0; }
};

// Takes the lock of the current directory without waiting: dosOk, dosAccessDenied while
// another program holds it, or the code of why the directory cannot be locked.
int tryLockDirectory(Dos& dos, DirectoryLock& lock);
// The same for a pass, which will start children.
int tryLockDirectoryForPass(Dos& dos, DirectoryLock& lock);
// Waits until the lock is free and takes it. Ctrl+C and Ctrl+Z act through the terminal, as in
// every other wait.
int waitLockDirectory(Dos& dos, Terminal& terminal, DirectoryLock& lock);
void unlockDirectory(DirectoryLock& lock);

// Starts the journal in the current directory, whose lock is held: dosOk (also when it is
// open there already), dosFileExists when a journal is there that replayJournal left alone.
int openJournal(Dos& dos);
// Removes the journal once everything it names is done with; until then it stays open, and
// the cleanup at the end removes it. Returns whether it is closed; failedDelete, when given,
// gets dosOk or the code of a delete of the journal that failed.
bool closeJournal(int* failedDelete = nullptr);

// With the lock held: replays a journal left in the current directory. Every file set aside is
// put back under its name, every file the pass made is deleted, and the journal is removed.
// Returns one line per file put back and one for the files deleted; a journal that cannot be
// read whole, or a file that cannot be put back, is left as it is and named in one line.
std::vector<std::string> replayJournal(Dos& dos);
