#pragma once
// Helpers for the platform tests: a DOS with C: on a temporary directory, and a small full
// disk.

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "dos/dos.h"
#include "support/temp_dir.h"

struct DosOnTemp {
    TempDir root;
    Dos dos;
    DosOnTemp() {
        // Open to the unprivileged user of the permission tests.
        chmod(root.path.c_str(), 0777);
        mapDrive(dos, 'C', root.path);
        selectDrive(dos, 'C');
    }
    std::string host(const std::string& relative) const { return root / relative; }
};

// A directory on which writes run out of space after `bytes`: a small tmpfs where mounting
// works, else a file-size limit for the code run by `underLimit`.
struct FullDisk {
    TempDir holder;
    std::string path;
    bool mounted = false;
    int32_t bytes;
    explicit FullDisk(int32_t bytes) : path(holder / "disk"), bytes(bytes) {
        makeHostDirectory(path);
        std::string options = "size=" + std::to_string(bytes);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        chmod(path.c_str(), 0777);
    }
    ~FullDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    // Runs body in a child with the limit in force when there is no tmpfs; returns its result.
    int underLimit(const std::function<int()>& body) const {
        if (mounted) return body();
        pid_t child = fork();
        if (child == 0) {
            rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
            setrlimit(RLIMIT_FSIZE, &limit);
            _exit(body());
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};
