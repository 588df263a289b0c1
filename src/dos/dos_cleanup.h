#pragma once
// The cleanup's registrations by DOS path, for the application: a temporary file to delete
// and a user's file moved aside to put back, with the host side kept in here.

#include <string>

#include "dos/dos.h"

// Registers the file a DOS path names (made now or later) for deletion at the program's end.
// Returns the id for unregisterTemporaryFile, or -1 when nothing was registered.
int registerTemporaryFile(const Dos& dos, const std::string& path);
// createFile of a temporary file, registered first as registerTemporaryFile does (cleanupId,
// -1 when nothing was registered) with the one lookup of its name.
int createTemporaryFile(Dos& dos, const std::string& path, DosFile& file, int& cleanupId);

// createNew for a file the program makes for a moment only: registered for deletion as it is
// made, with no signal let in between. cleanupId is -1 unless the file was made.
int createNewTemporary(Dos& dos, const std::string& path, DosFile& file, int& cleanupId);
// Drops a registration made above, or the shell's for a converter's output
// (RunningCommand::temporaryId), once the file is gone or is to stay; -1 is ignored.
void unregisterTemporaryFile(int cleanupId);
// Deletes the temporary files registered under the ids, by the host paths they were made
// under, and drops every registration with one journal write (ids[i] becomes -1): codes[i] is
// dosOk, dosFileNotFound when there was none (an id of -1 too), or why the file stays, which
// is the caller's to tell.
void deleteTemporaryFiles(int* ids, int count, int* codes);

// A file moved away from its name for a while. The host paths are for this layer only.
struct AsideFile {
    std::string name;       // the DOS name it was moved away from, e.g. SHOT.RAW
    std::string asideName;  // the DOS name where it waits, e.g. SHOT.Q00
    std::string ownHostPath;
    std::string asideHostPath;
    int restoreId = -1;
};

// Renames name to asideName, a free name in the same directory, and registers the way back
// first, so that a signal still puts the file back. Returns a DOS error code.
int moveAside(Dos& dos, const std::string& name, const std::string& asideName, AsideFile& file);
// Puts the file back under its own spelling and drops the registration. False, with the
// registration kept, when another spelling of its name has taken the place meanwhile.
bool moveBack(Dos& dos, AsideFile& file);
