#pragma once
// The file a program name stands for on PATH, found once, so that a floor's direct runs pay
// for no search (with this PATH, ten failed attempts each).

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

inline std::string onPath(const std::string& program) {
    static std::map<std::string, std::string> found;
    if (auto known = found.find(program); known != found.end()) return known->second;
    const char* variable = std::getenv("PATH");
    std::string directories = variable ? variable : "/usr/bin";
    std::string result = program;
    for (size_t start = 0; program.find('/') == std::string::npos && start <= directories.size();) {
        size_t end = std::min(directories.find(':', start), directories.size());
        std::string candidate = directories.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            result = candidate;
            break;
        }
        start = end + 1;
    }
    return found[program] = result;
}
