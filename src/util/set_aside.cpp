/*
 * Moves files that occupy a needed name to free names and later returns them. setAside repeats
 * until the name no longer answers, recording each move in files, which putBack empties from the
 * end.
 */
#include "util/set_aside.h"

#include "dos/dos_cleanup.h"

namespace {

// Unlike a probe, opening creates nothing.
bool nameTaken(Dos& dos, const std::string& name) {
    DosFile file;
    int code = openFile(dos, name, OpenMode::Read, file);
    if (code == dosOk) closeFile(file);
    // Any other failure counts as taken, so a file that exists but cannot be opened is not
    // overlooked.
    return code != dosFileNotFound && code != dosPathNotFound;
}

std::string freeName(Dos& dos, const std::string& name) {
    // C:\A.SND is tried as C:\A.Q00, then C:\A.Q01, up to .Q99; a name without a dot is kept whole
    // as the base.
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
        const std::string asideName = freeName(dos, name);
        if (asideName.empty()) {
            problem = "No free name to set " + name + " aside";
            return false;
        }
        SetAsideFile file;
        int code = moveAside(dos, name, asideName, file);
        if (code != dosOk) {
            problem = "Cannot set " + name + " aside: " + dosErrorText(code);
            return false;
        }
        files.push_back(file);
    }
    return true;
}

void putBack(Dos& dos, SetAsideFiles& files) {
    for (; !files.empty(); files.pop_back()) moveBack(dos, files.back());
}
