#pragma once
// Host files that must not outlive the program: temporaries of atomic replacements and
// staging files. Also files set aside under another name, put back at the end, and the child
// program that writes such files.
// runCleanup is async-signal-safe, so signal handlers can call it.

#include <signal.h>

#include <string>

// Registers a host path to delete at cleanup; returns a slot id (-1 when the table is full).
int registerTemporary(const std::string& hostPath);
// The same for a file that is about to be made only if no file has its name (create-new):
// should it already be there, it is unregistered at once, with the ending signals held.
int registerNewTemporary(const std::string& hostPath);
// Two temporaries made together (a converter's output and its pipe), registered with one
// journal record write; false, with neither registered, when the table is full.
bool registerTemporaries(const std::string& first, const std::string& second, int& firstId,
                         int& secondId);
// Registers a rename to undo at cleanup (from is put back as to).
int registerRestore(const std::string& fromHostPath, const std::string& toHostPath);
void unregisterCleanup(int id);
// The same for several at once, with one journal record write; -1 is passed over.
void unregisterCleanups(const int* ids, int count);
// The host path a temporary was registered under, or nullptr when id is no temporary's.
const char* temporaryPath(int id);
// The child programs running (converters, the player), each the leader of a process group
// of its own. The cleanup ends their whole groups first: left running, a converter or a
// process it started could write after the cleanup, over a file that was just put back.
constexpr int maxChildPrograms = 8;
bool registerChild(int pid);  // false when maxChildPrograms already run
void forgetChild(int pid);
// Whether pid is a child program registered (its owner waits for it).
bool isChildProgram(int pid);
// How many child programs are registered.
int childProgramsRunning();
// Sends a signal to the group of every child program running: they stop and continue with
// the program. While they are stopped (SIGSTOP until SIGCONT), no other child starts.
void signalChildren(int signal);
// A child started on another thread is registered a moment after its spawn. The cleanup and
// signalChildren wait for that moment, so that they never miss it, and hold off further
// starts while they act. The starting thread brackets the spawn and the registration:
// beginChildStart waits while starts are held, and is false when a cleanup has come since
// epoch (childStartEpoch() read when the start was asked for): the start is then dropped.
unsigned childStartEpoch();
bool beginChildStart(unsigned epoch);
void endChildStart();
// Ends every process of a child's group and waits (a little while at most) until none is
// left. The leader is reaped by its owner; the others, adopted when orphaned, are reaped here.
void endChildGroup(int pid);
// The same for a group that was sent its SIGKILL already: only the wait.
void awaitKilledChildGroup(int pid);
// Deletes and restores what is registered, then forgets it.
void runCleanup();

// Adds the signals that end the program through the cleanup to a set.
void addFatalSignals(sigset_t& set);
// Holds off the signals that end the program (SIGTERM, SIGHUP, SIGQUIT, SIGINT) for its
// lifetime: what is made and what is registered for the cleanup then go together.
class FatalSignalsHeld {
  public:
    FatalSignalsHeld();
    ~FatalSignalsHeld();
    FatalSignalsHeld(const FatalSignalsHeld&) = delete;
    FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

  private:
    sigset_t previous;
};
