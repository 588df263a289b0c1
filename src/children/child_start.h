#pragma once
// Starting the host programs the program waits for or plays through (the converter, the
// player): one way, so that none can run unregistered with the cleanup.

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Starts arguments[0] (from program when it is not empty, else found on PATH) in a session
// of its own, with default signal handling and an empty mask, registered with the cleanup
// before a fatal signal can come between. The session's group (of the child's number) is
// ended as a whole with everything the child started, and with no controlling terminal
// the child can neither write over the screen nor be stopped for good by reading from it. Returns
// 0, or the errno of the failed start (EAGAIN when the cleanup holds as many children as it can).
int startChild(const std::string& program, const std::vector<std::string>& arguments,
               const posix_spawn_file_actions_t* actions, pid_t& child);
