#include "util/set_aside.h"

#include "platform/cleanup.h"

namespace {

// Unlike a probe, opening creates nothing.
bool nameTaken(Dos& dos, const std::string& name) {
    DosFile file;
    int code = openFile(dos, name, OpenMode::Read, file);
    if (code == dosOk) closeFile(file);
    return code != dosFileNotFound && code != dosPathNotFound;
}

std::string hostBaseName(const std::string& hostPath) {
    size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

std::string freeName(Dos& dos, const std::string& name) {
    const std::string base = name.substr(0, name.rfind('.'));
    for (int n = 0; n < 100; ++n) {
        std::string candidate = base + ".Q" + (n < 10 ? "0" : "") + std::to_string(n);
        if (!nameTaken(dos, candidate)) return candidate;
    }
    return "";
}

}  // namespace

bool setAside(Dos& dos, const std::string& name, SetAsideFiles& files, std::string& problem) {
    while (nameTaken(dos, name)) {
        SetAsideFile file{name, freeName(dos, name), "", -1};
        std::string hostTo;
        if (file.asideName.empty() || !hostPath(dos, name, file.hostPath) ||
            !hostPath(dos, file.asideName, hostTo)) {
            problem = "No free name to set " + name + " aside";
            return false;
        }
        file.restoreId = registerRestore(hostTo, file.hostPath);
        int code = renameFile(dos, name, file.asideName);
        if (code != dosOk) {
            if (file.restoreId >= 0) unregisterCleanup(file.restoreId);
            problem = "Cannot set " + name + " aside: " + dosErrorText(code);
            return false;
        }
        files.push_back(file);
    }
    return true;
}

void putBack(Dos& dos, SetAsideFiles& files) {
    for (; !files.empty(); files.pop_back()) {
        const SetAsideFile& file = files.back();
        if (renameFile(dos, file.asideName, hostBaseName(file.hostPath)) == dosOk &&
            file.restoreId >= 0)
            unregisterCleanup(file.restoreId);
    }
}
