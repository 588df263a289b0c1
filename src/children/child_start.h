#pragma once
// Starting the host programs the program waits for or plays through (the converter, the
// player): one way, so that none can run unregistered with the cleanup.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "children/child_spawn.h"

// Starts arguments[0] (from program when it is not empty, else found on PATH) in a session
// of its own, with default signal handling and an empty mask, in the guard's table before it
// runs and registered with the cleanup before a fatal signal can come between. Its files are
// given (-1 for /dev/null). The session's group (of the child's number) is
// ended as a whole with everything the child started, and with no controlling terminal
// the child can neither write over the screen nor be stopped for good by reading from it. Returns
// 0, or the errno of the failed start (EAGAIN when the cleanup holds as many children as it can).
int startChild(const std::string& program, const std::vector<std::string>& arguments,
               const ChildFiles& files, pid_t& child);

// A start handed to the starter thread, so that the program goes on with its own work while
// the child comes up: a spawn returns only once the child has called exec, which takes
// longer than anything else the program does for a conversion. The child's input and its
// output (and messages) are the descriptors given (-1 for /dev/null), which stay open until
// the start is done.
// A child from program that cannot start is looked for on PATH as well. aside: a processor is
// free for the starter thread; it still takes the start only while another child runs. Else
// the start is done at once.
struct ChildStart;
std::shared_ptr<ChildStart> startChildAside(const std::string& program,
                                            const std::vector<std::string>& arguments, int input,
                                            int output, bool aside);
// Waits until the start is done: 0 with the child registered, or the errno of the failure.
int awaitChildStart(ChildStart& start, pid_t& child);
