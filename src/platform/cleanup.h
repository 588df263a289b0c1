#pragma once
// Host files that must not outlive the program: temporaries of atomic replacements and
// staging files. Also files set aside under another name, put back at the end, and the child
// program that writes such files.
// runCleanup is async-signal-safe, so signal handlers can call it.

#include <string>

// Registers a host path to delete at cleanup; returns a slot id (-1 when the table is full).
int registerTemporary(const std::string& hostPath);
// Registers a rename to undo at cleanup (from is put back as to).
int registerRestore(const std::string& fromHostPath, const std::string& toHostPath);
void unregisterCleanup(int id);
// The child programs running (converters). The cleanup ends them first: left running, one
// could write its output after the cleanup, over a file that was just put back.
constexpr int maxChildPrograms = 8;
bool registerChild(int pid);  // false when maxChildPrograms already run
void forgetChild(int pid);
// Sends a signal to every child program running: they stop and continue with the program.
void signalChildren(int signal);
// Deletes and restores what is registered, then forgets it.
void runCleanup();
