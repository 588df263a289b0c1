#pragma once
// A host directory of the test's own, removed afterwards, with small file helpers.

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path;  // host path, no trailing '/'
    std::string operator/(const std::string& relative) const { return path + "/" + relative; }
};

void writeHostFile(const std::string& hostPath, const Bytes& bytes);
void writeHostText(const std::string& hostPath, const std::string& text);
Bytes readHostFile(const std::string& hostPath);  // empty when absent
std::string readHostText(const std::string& hostPath);
bool hostExists(const std::string& hostPath);
void makeHostDirectory(const std::string& hostPath);                      // with parents
std::vector<std::string> listHostDirectory(const std::string& hostPath);  // sorted, no . ..
