#pragma once
// Looking at processes from a test: their state, their children, and a wait for a condition.

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

// The state letter of /proc/<pid>/stat (R, S, T, Z...), or 0 when there is no such process.
inline char stateOf(int pid) {
    const std::string stat = readHostText("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// The children of pid's main thread.
inline std::vector<int> childrenOf(int pid) {
    std::stringstream list(readHostText("/proc/" + std::to_string(pid) + "/task/" +
                                        std::to_string(pid) + "/children"));
    std::vector<int> found;
    for (int child; list >> child;) found.push_back(child);
    return found;
}

// Whether the condition comes true within 10 seconds, looked at every few milliseconds.
inline bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
