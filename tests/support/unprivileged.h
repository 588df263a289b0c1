#pragma once
// Runs test code as an unprivileged user, so that file modes bite even when the tests run as
// root (CI). The body runs in a child process; what it writes to `output` comes back.

#include <functional>
#include <string>

struct ChildRun {
    bool ran = false;  // false: no unprivileged user to switch to; skip the test
    int status = -1;   // the body's return value (exit status of the child)
    std::string output;
};

ChildRun runUnprivileged(const std::function<int(std::string& output)>& body);
