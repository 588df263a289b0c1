#pragma once
// The spawn itself: a child in a session of its own that is in the guard's table before it
// runs a single instruction of the program it starts.

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

// The child's input, output and messages; -1 is /dev/null.
struct ChildFiles {
    int input = -1, output = -1, messages = -1;
};

// Starts arguments[0] from program, or found on PATH when program is empty, with default
// signal handling and an empty mask. The child fills in its place in the guard's table
// (reserveGuardPlace; none when nullptr) before its exec, and starts nothing once the program
// is no longer its parent. Returns 0 with the child's id, or the errno of the failed start
// (the child is then reaped).
int spawnChild(const std::string& program, const std::vector<std::string>& arguments,
               const ChildFiles& files, volatile sig_atomic_t* place, pid_t& child);
