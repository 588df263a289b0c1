/*
 * Makes a uniquely named directory under the system's temporary directory and removes it with its
 * contents when the owning object ends, beside small helpers that read, write and list files. The
 * text helpers go through the byte ones, so both fail alike: a write throws, while a read gives
 * back whatever bytes it could get.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string base = (fs::temp_directory_path() / "quaverly-test-XXXXXX").string();
    std::vector<char> name(base.begin(), base.end());
    // mkdtemp replaces the six X's in place, so it needs a writable buffer that ends in NUL.
    name.push_back('\0');
    if (!mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    path = name.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests may leave read-only directories behind; make them removable first.
    for (auto it = fs::recursive_directory_iterator(path, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path, ignored);
}

void writeHostFile(const std::string& hostPath, const Bytes& bytes) {
    std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so this one test covers both the opening and
    // the write call.
    if (!out) throw std::runtime_error("cannot write " + hostPath);
}

void writeHostText(const std::string& hostPath, const std::string& text) {
    writeHostFile(hostPath, Bytes(text.begin(), text.end()));
}

// What could be read: a file of /proc whose process ends meanwhile fails to read (ESRCH),
// where a stream would throw.
Bytes readHostFile(const std::string& hostPath) {
    Bytes bytes;
    FILE* in = std::fopen(hostPath.c_str(), "rb");
    if (!in) return bytes;
    uint8_t buffer[65536];
    // fread gives 0 at the end and on an error alike, so bytes read before an error are kept.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(in);
    return bytes;
}

std::string readHostText(const std::string& hostPath) {
    Bytes bytes = readHostFile(hostPath);
    return std::string(bytes.begin(), bytes.end());
}

bool hostExists(const std::string& hostPath) {
    std::error_code ignored;
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return fs::exists(fs::symlink_status(hostPath, ignored));
}

void makeHostDirectory(const std::string& hostPath) {
    fs::create_directories(hostPath);
}

std::vector<std::string> listHostDirectory(const std::string& hostPath) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(hostPath))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}
