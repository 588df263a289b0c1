#pragma once
// A guard beside the program that ends the child programs' groups when the program dies in
// any way, SIGKILL included, so that nothing it started goes on writing after it. The guard
// is started once, with the first child; after that each start and end is a store into memory
// the guard shares. A descendant that leaves its group (a new session of its own) is out of
// reach.

#include <signal.h>

#include <cstdint>

// Starts the guard if none runs, before a child starts, so that the child's start only has
// its one store to make. False when it cannot be started.
bool readyChildGuard();
// The group led by pid is ended with the program; false when no guard can be had. A group
// already in the guard's table (filled in by its child) is left as it is.
bool guardChildGroup(int pid);
// A place in the guard's table for a child about to start, which fills it in itself
// (fillGuardPlace) before it runs the program it starts: a SIGKILL of the program at any
// moment of the start then leaves nothing running. Nullptr when no guard can be had or the
// table is full.
volatile sig_atomic_t* reserveGuardPlace();
// In the child, once its session is made and before its exec; one store, and nothing else,
// as the child shares the program's memory then.
inline void fillGuardPlace(volatile sig_atomic_t* place, int pid) {
    __atomic_store_n(place, pid, __ATOMIC_SEQ_CST);
}
// The place given back, for a child that did not start.
void freeGuardPlace(volatile sig_atomic_t* place);
// The group has ended (or its leader is about to be reaped). Async-signal-safe.
void releaseChildGroup(int pid);
// Whether pid is the guard now running (a child of the program). Async-signal-safe.
bool isChildGuard(int pid);
// The guard has been reaped: the next start of a child starts another. Async-signal-safe.
void childGuardEnded();
// A descriptor whose last close is slow (an inotify instance's waits for the kernel's grace
// period, often 10 ms and more): the guard holds it too, so that the last close is the
// guard's, after the program has gone, and the program's own exit does not wait for it.
void keepOpenInGuard(int fd);
// The descriptor is closed by the program now: no guard started later is to hold it.
void forgetKeptInGuard(int fd);
// The file at path is about to be replaced as the program's last work: the running guard holds
// it too, so that the replacement does not give its blocks back, which a disk may take long to
// do (a file system mounted with discard does it at once); they come back when the guard ends,
// after the program. Only where the disk keeps roomToSpare bytes free, so that no command
// after the program can find it too full; nothing happens where no guard runs.
void letGuardFreeAtTheEnd(const char* path, int64_t roomToSpare);
