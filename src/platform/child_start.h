#pragma once
// Starting the host programs the program waits for or plays through (the converter, the
// player): one way, so that none can run unregistered with the cleanup.

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

// A process group of its own (ended as a whole with its children), or a session of its own
// (no terminal at all).
enum class ChildApart { OwnGroup, OwnSession };

// Starts arguments[0] (from program when it is not empty, else found on PATH) with default
// signal handling and an empty mask, registered with the cleanup before a fatal signal can
// come between. Returns 0, or the errno of the failed start (EAGAIN when the cleanup holds
// as many children as it can).
int startChild(const std::string& program, const std::vector<std::string>& arguments,
               const posix_spawn_file_actions_t* actions, ChildApart apart, pid_t& child);
