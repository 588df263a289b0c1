#pragma once
#include <cstdint>
#include <string>

#include "console/terminal.h"
#include "dos/dos.h"

enum ProbeResult : int16_t { Absent = 0, Exists = 1, OtherError = 2, PathNotFound = 3 };

ProbeResult probeFile(Dos& dos, const std::string& name);
// Makes a full path the current drive and directory; a failure ends the program.
void changeDirectory(Dos& dos, Terminal& terminal, const std::string& path);
void selectDriveOf(Dos& dos, const std::string& text);  // selectDrive of the first character
// The part of a path behind its last '\'.
std::string fileNamePart(const std::string& path);
bool endsWith(const std::string& text, const std::string& suffix);

// What a copy through the one 1,024-byte buffer came to.
struct CopyResult {
    int32_t copied = 0;
    int readCode = dosOk;   // of the read that failed
    std::string readText;   // its cause, for the report
    int writeCode = dosOk;  // of the append that failed
};
// Appends length bytes of from, starting at position, to to: fewer when from ends first,
// none for a length of 0 or less. Stops at the first failure.
CopyResult copyBytes(DosFile& from, int32_t position, int32_t length, DosFile& to);
