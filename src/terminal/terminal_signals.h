#pragma once
// The signals the terminal acts on: Ctrl+C, a resize and Ctrl+Z are noted for the next step,
// and a fatal signal cleans up and gives the terminal back before the program ends.

#include <signal.h>
#include <sys/types.h>

#include <string>

// What the handlers noted; the terminal takes and clears them.
extern volatile sig_atomic_t breakPending;
extern volatile sig_atomic_t resizePending;
extern volatile sig_atomic_t suspendPending;

// Installs the handlers and the wake-up pipe that ends a wait for input when one runs.
void installSignalHandlers();
// The read end of the wake-up pipe, -1 when there is none.
int wakeUpFd();
// Empties the wake-up pipe.
void drainWakeUps();
// Stops the program as the stop signal's standard action would, sent to WHOM (0: the
// program's whole process group, as the terminal's Ctrl+Z does), and returns once it is
// continued. Async-signal-safe.
void stopUntilContinued(int signal, pid_t whom);
// The bytes a fatal signal writes to leave the full-screen display; "" when there is none.
void setResetBytes(const std::string& bytes);
void clearResetBytes();
